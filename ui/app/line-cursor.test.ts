import { describe, expect, it } from 'vitest';
import { cursorRange, moveCursor, type CursorMove, type LineCursor } from './line-cursor';

const by = (lines: number): CursorMove => ({ kind: 'by', lines });
const FIRST: CursorMove = { kind: 'first' };
const LAST: CursorMove = { kind: 'last' };

describe('moveCursor', () => {
  it.each<[string, LineCursor | null, CursorMove, boolean, LineCursor]>([
    ['a first move lands on the first line in view', null, by(1), false, { line: 40, anchor: 40 }],
    ['a first PageUp lands there too', null, by(-30), false, { line: 40, anchor: 40 }],
    ['a first End goes to the last line', null, LAST, false, { line: 6000, anchor: 6000 }],
    ['a first Shift+↓ starts the selection in view', null, by(1), true, { line: 40, anchor: 40 }],
    [
      '↓ moves one line and collapses',
      { line: 7, anchor: 3 },
      by(1),
      false,
      { line: 8, anchor: 8 },
    ],
    ['↑ stops at line 1', { line: 1, anchor: 1 }, by(-1), false, { line: 1, anchor: 1 }],
    [
      'PageDown stops at the last line',
      { line: 5990, anchor: 5990 },
      by(30),
      false,
      { line: 6000, anchor: 6000 },
    ],
    ['Shift+↓ keeps the anchor', { line: 7, anchor: 7 }, by(1), true, { line: 8, anchor: 7 }],
    [
      'Shift+↑ past the anchor turns the selection round',
      { line: 8, anchor: 7 },
      by(-3),
      true,
      { line: 5, anchor: 7 },
    ],
    [
      'Shift+Home selects to the top',
      { line: 5000, anchor: 5000 },
      FIRST,
      true,
      { line: 1, anchor: 5000 },
    ],
    [
      'a cursor past a shorter file is brought back',
      { line: 9000, anchor: 8000 },
      by(0),
      true,
      { line: 6000, anchor: 6000 },
    ],
  ])('%s', (_name, cursor, move, extend, after) => {
    expect(moveCursor(cursor, move, 6000, extend, 40)).toEqual(after);
  });

  it('gives the range between anchor and cursor in order, far beyond any drawn rows', () => {
    let cursor: LineCursor | null = null;
    cursor = moveCursor(cursor, LAST, 6000, false);
    for (let i = 0; i < 4000; i++) cursor = moveCursor(cursor, by(-1), 6000, true);
    expect(cursorRange(cursor)).toEqual({ start: 2000, end: 6000 });
    expect(cursorRange(moveCursor(cursor, by(1), 6000, false))).toEqual({ start: 2001, end: 2001 });
  });
});
