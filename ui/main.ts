// Entry module. The bridge has already decided, on load, whether the page runs inside the
// desktop host; the store reads the start-up settings (service URLs, a folder to open) itself.
import { WorkspaceStore } from './app/store';
import { mountShell } from './views/shell';

const app = document.getElementById('app');
if (app) mountShell(app, new WorkspaceStore());
