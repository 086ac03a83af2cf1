// The file tree pane: layout chips, the folder tree and the filtered file list, with a line
// under the list when the scan was cut at its entry cap or where folders were too deep to open.
// Entries whose names are not UTF-8 are drawn dimmed and do not open; a folder that could not be
// listed shows why as a note row when opened.
//
// The list is windowed: rows of one fixed height, and only those in and near the viewport exist,
// taken from a small pool of row elements that are filled again as the list changes or scrolls.
// The view runs again only when another tree or other layout roots come in; opening a file
// re-marks the active row, a folder click redraws the window from the tree model, and the filter
// draws its results after the frame that shows the typed character, so typing never waits for
// the list. Names and paths
// always go into the rows as text.
//
// The rows' layer is one ARIA tree with one tab stop: it keeps the focus itself and names the
// focused row as its active descendant. Which row has the focus is the view's focused path, not
// an element, since the row may be scrolled out of the drawn window; a key that moves it scrolls
// the row into view and marks it again.
import { batch, effect } from '../core/signals';
import { html } from '../core/html';
import type { TreeEntry } from '../app/tree';
import type { WorkspaceStore } from '../app/store';
import type { ChangedFile } from '../app/change-lines';
import { STATUS_LETTERS } from '../app/change-lines';
import {
  FILTER_LIMIT,
  FOLDER_ICON,
  FileFilter,
  NOTE_ICON,
  UNREADABLE_NAME_TEXT,
  firstCut,
  FileTreeModel,
  TREE_ENTRY_CAP,
  TWIST_CLOSED,
  TWIST_OPEN,
  fileIcon,
  filterRows,
  normalizeFilter,
  pathPrefixes,
  slashCount,
  type TreeRow,
} from './file-tree-model';
import { EMPTY_RANGE, RowLayout, covers, type RowRange } from './row-window';
import { TYPE_AHEAD_MS, treeKeyAction, typeAheadIndex } from './file-tree-keys';

export { buildFolderTree, fileIcon, type FolderNode } from './file-tree-model';

/** Height of one row in pixels, as the stylesheet draws it. */
export const TREE_ROW_HEIGHT = 22;
const OVERSCAN_ROWS = 15;
/** The viewport assumed while the pane has no size yet (not laid out). */
const UNSIZED_VIEWPORT = 800;
/** A filter change is drawn after the next frame, or after this long where frames are held back. */
const FILTER_FALLBACK_MS = 100;

interface LayoutRootLike {
  kind: string;
  path: string;
}

/** What is drawn of one tree in one container. */
interface TreeView {
  /** The project the tree belongs to: a tree of the same project read again keeps the focus and
   * the scroll position. */
  readonly project: unknown;
  readonly tree: readonly TreeEntry[];
  readonly roots: readonly LayoutRootLike[];
  readonly model: FileTreeModel;
  readonly filter: FileFilter;
  readonly layoutPaths: ReadonlySet<string>;
  /** Chips in tree mode; the cut notice or "No files match." in filter mode. */
  readonly head: HTMLElement;
  readonly chips: HTMLElement | null;
  /** The rows' layer: as tall as every row, holding the drawn ones. */
  readonly list: HTMLElement;
  /** The line under the list of a tree cut at the scan's cap. */
  readonly foot: HTMLElement;
  readonly onScroll: () => void;
  rows: readonly TreeRow[];
  layout: RowLayout;
  drawn: RowRange;
  shownFilter: string;
  pending: boolean;
  current: string | null;
  /** The project's changed files, marked in the rows. */
  changed: ReadonlyMap<string, ChangedFile>;
  scrollTop: number;
  /** The path of the row with the keyboard focus (a folder's or a file's). */
  focused: string | null;
  /** The name typed so far to jump to, and when its last character came. */
  typed: { text: string; at: number };
}

/** A container the tree is drawn in keeps what it shows of its tree. */
interface TreeContainer extends HTMLElement {
  treeView?: TreeView;
}

/** Force-opens the folder and every folder above it, outermost first, as one change. */
export function expandToPath(store: WorkspaceStore, path: string): void {
  batch(() => {
    for (const prefix of pathPrefixes(path)) store.toggleDir(prefix, true);
  });
}

export function filterCutText(total: number): string {
  return `first ${FILTER_LIMIT} of ${total} shown`;
}

export function treeCapText(): string {
  return `The project is larger than this: only the first ${TREE_ENTRY_CAP} entries are listed.`;
}

export function treeDepthCutText(path: string): string {
  return `The tree is cut at ${path}: the folders below it are too deep to open.`;
}

function emptyNote(text: string): DocumentFragment {
  return html`<div class="empty">${text}</div>`;
}

function chipsRow(store: WorkspaceStore, roots: readonly LayoutRootLike[]): HTMLElement {
  return html`<div class="layout-chips">${roots.map(
    (root) =>
      html`<button class="chip" title=${root.path} @click=${() => expandToPath(store, root.path)}>${root.kind}</button>`,
  )}</div>`.firstElementChild as HTMLElement;
}

/** Row elements are pooled; each keeps the id it was made with, one per place in the pool. */
function newRow(place: number): HTMLElement {
  return html`<div class="tree-row" role="treeitem" id=${`tree-item-${place}`}><span class="twist" aria-hidden="true"></span><span class="ic" aria-hidden="true"></span><span class="nm"></span></div>`
    .firstElementChild as HTMLElement;
}

function setAttr(element: Element, name: string, value: string | null): void {
  if (value === null) element.removeAttribute(name);
  else if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function setText(cell: Element, text: string): void {
  if (cell.textContent !== text) cell.textContent = text;
}

function rowClass(row: TreeRow, view: TreeView, change: ChangedFile | undefined): string {
  const cls = baseClass(row, view.current, change);
  return row.kind !== 'note' && row.path === view.focused ? `${cls} focused` : cls;
}

function baseClass(row: TreeRow, current: string | null, change: ChangedFile | undefined): string {
  if (row.kind === 'note') return 'tree-row note';
  const unreadable = row.unreadable ? ' unreadable' : '';
  if (row.kind === 'dir') return (row.layout ? 'tree-row dir layout' : 'tree-row dir') + unreadable;
  const cls = (row.path === current ? 'tree-row file active' : 'tree-row file') + unreadable;
  return change ? `${cls} changed` : cls;
}

function rowTitle(row: TreeRow): string {
  if (row.kind === 'note') return row.name;
  return row.unreadable ? UNREADABLE_NAME_TEXT : row.path;
}

function rowIcon(row: TreeRow): string {
  if (row.kind === 'note') return NOTE_ICON;
  return row.kind === 'dir' ? FOLDER_ICON : fileIcon(row.name);
}

/** Fills a pooled row element with `row`; a changed file carries its status letter. */
function fillRow(element: HTMLElement, row: TreeRow, view: TreeView): void {
  const change = row.kind === 'file' ? view.changed.get(row.path) : undefined;
  const cls = rowClass(row, view, change);
  if (element.className !== cls) element.className = cls;
  const tree = view.shownFilter === '';
  setAttr(element, 'aria-level', String(tree ? slashCount(row.path) + 1 : 1));
  setAttr(element, 'aria-expanded', row.kind === 'dir' ? String(row.open) : null);
  setAttr(element, 'aria-selected', row.kind === 'file' ? String(row.path === view.current) : null);
  setAttr(element, 'aria-disabled', row.kind === 'note' || row.unreadable ? 'true' : null);
  const title = rowTitle(row);
  if (element.title !== title) element.title = title;
  const letter = change ? STATUS_LETTERS[change.status] : undefined;
  if (element.dataset.change !== letter) {
    if (letter === undefined) delete element.dataset.change;
    else element.dataset.change = letter;
  }
  const padding = `${8 + 14 * row.indent}px`;
  if (element.style.paddingLeft !== padding) element.style.paddingLeft = padding;
  const cells = element.children;
  setText(cells[0]!, row.kind === 'dir' ? (row.open ? TWIST_OPEN : TWIST_CLOSED) : '');
  setText(cells[1]!, rowIcon(row));
  setText(cells[2]!, row.name);
  let dir = cells[3] as HTMLElement | undefined;
  if (row.dir === '') {
    dir?.remove();
  } else {
    if (!dir) {
      dir = html`<span class="dir"></span>`.firstElementChild as HTMLElement;
      element.appendChild(dir);
    }
    setText(dir, row.dir);
  }
}

function viewportOf(container: HTMLElement, view: TreeView): { top: number; height: number } {
  return {
    top: container.scrollTop - view.list.offsetTop,
    height: container.clientHeight || UNSIZED_VIEWPORT,
  };
}

/** Draws the rows the scroll position shows; with `force`, also when they are drawn already
 * (the list changed). */
function draw(container: HTMLElement, view: TreeView, force: boolean): void {
  if (view.list.parentNode !== container) return;
  const viewport = viewportOf(container, view);
  view.scrollTop = container.scrollTop;
  const visible = view.layout.range(viewport.top, viewport.height);
  if (!force && covers(view.drawn, visible)) return;
  const range = view.layout.range(viewport.top, viewport.height, OVERSCAN_ROWS);
  const count = range.last - range.first + 1;
  const list = view.list;
  while (list.children.length < count) list.appendChild(newRow(list.children.length));
  while (list.children.length > count) list.lastElementChild!.remove();
  list.style.paddingTop = `${(range.first - 1) * TREE_ROW_HEIGHT}px`;
  for (let i = 0; i < count; i++)
    fillRow(list.children[i] as HTMLElement, view.rows[range.first - 1 + i]!, view);
  view.drawn = range;
  markActiveDescendant(view);
}

function focusedIndex(view: TreeView): number {
  if (view.focused === null) return -1;
  return view.rows.findIndex((row) => row.kind !== 'note' && row.path === view.focused);
}

/** Names the focused row's element as the tree's active descendant while it is drawn. */
function markActiveDescendant(view: TreeView): void {
  const index = focusedIndex(view);
  const place = index - (view.drawn.first - 1);
  const element = index >= 0 ? view.list.children[place] : undefined;
  setAttr(view.list, 'aria-activedescendant', element ? element.id : null);
}

/** Moves the focus to row `index`, scrolled into view, and marks it. */
function focusRow(container: HTMLElement, view: TreeView, index: number): void {
  const row = view.rows[index];
  if (!row) return;
  view.focused = row.path;
  const top = view.list.offsetTop + view.layout.top(index + 1);
  const height = container.clientHeight || UNSIZED_VIEWPORT;
  if (top < container.scrollTop) container.scrollTop = top;
  else if (top + TREE_ROW_HEIGHT > container.scrollTop + height)
    container.scrollTop = top + TREE_ROW_HEIGHT - height;
  draw(container, view, true);
}

/** The row that takes the focus when the tree gets it: the focused one, else the open file's,
 * else the first. */
function entryIndex(view: TreeView): number {
  const focused = focusedIndex(view);
  if (focused >= 0) return focused;
  const open = view.rows.findIndex((row) => row.kind === 'file' && row.path === view.current);
  return open >= 0 ? open : view.rows.findIndex((row) => row.kind !== 'note');
}

function typeAhead(container: HTMLElement, view: TreeView, event: KeyboardEvent): boolean {
  if (event.key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return false;
  if (event.key === ' ' && view.typed.text === '') return false;
  const fresh = event.timeStamp - view.typed.at > TYPE_AHEAD_MS;
  view.typed = { text: (fresh ? '' : view.typed.text) + event.key, at: event.timeStamp };
  const index = typeAheadIndex(view.rows, focusedIndex(view), view.typed.text);
  if (index >= 0) focusRow(container, view, index);
  return true;
}

function treeKeys(
  container: HTMLElement,
  view: TreeView,
  store: WorkspaceStore,
  event: KeyboardEvent,
): void {
  if (event.defaultPrevented) return;
  if (typeAhead(container, view, event)) {
    event.preventDefault();
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
  const action = treeKeyAction(view.rows, focusedIndex(view), event.key, view.shownFilter === '');
  if (!action) return;
  event.preventDefault();
  const row = view.rows[action.index]!;
  if (action.kind === 'toggle') {
    view.focused = row.path;
    if (action.open) store.toggleDir(row.path, true);
    else if (store.expanded.peek().has(row.path)) store.toggleDir(row.path);
  } else if (action.kind === 'open') {
    view.focused = row.path;
    void store.openFile(row.path);
  }
  focusRow(container, view, action.kind === 'focus' ? action.index : focusedIndex(view));
}

/** Computes the list for the store's filter and open folders and draws it. */
function update(container: HTMLElement, view: TreeView, store: WorkspaceStore): void {
  view.pending = false;
  const filter = normalizeFilter(store.treeFilter.peek());
  const modeChanged = (filter === '') !== (view.shownFilter === '');
  view.shownFilter = filter;
  if (filter) {
    const result = view.filter.search(filter);
    view.rows = filterRows(result.shown);
    if (result.total === 0) view.head.replaceChildren(emptyNote('No files match.'));
    else if (result.total > FILTER_LIMIT)
      view.head.replaceChildren(html`<div class="tree-note">${filterCutText(result.total)}</div>`);
    else view.head.replaceChildren();
  } else {
    view.rows = view.model.rows(store.expanded.peek(), view.layoutPaths);
    if (modeChanged || view.head.childNodes.length === 0)
      view.head.replaceChildren(...(view.chips ? [view.chips] : []));
  }
  view.layout = new RowLayout(view.rows.length, TREE_ROW_HEIGHT);
  view.list.style.height = `${view.layout.height}px`;
  if (modeChanged) container.scrollTop = 0;
  draw(container, view, true);
}

/** Draws the list for the filter once the frame that shows the typed character is drawn: the
 * input is painted first, the list in a later frame. Keys typed meanwhile are drawn together. */
function schedule(container: HTMLElement, view: TreeView, store: WorkspaceStore): void {
  if (view.pending) return;
  view.pending = true;
  const run = () => {
    if (view.pending) update(container, view, store);
  };
  requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, FILTER_FALLBACK_MS);
}

function newTreeView(
  container: HTMLElement,
  store: WorkspaceStore,
  tree: readonly TreeEntry[],
  roots: readonly LayoutRootLike[],
): TreeView {
  const rowAt = (event: MouseEvent): TreeRow | null => {
    const element = (event.target as Element).closest('.tree-row');
    if (!element || element.parentNode !== list) return null;
    const index = Array.prototype.indexOf.call(list.children, element);
    const row = view.rows[view.drawn.first - 1 + index];
    return row && row.kind !== 'note' ? row : null;
  };
  // A press gives the list the focus before its click: the pressed row takes it, so that the
  // focus arriving does not scroll to another row (and the release land on another element).
  const pressRow = (event: MouseEvent) => {
    const row = rowAt(event);
    if (row) view.focused = row.path;
  };
  const openRow = (event: MouseEvent) => {
    const row = rowAt(event);
    if (!row) return;
    view.focused = row.path;
    if (row.kind === 'dir') store.toggleDir(row.path);
    else if (!row.unreadable) void store.openFile(row.path);
  };
  const keys = (event: KeyboardEvent) => treeKeys(container, view, store, event);
  // Coming in with Tab, the focus lands on the row last focused, or the open file's.
  const entered = () => {
    const index = entryIndex(view);
    if (index >= 0 && focusedIndex(view) !== index) focusRow(container, view, index);
  };
  const cut = firstCut(tree);
  const parts = html`<div class="tree-head"></div><div class="tree-rows" role="tree" aria-label="Project files" tabindex="0" @mousedown=${pressRow} @click=${openRow} @keydown=${keys} @focus=${entered}></div><div class="tree-foot">${
    cut ? html`<div class="tree-note">${treeDepthCutText(cut.path)}</div>` : null
  }${tree.length >= TREE_ENTRY_CAP ? html`<div class="tree-note">${treeCapText()}</div>` : null}</div>`;
  const [head, list, foot] = parts.children as unknown as [HTMLElement, HTMLElement, HTMLElement];
  const view: TreeView = {
    project: store.rootRef.peek(),
    tree,
    roots,
    model: new FileTreeModel(tree),
    filter: new FileFilter(tree),
    layoutPaths: new Set(roots.map((r) => r.path)),
    head,
    chips: roots.length > 0 ? chipsRow(store, roots) : null,
    list,
    foot,
    onScroll: () => draw(container, view, false),
    rows: [],
    layout: new RowLayout(0, TREE_ROW_HEIGHT),
    drawn: EMPTY_RANGE,
    shownFilter: '',
    pending: false,
    current: null,
    changed: store.changes.byPath.peek(),
    scrollTop: 0,
    focused: null,
    typed: { text: '', at: -Infinity },
  };
  // The pane itself scrolls; it is not built here, so its listener goes with the view.
  container.addEventListener('scroll', view.onScroll, { passive: true });
  return view;
}

function dropView(container: TreeContainer): void {
  const view = container.treeView;
  if (view) container.removeEventListener('scroll', view.onScroll);
  delete container.treeView;
}

/**
 * Keys of the filter box above the tree: ↓ moves the focus into the list, on its first row;
 * Enter opens the first file the list shows. True when the key was one of them and did something.
 */
export function treeFilterKeys(
  container: HTMLElement,
  store: WorkspaceStore,
  event: KeyboardEvent,
): boolean {
  const view = (container as TreeContainer).treeView;
  if (!view || view.list.parentNode !== container) return false;
  if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  if (event.key !== 'ArrowDown' && event.key !== 'Enter') return false;
  // What was typed last may still wait for the next frame.
  if (view.pending) update(container, view, store);
  if (event.key === 'ArrowDown') {
    const index = view.rows.findIndex((row) => row.kind !== 'note');
    if (index < 0) return false;
    view.list.focus({ preventScroll: true });
    focusRow(container, view, index);
    return true;
  }
  const first = view.rows.find((row) => row.kind === 'file' && !row.unreadable);
  if (!first) return false;
  void store.openFile(first.path);
  return true;
}

export function renderFileTree(container: HTMLElement, store: WorkspaceStore): void {
  const tree = store.tree.value;
  const roots: readonly LayoutRootLike[] = store.review.project.value?.layoutRoots ?? [];

  if (tree.length === 0) {
    dropView(container);
    container.replaceChildren(emptyNote('No project open.'));
    return;
  }
  let view = (container as TreeContainer).treeView;
  if (!view || view.tree !== tree || view.roots !== roots) {
    const previous = view;
    dropView(container);
    view = newTreeView(container, store, tree, roots);
    if (previous && previous.project === view.project) {
      // The same project's tree read again (files came or went on disk).
      view.focused = previous.focused;
      view.scrollTop = previous.scrollTop;
    }
    (container as TreeContainer).treeView = view;
  }
  const current = view;
  current.current = store.currentPath.peek();
  current.shownFilter = '';
  current.head.replaceChildren();
  const scrollTop = current.scrollTop;
  const doc = container.ownerDocument;
  const hadFocus = container.contains(doc.activeElement);
  container.replaceChildren(current.head, current.list, current.foot);
  // A new tree (another scan) takes the place of the one that had the focus: so does the focus.
  if (hadFocus && !container.contains(doc.activeElement))
    current.list.focus({ preventScroll: true });
  update(container, current, store);
  if (container.scrollTop !== scrollTop) {
    container.scrollTop = scrollTop;
    draw(container, current, false);
  }

  let first = true;
  effect(() => {
    store.expanded.value;
    if (!first && current.shownFilter === '') update(container, current, store);
  });
  effect(() => {
    const filter = normalizeFilter(store.treeFilter.value);
    if (!first && filter !== current.shownFilter) schedule(container, current, store);
  });
  effect(() => {
    current.current = store.currentPath.value ?? null;
    if (current.current !== null) current.focused = current.current;
    if (!first) draw(container, current, true);
  });
  effect(() => {
    current.changed = store.changes.byPath.value;
    if (!first) draw(container, current, true);
  });
  first = false;
}
