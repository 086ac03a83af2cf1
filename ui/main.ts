// Entry module. The bridge has already decided, on load, whether the page runs inside the
// desktop host; the store reads the start-up settings (service URLs, a folder to open) itself.
import * as hostBridge from './bridge/bridge';
import { isDesktop } from './bridge/bridge';
import { AppSettings } from './app/settings';
import { WorkspaceStore } from './app/store';
import { guardUnload } from './app/unexported';
import { mountShell } from './views/shell';

// Before the first style: inside the host the stylesheet uses font stacks fit for Linux.
if (isDesktop) document.documentElement.dataset.host = 'desktop';

const app = document.getElementById('app');
if (app) {
  // Remembered between runs: the settings file in the desktop, local storage in a browser.
  const store = new WorkspaceStore(hostBridge, { settings: new AppSettings(hostBridge) });
  mountShell(app, store);
  // Comments and plan drafts live only in memory: leaving with unexported or unsaved ones asks first.
  guardUnload(window, () => store.pendingWork());
}
