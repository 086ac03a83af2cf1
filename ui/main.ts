// Entry module. The bridge has already decided, on load, whether the page runs inside the
// desktop host; the store reads the start-up settings (service URLs, a folder to open) itself.
import { isDesktop } from './bridge/bridge';
import { WorkspaceStore } from './app/store';
import { guardUnload } from './app/unexported';
import { mountShell } from './views/shell';

// Before the first style: inside the host the stylesheet uses font stacks fit for Linux.
if (isDesktop) document.documentElement.dataset.host = 'desktop';

const app = document.getElementById('app');
if (app) {
  const store = new WorkspaceStore();
  mountShell(app, store);
  // Comments and plan drafts live only in memory: leaving with unexported or unsaved ones asks first.
  guardUnload(window, () => store.pendingWork());
}
