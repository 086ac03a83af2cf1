// The page's command table: what the page menu, the shortcuts help, the keyboard and the
// desktop's menu items can run. Ids are fixed: the desktop menu names them.
import type { WorkspaceStore } from '../app/store';
import type { PageCommand } from './commands';

/** What the commands need of the page around the store: where the focus goes. */
export interface PageFocus {
  /** The file tree (its focused row), after the Files tab is shown. */
  tree(): void;
  /** The plan list, after the Plans tab is shown. */
  plans(): void;
  /** The first field above the tree pane's list, after its mode is shown. */
  treeHead(): void;
}

/** What the commands ask of the code view; each answers false when no file is shown. */
export interface CodeCommands {
  /** Opens the find bar over the code and puts the focus in it. */
  find(): boolean;
  /** Goes to the next match, or the previous one with `back`. */
  findAgain(back: boolean): boolean;
  /** Puts the focus in the go-to-line box. */
  goToLine(): boolean;
}

export function pageCommands(
  store: WorkspaceStore,
  focus: PageFocus,
  code: CodeCommands,
): PageCommand[] {
  const inCode = (done: boolean) => {
    if (!done) store.statusMsg.value = 'Open a file first: find and go to line work in the code.';
  };
  return [
    {
      id: 'open-folder',
      label: 'Open folder…',
      keys: ['Ctrl+O'],
      run: () => void store.openFolder(),
    },
    {
      id: 'open-recent',
      label: 'Open recent…',
      keys: [],
      run: () => (store.overlay.value = 'recent'),
    },
    {
      id: 'quick-open',
      label: 'Quick open',
      keys: ['Ctrl+P'],
      run: () => (store.overlay.value = 'quick-open'),
    },
    {
      id: 'find',
      label: 'Find in file',
      keys: ['Ctrl+F'],
      run: () => inCode(code.find()),
    },
    {
      id: 'find-next',
      label: 'Next match',
      keys: ['F3'],
      run: () => inCode(code.findAgain(false)),
    },
    {
      id: 'find-previous',
      label: 'Previous match',
      keys: ['Shift+F3'],
      run: () => inCode(code.findAgain(true)),
    },
    {
      id: 'go-to-line',
      label: 'Go to line',
      keys: ['Ctrl+G'],
      run: () => inCode(code.goToLine()),
    },
    {
      id: 'export-review',
      label: 'Export review',
      keys: ['Ctrl+Shift+E'],
      run: () => void store.exportBundle(),
    },
    {
      id: 'show-files',
      label: 'Files',
      keys: ['Ctrl+1'],
      run: () => {
        store.paneMode.value = 'files';
        focus.tree();
      },
    },
    {
      id: 'show-plans',
      label: 'Plans',
      keys: ['Ctrl+2'],
      run: () => {
        store.paneMode.value = 'plans';
        focus.plans();
      },
    },
    {
      id: 'show-search',
      label: 'Search the project',
      keys: ['Ctrl+Shift+F'],
      run: () => {
        store.paneMode.value = 'search';
        focus.treeHead();
      },
    },
    {
      id: 'toggle-diff',
      label: 'Show the file as a diff, or as it is',
      keys: ['Alt+Shift+D'],
      run: () => store.toggleDiffView(),
    },
    {
      id: 'zoom-in',
      label: 'Zoom in',
      keys: ['Ctrl+=', 'Ctrl++'],
      run: () => store.settings.zoomBy(1),
    },
    {
      id: 'zoom-out',
      label: 'Zoom out',
      keys: ['Ctrl+-'],
      run: () => store.settings.zoomBy(-1),
    },
    {
      id: 'zoom-reset',
      label: 'Actual size',
      keys: ['Ctrl+0'],
      run: () => store.settings.zoomBy(0),
    },
    {
      id: 'theme-dark',
      label: 'Dark theme',
      keys: [],
      run: () => store.settings.setTheme('dark'),
    },
    {
      id: 'theme-light',
      label: 'Light theme',
      keys: [],
      run: () => store.settings.setTheme('light'),
    },
    {
      id: 'theme-system',
      label: 'Theme as the system has it',
      keys: [],
      run: () => store.settings.setTheme('system'),
    },
    {
      id: 'shortcuts-help',
      label: 'Keyboard shortcuts',
      keys: ['F1', 'Ctrl+/'],
      run: () => (store.overlay.value = 'shortcuts'),
    },
  ];
}
