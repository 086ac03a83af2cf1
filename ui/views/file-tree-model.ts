// The tree model of the file tree view: the folder tree built once from the flat entry list,
// the rows that the open folders show, the filtered file list, the file icons and the orderings
// the rows use. The view draws only the rows in and near its viewport from these lists.
import { compareCodeUnits, type TreeEntry } from '../app/tree';

export interface FolderNode {
  name: string;
  path: string;
  /** The scan's own entry for the folder; absent for the root and for folders known only from
   * the paths of their files. */
  entry?: TreeEntry;
  dirs: Map<string, FolderNode>;
  files: TreeEntry[];
}

export const FILTER_LIMIT = 2000;
/** The most entries a project scan lists; a tree of exactly this many was cut. */
export const TREE_ENTRY_CAP = 8000;
export const FOLDER_ICON = '📁';
export const TWIST_OPEN = '▾';
export const TWIST_CLOSED = '▸';
export const NOTE_ICON = '⚠';
export const UNREADABLE_NAME_TEXT = "this file's name is not valid UTF-8 and cannot be opened here";

const ICONS: Record<string, string> = {
  py: '🐍',
  php: '🐘',
  rb: '💎',
  ts: '🅃',
  js: '🅹',
  mjs: '🅹',
  json: '{}',
  md: '📝',
  twig: '❦',
  html: '◻',
  css: '▦',
  scss: '▦',
  yml: '⚙',
  yaml: '⚙',
  sql: '⛁',
  sh: '❯',
};
const DEFAULT_ICON = '·';

function newNode(name: string, path: string): FolderNode {
  return { name, path, dirs: new Map(), files: [] };
}

/** Folders come from folder entries (so empty ones show) and from file paths (so a file whose
 * folder entry is missing still sits in its folder). */
export function buildFolderTree(entries: readonly TreeEntry[]): FolderNode {
  const root = newNode('', '');
  for (const entry of entries) {
    const segments = entry.path.split('/');
    const folderDepth = entry.isFile ? segments.length - 1 : segments.length;
    let node = root;
    for (let i = 0; i < folderDepth; i++) {
      const name = segments[i]!;
      let child = node.dirs.get(name);
      if (!child) {
        child = newNode(name, segments.slice(0, i + 1).join('/'));
        node.dirs.set(name, child);
      }
      node = child;
    }
    if (entry.isFile) node.files.push(entry);
    else node.entry = entry;
  }
  return root;
}

export function fileIcon(name: string): string {
  const dot = name.lastIndexOf('.');
  const ext = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return Object.prototype.hasOwnProperty.call(ICONS, ext) ? ICONS[ext]! : DEFAULT_ICON;
}

/** The filter as the tree applies it: surrounding white space trimmed, lower-cased. */
export function normalizeFilter(text: string): string {
  return text.trim().toLowerCase();
}

/** Files whose lower-cased path contains the filter, in code-unit path order, at most 2000. */
export function filterFiles(entries: readonly TreeEntry[], filter: string): TreeEntry[] {
  return [...new FileFilter(entries).search(filter).shown];
}

export interface FilterResult {
  /** The first 2000 matches in code-unit path order. */
  readonly shown: readonly TreeEntry[];
  /** How many files match in all. */
  readonly total: number;
}

/** The filter over one tree: the files sorted and their paths lower-cased once, and each search
 * that extends the last one looking only through the last one's matches. */
export class FileFilter {
  readonly #files: TreeEntry[];
  readonly #lowered: string[];
  #last: { filter: string; matches: number[] } | null = null;

  constructor(entries: readonly TreeEntry[]) {
    this.#files = entries.filter((e) => e.isFile).sort((a, b) => compareCodeUnits(a.path, b.path));
    this.#lowered = this.#files.map((e) => e.path.toLowerCase());
  }

  search(filter: string): FilterResult {
    const last = this.#last;
    const matches: number[] = [];
    if (last && filter.startsWith(last.filter)) {
      for (const i of last.matches) if (this.#lowered[i]!.includes(filter)) matches.push(i);
    } else {
      for (let i = 0; i < this.#lowered.length; i++)
        if (this.#lowered[i]!.includes(filter)) matches.push(i);
    }
    this.#last = { filter, matches };
    return {
      shown: matches.slice(0, FILTER_LIMIT).map((i) => this.#files[i]!),
      total: matches.length,
    };
  }
}

/** One row of the tree pane's list. `indent` counts 14-pixel steps; `dir` is the folder shown
 * beside a filter result, empty elsewhere. A 'note' row, under an open folder that could not be
 * listed, carries the reason as its name. An `unreadable` row's path is not its name on disk. */
export interface TreeRow {
  readonly kind: 'dir' | 'file' | 'note';
  readonly path: string;
  readonly name: string;
  readonly indent: number;
  readonly open: boolean;
  readonly layout: boolean;
  readonly dir: string;
  readonly unreadable: boolean;
}

/** The folder tree of one entry list, built once, with each folder's children sorted once. */
export class FileTreeModel {
  readonly root: FolderNode;
  readonly #sorted = new Map<FolderNode, { folders: FolderNode[]; files: TreeEntry[] }>();

  constructor(entries: readonly TreeEntry[]) {
    this.root = buildFolderTree(entries);
  }

  #children(node: FolderNode): { folders: FolderNode[]; files: TreeEntry[] } {
    let sorted = this.#sorted.get(node);
    if (!sorted) {
      sorted = { folders: sortedFolders(node), files: sortedFiles(node) };
      this.#sorted.set(node, sorted);
    }
    return sorted;
  }

  /** The rows shown with the folders in `expanded` open: each folder, then the rows of an open
   * folder below it, then the files of the folder. */
  rows(expanded: ReadonlySet<string>, layoutPaths: ReadonlySet<string>): TreeRow[] {
    const out: TreeRow[] = [];
    const walk = (node: FolderNode, depth: number) => {
      const { folders, files } = this.#children(node);
      for (const child of folders) {
        const open = expanded.has(child.path);
        out.push({
          kind: 'dir',
          path: child.path,
          name: child.name,
          indent: depth,
          open,
          layout: layoutPaths.has(child.path),
          dir: '',
          unreadable: child.entry?.utf8 === false,
        });
        if (open && child.entry?.note) out.push(noteRow(child, child.entry.note, depth + 1));
        if (open) walk(child, depth + 1);
      }
      for (const entry of files) out.push(fileRow(entry, depth + 1, ''));
    };
    walk(this.root, 0);
    return out;
  }
}

function fileRow(entry: TreeEntry, indent: number, dir: string): TreeRow {
  return {
    kind: 'file',
    path: entry.path,
    name: entry.name,
    indent,
    open: false,
    layout: false,
    dir,
    unreadable: entry.utf8 === false,
  };
}

function noteRow(folder: FolderNode, note: string, indent: number): TreeRow {
  return {
    kind: 'note',
    path: folder.path,
    name: note,
    indent,
    open: false,
    layout: false,
    dir: '',
    unreadable: false,
  };
}

/** The first folder where the scan stopped because paths grew too long to open, if any. */
export function firstCut(entries: readonly TreeEntry[]): TreeEntry | undefined {
  return entries.find((entry) => entry.cut === true);
}

/** Filter results as rows: each as deep as it would be in the tree, with its folder shown. */
export function filterRows(entries: readonly TreeEntry[]): TreeRow[] {
  return entries.map((entry) => fileRow(entry, slashCount(entry.path) + 1, entry.dir));
}

/** Names order as a desktop file list orders them: by the user's locale. Made on first use:
 * creating it loads the locale's collation data, a few milliseconds the start-up need not wait. */
let nameCollator: Intl.Collator | undefined;

function compareNames(a: string, b: string): number {
  nameCollator ??= new Intl.Collator();
  return nameCollator.compare(a, b);
}

export function sortedFolders(node: FolderNode): FolderNode[] {
  return [...node.dirs.values()].sort((a, b) => compareNames(a.name, b.name));
}

export function sortedFiles(node: FolderNode): TreeEntry[] {
  return [...node.files].sort((a, b) => compareNames(a.name, b.name));
}

/** "src/routes" gives "src", then "src/routes". */
export function pathPrefixes(path: string): string[] {
  const segments = path.split('/');
  return segments.map((_, i) => segments.slice(0, i + 1).join('/'));
}

export function slashCount(path: string): number {
  let count = 0;
  for (let i = 0; i < path.length; i++) if (path.charCodeAt(i) === 47) count++;
  return count;
}
