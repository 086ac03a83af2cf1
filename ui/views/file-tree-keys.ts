// What a key does in the file tree, worked out on its rows alone: which row the focus moves to,
// or which folder opens or closes, or which file opens. The tree view applies the answer; rows
// that exist only in the model (scrolled out of the drawn window) count like any other.
import type { TreeRow } from './file-tree-model';

export type TreeKeyAction =
  | { readonly kind: 'focus'; readonly index: number }
  | { readonly kind: 'toggle'; readonly index: number; readonly open: boolean }
  | { readonly kind: 'open'; readonly index: number };

/** How long a pause ends the name being typed to jump to, in milliseconds. */
export const TYPE_AHEAD_MS = 700;

/** Note rows only explain a folder; the focus passes over them. */
function focusable(row: TreeRow | undefined): boolean {
  return !!row && row.kind !== 'note';
}

function step(rows: readonly TreeRow[], from: number, by: 1 | -1): number {
  for (let i = from + by; i >= 0 && i < rows.length; i += by) if (focusable(rows[i])) return i;
  return from;
}

function parentIndex(rows: readonly TreeRow[], index: number): number {
  const path = rows[index]!.path;
  const parent = path.slice(0, Math.max(0, path.lastIndexOf('/')));
  if (parent === '') return index;
  const found = rows.findIndex((row) => row.kind === 'dir' && row.path === parent);
  return found >= 0 ? found : index;
}

/**
 * The action for `key` with the focus on row `index` (-1: no row yet). `tree` is false for the
 * filter's flat list of files, which has no folders to go up to. Null: the key is not the tree's.
 */
export function treeKeyAction(
  rows: readonly TreeRow[],
  index: number,
  key: string,
  tree: boolean,
): TreeKeyAction | null {
  if (rows.length === 0) return null;
  const first = step(rows, -1, 1);
  const focus = (to: number): TreeKeyAction => ({ kind: 'focus', index: to });
  if (index < 0 || index >= rows.length) {
    if (key === 'End') return focus(step(rows, rows.length, -1));
    return ['ArrowDown', 'ArrowUp', 'Home', 'ArrowRight', 'ArrowLeft'].includes(key)
      ? focus(first)
      : null;
  }
  const row = rows[index]!;
  switch (key) {
    case 'ArrowDown':
      return focus(step(rows, index, 1));
    case 'ArrowUp':
      return focus(step(rows, index, -1));
    case 'Home':
      return focus(first);
    case 'End':
      return focus(step(rows, rows.length, -1));
    case 'ArrowRight':
      if (row.kind !== 'dir') return focus(index);
      if (!row.open) return { kind: 'toggle', index, open: true };
      return focus(
        rows[step(rows, index, 1)]!.path.startsWith(`${row.path}/`) ? step(rows, index, 1) : index,
      );
    case 'ArrowLeft':
      if (row.kind === 'dir' && row.open) return { kind: 'toggle', index, open: false };
      return focus(tree ? parentIndex(rows, index) : index);
    case 'Enter':
    case ' ':
      if (row.kind === 'dir') return { kind: 'toggle', index, open: !row.open };
      return row.unreadable ? focus(index) : { kind: 'open', index };
    default:
      return null;
  }
}

/**
 * The row to jump to for the name typed so far: the next row after `index` whose name starts
 * with `typed` (ignoring case), wrapping round; a row at `index` itself counts while more than
 * one character is typed, so that typing on refines the match instead of leaving it. A name of
 * one character typed again and again steps through the rows that start with it.
 */
export function typeAheadIndex(rows: readonly TreeRow[], index: number, typed: string): number {
  const wanted = typed.toLowerCase();
  const repeated = [...wanted].every((ch) => ch === wanted[0]);
  const prefix = repeated ? wanted[0]! : wanted;
  const startAt = repeated || index < 0 ? index + 1 : index;
  for (let n = 0; n < rows.length; n++) {
    const i = (startAt + n) % rows.length;
    const row = rows[i]!;
    if (focusable(row) && row.name.toLowerCase().startsWith(prefix)) return i;
  }
  return index;
}
