// The application frame: top bar, three panes, status bar and the place of the in-page dialog,
// built once, plus the eight root effects that keep the status line, its cancel controls, the
// stack badge and the tabs current, fill the panes and draw the open question.
import { effect } from '../core/signals';
import { html } from '../core/html';
import type { ProjectDescriptor } from '../app/stack';
import type { PaneMode, WorkspaceStore } from '../app/store';
import type { CancellableAction } from '../app/running-actions';
import { expandToPath, renderFileTree, treeFilterKeys } from './file-tree';
import { findAgain, focusGoToLine, openFind, renderCodeView } from './code-view';
import { renderSidePanel } from './side-panel';
import { renderPlanEditor } from './plan-editor';
import { planListKeys, renderPlanList } from './plan-list';
import { renderSearchResults, searchForm } from './search-view';
import { changesForm, renderChangesList } from './changes-view';
import { CommandRegistry, dispatchCommands } from './commands';
import { pageCommands } from './page-commands';
import { renderDialog } from './dialog';
import { keepFocusOffBody, returnFocus } from './focus-return';
import { pageMenu } from './page-menu';
import { renderQuickOpen } from './quick-open';
import { renderShortcutsHelp } from './shortcuts-help';
import { mountPaneDividers, paneDivider } from './pane-dividers';
import { renderRecentDialog } from './recent-projects';
import { mountWindowSettings } from './window-settings';

/** One mode of the tree pane: its tab, the controls above its list, its list and its centre. */
interface TreeMode {
  id: PaneMode;
  label: string;
  title: string;
  /** Controls above the list, built once and kept while other modes are shown. */
  head: (store: WorkspaceStore) => DocumentFragment;
  /** Draws the pane's list; runs again whenever a signal it read changes. */
  list: (container: HTMLElement, store: WorkspaceStore) => void;
  /** Draws the centre pane. */
  center: (container: HTMLElement, store: WorkspaceStore) => void;
}

function filterBox(store: WorkspaceStore): DocumentFragment {
  const input = (event: Event) => (event.target as HTMLInputElement).value;
  // ↓ goes into the list under the box, Enter opens its first entry.
  const keys = (event: KeyboardEvent) => {
    const list = (event.target as HTMLElement).ownerDocument.getElementById('tree');
    if (!list) return;
    const handled =
      store.paneMode.peek() === 'files'
        ? treeFilterKeys(list, store, event)
        : planListKeys(list, event);
    if (handled) event.preventDefault();
  };
  return html`<input class="filter" placeholder="Filter files…" aria-label="Filter files" spellcheck="false" @input=${(e: Event) => (store.treeFilter.value = input(e))} @keydown=${keys}>`;
}

/** The tree pane's modes, in tab order. */
const TREE_MODES: readonly TreeMode[] = [
  {
    id: 'files',
    label: 'Files',
    title: 'Project files',
    head: filterBox,
    list: renderFileTree,
    center: renderCodeView,
  },
  {
    id: 'plans',
    label: 'Plans',
    title: 'Plan documents',
    head: filterBox,
    list: renderPlanList,
    center: renderPlanEditor,
  },
  {
    id: 'search',
    label: 'Search',
    title: 'Search the project (Ctrl+Shift+F)',
    head: searchForm,
    list: renderSearchResults,
    center: renderCodeView,
  },
  {
    id: 'changes',
    label: 'Changes',
    title: 'Files changed against the base, from git',
    head: changesForm,
    list: renderChangesList,
    center: renderCodeView,
  },
];

function modeOf(id: PaneMode): TreeMode {
  return TREE_MODES.find((mode) => mode.id === id) ?? TREE_MODES[0]!;
}
const CANCEL_LABELS: Record<CancellableAction, string> = {
  connect: 'Cancel connect',
  audit: 'Cancel audit',
  search: 'Cancel search',
  grounding: 'Cancel grounding',
};

export function statusText(busy: string, statusMsg: string): string {
  return busy ? `⏳ ${busy}  ·  ${statusMsg}` : statusMsg;
}

export function badgeText(
  project: Pick<ProjectDescriptor, 'stack' | 'stackLabel' | 'confidence'>,
): string {
  return project.stack
    ? `${project.stackLabel} · ${Math.round(project.confidence * 100)}%`
    : project.stackLabel;
}

/** The mode tabs are one tab stop: ←/→ (wrapping), Home and End choose and focus another. */
function modeTabKeys(store: WorkspaceStore, event: KeyboardEvent): void {
  const at = TREE_MODES.findIndex((mode) => mode.id === store.paneMode.peek());
  const last = TREE_MODES.length - 1;
  const moves: Record<string, number> = {
    ArrowLeft: at > 0 ? at - 1 : last,
    ArrowRight: at < last ? at + 1 : 0,
    Home: 0,
    End: last,
  };
  const next = moves[event.key];
  if (next === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  const mode = TREE_MODES[next]!;
  store.paneMode.value = mode.id;
  (event.currentTarget as HTMLElement).querySelector<HTMLElement>(`#tab-${mode.id}`)?.focus();
}

function frame(store: WorkspaceStore, menu: DocumentFragment): DocumentFragment {
  const input = (event: Event) => (event.target as HTMLInputElement).value;
  const tabs = TREE_MODES.map(
    (mode) =>
      html`<button id=${`tab-${mode.id}`} class="mode-tab" role="tab" aria-controls="tree" title=${mode.title} @click=${() => (store.paneMode.value = mode.id)}>${mode.label}</button>`,
  );
  return html`<div class="shell">
  <header class="topbar">
    <div class="brand"><span class="logo" aria-hidden="true">◈</span><h1 class="title">Quarn Code Viewer</h1><span class="tag">read-only reviewer</span></div>
    <div class="controls">
      <button class="btn primary" @click=${() => void store.openFolder()}>Open folder…</button>
      ${menu}
      <button class="btn ghost" title="Load a demo project" @click=${() => void store.openDemo()}>Demo</button>
      <span id="stack-badge" class="stack-badge"></span>
      <div class="spacer"></div>
      <label class="toggle" title="Stream each comment to .quarn/review/live.jsonl as you write it"><input type="checkbox" id="live-toggle" @change=${(e: Event) => (store.liveHandoff.value = (e.target as HTMLInputElement).checked)}><span><span aria-hidden="true">◉ </span>Live handoff</span></label>
      <input id="mcp-url" class="url" spellcheck="false" aria-label="MCP server address" title="MCP server address" value=${store.mcpUrl.peek()} @input=${(e: Event) => store.setMcpUrl(input(e))}>
      <button class="btn" @click=${() => void store.connectMcp()}>Connect MCP</button>
      <button class="btn" @click=${() => void store.runAudit()}>Audit</button>
      <button class="btn accent" @click=${() => void store.exportBundle()}>Export review</button>
    </div>
  </header>
  <main class="body">
    <aside id="tree-pane" class="pane tree-pane" aria-label="Project">
      <div class="mode-tabs" role="tablist" aria-label="Tree pane" @keydown=${(e: KeyboardEvent) => modeTabKeys(store, e)}>${tabs}</div>
      <div id="tree-controls" class="tree-controls"></div>
      <div id="tree" class="tree" role="tabpanel"></div>
    </aside>
    ${paneDivider('tree', 'tree-pane')}
    <section class="pane center-pane"><div id="center"></div></section>
    ${paneDivider('side', 'side-pane')}
    <aside id="side-pane" class="pane side-pane" aria-label="Review"><div id="side"></div></aside>
  </main>
  <footer class="statusbar"><span id="status"><span id="status-msg" role="status" aria-live="polite"></span><span id="status-error" class="status-error" role="alert"></span></span><span id="cancel-actions"></span></footer>
  <div id="dialog-host"></div>
  <div id="overlay-host"></div>
</div>`;
}

function badge(project: ProjectDescriptor): DocumentFragment {
  const cls = project.stack ? 'badge ok' : 'badge warn';
  return html`<span class=${cls} title=${project.evidence.join(', ')}>${badgeText(project)}</span>`;
}

function byId(root: ParentNode, id: string): HTMLElement {
  const found = root.querySelector<HTMLElement>(`#${id}`);
  if (!found) throw new Error(`frame has no #${id}`);
  return found;
}

/**
 * The controls above the tree pane's list for `mode`: each head is built once, when the shell is
 * mounted, and shared by the modes that use it, so a mode switch keeps what was typed. Building
 * them here and not on the first switch matters: a head built inside the mode effect would have
 * its bindings owned by that effect's run, and the next switch would dispose them.
 */
function headShower(container: HTMLElement, store: WorkspaceStore): (mode: TreeMode) => void {
  const built = new Map<TreeMode['head'], HTMLElement>();
  for (const { head: build } of TREE_MODES) {
    if (built.has(build)) continue;
    const controls = html`<div class="tree-head-controls" hidden>${build(store)}</div>`;
    const head = controls.firstElementChild as HTMLElement;
    built.set(build, head);
    container.append(head);
  }
  return (mode) => {
    const head = built.get(mode.head);
    for (const other of built.values()) other.hidden = other !== head;
  };
}

/** Focuses the element in `container` that the first of `selectors` to find one finds; the
 * container itself when none does and the container can take the focus. */
function focusFirst(container: HTMLElement, ...selectors: string[]): void {
  for (const selector of selectors) {
    const target = container.querySelector<HTMLElement>(selector);
    if (target) return target.focus();
  }
  if (container.tabIndex >= 0) container.focus();
}

function focusHead(container: HTMLElement): void {
  const field = [...container.querySelectorAll<HTMLInputElement>('input')].find(
    (input) => !input.closest<HTMLElement>('[hidden]'),
  );
  field?.focus();
  field?.select();
}

/**
 * Builds the frame into `app` and starts the eight root effects; they are never disposed. The
 * answer removes the page's key and command listeners from the window (for tests that mount
 * again).
 */
export function mountShell(app: HTMLElement, store: WorkspaceStore): () => void {
  const commands = new CommandRegistry();
  app.replaceChildren(
    frame(
      store,
      pageMenu(() => commands.all()),
    ),
  );
  const tree = byId(app, 'tree');
  const treeHead = byId(app, 'tree-controls');
  const center = byId(app, 'center');
  const side = byId(app, 'side');
  const statusMsg = byId(app, 'status-msg');
  const statusError = byId(app, 'status-error');
  const cancelActions = byId(app, 'cancel-actions');
  const stackBadge = byId(app, 'stack-badge');
  const tabs = TREE_MODES.map((mode) => [mode.id, byId(app, `tab-${mode.id}`)] as const);
  const showHead = headShower(treeHead, store);

  commands.add(
    ...pageCommands(
      store,
      {
        tree: () => focusFirst(tree, '[role="tree"], .tree-row[tabindex]'),
        plans: () =>
          focusFirst(tree, '.tree-row.active[tabindex]', '.tree-row[tabindex]', 'button'),
        treeHead: () => focusHead(treeHead),
      },
      {
        find: () => openFind(center),
        findAgain: (back) => findAgain(center, back),
        goToLine: () => focusGoToLine(center),
      },
    ),
  );
  const win = app.ownerDocument.defaultView;
  const stopCommands = win
    ? dispatchCommands(win, commands, {
        live: () => app.isConnected,
        blocked: () => store.questions.current.peek() !== null,
      })
    : () => {};
  const dialogHost = byId(app, 'dialog-host');
  const overlayHost = byId(app, 'overlay-host');
  const doc = app.ownerDocument;
  // The place the focus goes when nothing better is known: the list of the tree pane, else the
  // open file, else the pane's tab.
  const focusSomewhere = () => {
    const target =
      tree.querySelector<HTMLElement>('[role="tree"], .tree-row[tabindex]') ??
      center.querySelector<HTMLElement>('[tabindex="0"]') ??
      app.querySelector<HTMLElement>('.mode-tab.active');
    target?.focus({ preventScroll: true });
  };
  const focusCode = () => {
    const code = center.querySelector<HTMLElement>('[tabindex="0"]');
    if (code) code.focus({ preventScroll: true });
    else focusSomewhere();
  };
  const stopFocusWatch = keepFocusOffBody(doc, focusSomewhere);
  mountWindowSettings(doc, store);
  mountPaneDividers(app.querySelector<HTMLElement>('.body')!, store);
  const mcpField = byId(app, 'mcp-url') as HTMLInputElement;
  effect(() => {
    // Opening a project may bring back the address remembered for it.
    const url = store.mcpUrl.value;
    if (mcpField.value !== url) mcpField.value = url;
  });

  effect(() => {
    // An error goes to the assertive region, everything else to the polite one; one of the two
    // is empty, so the line reads as one text.
    const text = statusText(store.busy.value, store.statusMsg.value);
    const failed = !store.busy.value && store.statusMsg.value === store.statusError.value;
    statusMsg.textContent = failed ? '' : text;
    statusError.textContent = failed ? text : '';
  });
  effect(() => {
    const buttons = store.running.kinds.value.map((kind) => {
      const cancel = () => store.cancel(kind);
      return html`<button class="btn small cancel-action" data-action=${kind} @click=${cancel}>${CANCEL_LABELS[kind]}</button>`;
    });
    cancelActions.replaceChildren(...buttons);
  });
  effect(() => {
    const project = store.review.project.value;
    stackBadge.replaceChildren();
    if (project) stackBadge.appendChild(badge(project));
  });
  effect(() => {
    const mode = store.paneMode.value;
    for (const [id, tab] of tabs) {
      tab.classList.toggle('active', id === mode);
      tab.setAttribute('aria-selected', String(id === mode));
      tab.tabIndex = id === mode ? 0 : -1;
    }
    tree.setAttribute('aria-labelledby', `tab-${mode}`);
    showHead(modeOf(mode));
  });
  effect(() => {
    modeOf(store.paneMode.value).list(tree, store);
  });
  effect(() => {
    modeOf(store.paneMode.value).center(center, store);
  });
  effect(() => {
    renderSidePanel(side, store);
  });
  let beforeDialog: Element | null = null;
  effect(() => {
    const open = store.questions.current.value !== null;
    if (open && beforeDialog === null) beforeDialog = doc.activeElement;
    renderDialog(dialogHost, store);
    if (!open && beforeDialog !== null) {
      returnFocus(beforeDialog, focusSomewhere);
      beforeDialog = null;
    }
  });
  let beforeOverlay: Element | null = null;
  const closeOverlay = () => (store.overlay.value = null);
  const openChosen = (path: string) => {
    beforeOverlay = null;
    store.overlay.value = null;
    const slash = path.lastIndexOf('/');
    if (slash > 0) expandToPath(store, path.slice(0, slash));
    void store.openFile(path).then(focusCode);
  };
  effect(() => {
    const overlay = store.overlay.value;
    if (overlay !== null && beforeOverlay === null) beforeOverlay = doc.activeElement;
    if (overlay === 'quick-open') renderQuickOpen(overlayHost, store, openChosen, closeOverlay);
    else if (overlay === 'shortcuts')
      renderShortcutsHelp(overlayHost, commands.all(), closeOverlay);
    else if (overlay === 'recent') renderRecentDialog(overlayHost, store, closeOverlay);
    else {
      overlayHost.replaceChildren();
      if (beforeOverlay !== null) returnFocus(beforeOverlay, focusSomewhere);
      beforeOverlay = null;
    }
  });
  return () => {
    stopCommands();
    stopFocusWatch();
  };
}
