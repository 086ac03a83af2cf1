// Entry module. The bridge has already decided, on load, whether the page runs inside the
// desktop host; the store reads the start-up settings (service URLs, a folder to open) itself.
import { WorkspaceStore } from './app/store';
import { guardUnload, unexportedCount } from './app/unexported';
import { mountShell } from './views/shell';

const app = document.getElementById('app');
if (app) {
  const store = new WorkspaceStore();
  mountShell(app, store);
  // Comments live only in memory: leaving with unexported ones asks first.
  guardUnload(window, () => unexportedCount(store.review.comments.peek(), store.exportedComments.peek()));
}
