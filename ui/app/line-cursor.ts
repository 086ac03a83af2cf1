// The code view's line cursor: the line the keyboard is on and the line its selection started
// from. It lives beside the selection in the store, not in the drawn rows, since the line it is
// on may lie far from the few rows drawn. Moving it is arithmetic on line numbers alone.
import type { LineRange } from './review-types';

export interface LineCursor {
  /** The line the cursor is on, from 1. */
  readonly line: number;
  /** Where the selection being extended started: the cursor's own line when none is. */
  readonly anchor: number;
}

/** Where a key sends the cursor: a number of lines up or down, or either end of the file. */
export type CursorMove =
  | { readonly kind: 'by'; readonly lines: number }
  | { readonly kind: 'first' }
  | { readonly kind: 'last' };

function clamp(line: number, lineCount: number): number {
  return Math.min(Math.max(1, line), Math.max(1, lineCount));
}

/**
 * The cursor after `move` over a file of `lineCount` lines. With `extend` the anchor stays and
 * the selection grows or shrinks; without it the selection collapses onto the new line. A file
 * without a cursor yet starts from `start` (the first line in view): the first move lands there.
 */
export function moveCursor(
  cursor: LineCursor | null,
  move: CursorMove,
  lineCount: number,
  extend: boolean,
  start = 1,
): LineCursor {
  const from = cursor ? clamp(cursor.line, lineCount) : clamp(start, lineCount);
  let line: number;
  if (move.kind === 'first') line = 1;
  else if (move.kind === 'last') line = lineCount;
  else line = cursor ? from + move.lines : from;
  line = clamp(line, lineCount);
  const anchor = extend && cursor ? clamp(cursor.anchor, lineCount) : extend ? from : line;
  return { line, anchor };
}

/** The lines from the anchor to the cursor, in order. */
export function cursorRange(cursor: LineCursor): LineRange {
  return {
    start: Math.min(cursor.line, cursor.anchor),
    end: Math.max(cursor.line, cursor.anchor),
  };
}

/** A cursor that selects `range`, on its last line. */
export function cursorOn(range: LineRange): LineCursor {
  return { line: range.end, anchor: range.start };
}
