// The file tree pane: layout chips, the folder tree and the filtered file list, rebuilt whole
// from store state on every run. Names and paths always go into the rows as text.
import { batch } from '../core/signals';
import type { TreeEntry } from '../app/tree';
import type { WorkspaceStore } from '../app/store';
import {
  FOLDER_ICON,
  TWIST_CLOSED,
  TWIST_OPEN,
  buildFolderTree,
  fileIcon,
  filterFiles,
  normalizeFilter,
  pathPrefixes,
  slashCount,
  sortedFiles,
  sortedFolders,
  type FolderNode,
} from './folder-tree';

export { buildFolderTree, fileIcon, type FolderNode } from './folder-tree';

interface LayoutRootLike {
  kind: string;
  path: string;
}

/** Force-opens the folder and every folder above it, outermost first, as one change. */
export function expandToPath(store: WorkspaceStore, path: string): void {
  batch(() => {
    for (const prefix of pathPrefixes(path)) store.toggleDir(prefix, true);
  });
}

/** Rows are cloned from one prepared element: twist, icon, name cells. */
let rowPrototype: HTMLElement | null = null;

function prototypeRow(): HTMLElement {
  if (!rowPrototype) {
    rowPrototype = document.createElement('div');
    rowPrototype.className = 'tree-row';
    for (const cls of ['twist', 'ic', 'nm']) {
      const cell = document.createElement('span');
      cell.className = cls;
      rowPrototype.appendChild(cell);
    }
  }
  return rowPrototype;
}

function makeRow(
  kind: string,
  path: string,
  depthSteps: number,
  twist: string,
  icon: string,
  name: string,
): HTMLElement {
  const row = prototypeRow().cloneNode(true) as HTMLElement;
  row.className = `tree-row ${kind}`;
  row.title = path;
  row.style.paddingLeft = `${8 + 14 * depthSteps}px`;
  const cells = row.children;
  cells[0]!.textContent = twist;
  cells[1]!.textContent = icon;
  cells[2]!.textContent = name;
  return row;
}

function folderRow(
  store: WorkspaceStore,
  node: FolderNode,
  depth: number,
  open: boolean,
  layout: Set<string>,
): HTMLElement {
  const row = makeRow(
    'dir',
    node.path,
    depth,
    open ? TWIST_OPEN : TWIST_CLOSED,
    FOLDER_ICON,
    node.name,
  );
  if (layout.has(node.path)) row.classList.add('layout');
  row.addEventListener('click', () => store.toggleDir(node.path));
  return row;
}

function fileRow(
  store: WorkspaceStore,
  entry: TreeEntry,
  depth: number,
  current: string | null,
  showDir: boolean,
): HTMLElement {
  const row = makeRow('file', entry.path, depth + 1, '', fileIcon(entry.name), entry.name);
  if (entry.path === current) row.classList.add('active');
  if (showDir && entry.dir) {
    const dir = document.createElement('span');
    dir.className = 'dir';
    dir.textContent = entry.dir;
    row.appendChild(dir);
  }
  row.addEventListener('click', () => void store.openFile(entry.path));
  return row;
}

function emptyNote(text: string): HTMLElement {
  const note = document.createElement('div');
  note.className = 'empty';
  note.textContent = text;
  return note;
}

function chipsRow(store: WorkspaceStore, roots: readonly LayoutRootLike[]): HTMLElement {
  const chips = document.createElement('div');
  chips.className = 'layout-chips';
  for (const root of roots) {
    const chip = document.createElement('button');
    chip.className = 'chip';
    chip.textContent = root.kind;
    chip.title = root.path;
    chip.addEventListener('click', () => expandToPath(store, root.path));
    chips.appendChild(chip);
  }
  return chips;
}

interface TreeContext {
  store: WorkspaceStore;
  expanded: ReadonlySet<string>;
  current: string | null;
  layout: Set<string>;
  out: DocumentFragment;
}

function addFolderRows(ctx: TreeContext, node: FolderNode, depth: number): void {
  for (const child of sortedFolders(node)) {
    const open = ctx.expanded.has(child.path);
    ctx.out.appendChild(folderRow(ctx.store, child, depth, open, ctx.layout));
    if (open) addFolderRows(ctx, child, depth + 1);
  }
  for (const entry of sortedFiles(node))
    ctx.out.appendChild(fileRow(ctx.store, entry, depth, ctx.current, false));
}

export function renderFileTree(container: HTMLElement, store: WorkspaceStore): void {
  const tree = store.tree.value;
  const filter = normalizeFilter(store.treeFilter.value);
  const current = store.currentPath.value ?? null;
  const expanded = store.expanded.value;
  const roots: readonly LayoutRootLike[] = store.review.project.value?.layoutRoots ?? [];

  container.replaceChildren();
  if (tree.length === 0) {
    container.appendChild(emptyNote('No project open.'));
    return;
  }
  const out = document.createDocumentFragment();
  if (filter) {
    const matches = filterFiles(tree, filter);
    if (matches.length === 0) {
      container.appendChild(emptyNote('No files match.'));
      return;
    }
    for (const entry of matches)
      out.appendChild(fileRow(store, entry, slashCount(entry.path), current, true));
  } else {
    if (roots.length > 0) out.appendChild(chipsRow(store, roots));
    const layout = new Set(roots.map((r) => r.path));
    addFolderRows({ store, expanded, current, layout, out }, buildFolderTree(tree), 0);
  }
  container.appendChild(out);
}
