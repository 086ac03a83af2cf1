// What a key does in the code view, worked out from the key alone: a move of the line cursor
// (extending the selection with Shift), opening the composer on the selection, or clearing it.
// The code view applies the answer to the cursor in the store.
import type { CursorMove } from '../app/line-cursor';

export type CodeKeyAction =
  | { readonly kind: 'move'; readonly move: CursorMove; readonly extend: boolean }
  | { readonly kind: 'comment' }
  | { readonly kind: 'clear' };

/** The key press as the code view reads it. */
export interface CodeKey {
  readonly key: string;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
}

/** The action for `event`, `page` being the lines a page moves; null when the key is not the
 * code view's (it is left to the page's shortcuts and to the browser). */
export function codeKeyAction(event: CodeKey, page: number): CodeKeyAction | null {
  if (event.altKey) return null;
  const ctrl = event.ctrlKey || event.metaKey;
  const extend = event.shiftKey;
  const move = (m: CursorMove): CodeKeyAction => ({ kind: 'move', move: m, extend });
  switch (event.key) {
    case 'ArrowDown':
      return ctrl ? null : move({ kind: 'by', lines: 1 });
    case 'ArrowUp':
      return ctrl ? null : move({ kind: 'by', lines: -1 });
    case 'PageDown':
      return ctrl ? null : move({ kind: 'by', lines: page });
    case 'PageUp':
      return ctrl ? null : move({ kind: 'by', lines: -page });
    // The cursor has no column: Home and End go to the ends of the file, with Ctrl or without.
    case 'Home':
      return move({ kind: 'first' });
    case 'End':
      return move({ kind: 'last' });
    case 'Enter':
      return ctrl || extend ? null : { kind: 'comment' };
    case 'c':
    case 'C':
      return ctrl ? null : { kind: 'comment' };
    case 'Escape':
      return ctrl || extend ? null : { kind: 'clear' };
    default:
      return null;
  }
}
