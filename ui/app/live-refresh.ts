// What the store needs to tell when the project changes on disk: whether a tree read again is
// the one shown, whether a file's new lines differ from those shown, which selection survives,
// and how relocated comments are summed up in the status line.
import type { TreeEntry } from './tree';
import type { LineRange } from './review-types';
import { anchorOf } from './comment-anchor';
import { linesBetween } from './store-text';

/** Same entries in the same order: nothing for the tree to redraw. */
export function sameTree(a: readonly TreeEntry[], b: readonly TreeEntry[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i]!.path !== b[i]!.path || a[i]!.isFile !== b[i]!.isFile) return false;
  }
  return true;
}

export function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

/**
 * The selection over a reload: it follows its lines when they moved (found once elsewhere), and
 * otherwise stays while its line numbers still exist in the file; null when they do not.
 */
export function followedSelection(
  selection: LineRange | null,
  before: readonly string[],
  after: readonly string[],
): LineRange | null {
  if (!selection) return null;
  const quoted = linesBetween(before, selection.start, selection.end);
  const anchor = anchorOf(selection, quoted, after);
  if (anchor.kind === 'moved') return anchor.range;
  return selection.end <= after.length ? selection : null;
}

/** "2 comments moved, 1 outdated" for the comments of one file; empty when none changed. */
export function relocationNote(moved: number, outdated: number): string {
  const parts: string[] = [];
  if (moved > 0) parts.push(`${moved} ${moved === 1 ? 'comment' : 'comments'} moved`);
  if (outdated > 0) {
    const noun = parts.length > 0 ? '' : outdated === 1 ? ' comment' : ' comments';
    parts.push(`${outdated}${noun} outdated`);
  }
  return parts.join(', ');
}

/**
 * Whether a change answer concerns a path: it names the path or a folder above it (a folder
 * renamed or deleted takes its files along), or it could not list what changed.
 */
export function changeTest(batch: {
  paths: readonly string[];
  overflow: boolean;
}): (path: string) => boolean {
  if (batch.overflow) return () => true;
  const changed = new Set(batch.paths);
  return (path) => {
    if (changed.has(path)) return true;
    for (let slash = path.lastIndexOf('/'); slash > 0; slash = path.lastIndexOf('/', slash - 1)) {
      if (changed.has(path.slice(0, slash))) return true;
    }
    return false;
  };
}
