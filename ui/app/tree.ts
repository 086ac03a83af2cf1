// Entries of a project's tree as the views and actions see them, and the one path order.
import type { TreeEntry } from '../bridge/types';

export type { TreeEntry };

/** The entry for a relative path, as a scan would list it: name and folder taken from the path. */
export function treeEntryFor(path: string, isFile: boolean): TreeEntry {
  const segments = path.split('/');
  const name = segments.pop() ?? '';
  return { path, name, dir: segments.join('/'), isFile };
}

/** Plain UTF-16 code-unit comparison, not locale order: "Z.py" sorts before "a.py". */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}
