// Pure helpers of the file tree: the folder tree built from the flat entry list, the file
// icons, the filtered file list and the orderings the rows use.
import { compareCodeUnits, type TreeEntry } from '../app/tree';

export interface FolderNode {
  name: string;
  path: string;
  dirs: Map<string, FolderNode>;
  files: TreeEntry[];
}

export const FILTER_LIMIT = 2000;
export const FOLDER_ICON = '📁';
export const TWIST_OPEN = '▾';
export const TWIST_CLOSED = '▸';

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
  return entries
    .filter((e) => e.isFile && e.path.toLowerCase().includes(filter))
    .sort((a, b) => compareCodeUnits(a.path, b.path))
    .slice(0, FILTER_LIMIT);
}

/** Names order as a desktop file list orders them: by the user's locale. */
const nameCollator = new Intl.Collator();

export function sortedFolders(node: FolderNode): FolderNode[] {
  return [...node.dirs.values()].sort((a, b) => nameCollator.compare(a.name, b.name));
}

export function sortedFiles(node: FolderNode): TreeEntry[] {
  return [...node.files].sort((a, b) => nameCollator.compare(a.name, b.name));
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
