import { describe, expect, it } from 'vitest';
import type { TreeRow } from './file-tree-model';
import { treeKeyAction, typeAheadIndex } from './file-tree-keys';

function row(kind: TreeRow['kind'], path: string, indent: number, open = false): TreeRow {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return { kind, path, name, indent, open, layout: false, dir: '', unreadable: false };
}

// 0 ▾src  1 ⚠note  2 ▾src/orm  3 user.py  4 app.py  5 ▸tests  6 README.md, indented as the
// model indents them (files one step further than folders).
const ROWS: TreeRow[] = [
  row('dir', 'src', 0, true),
  row('note', 'src', 1),
  row('dir', 'src/orm', 1, true),
  row('file', 'src/orm/user.py', 3),
  row('file', 'src/app.py', 2),
  row('dir', 'tests', 0),
  row('file', 'README.md', 1),
];

describe('treeKeyAction', () => {
  it.each([
    // from, key, action
    [0, 'ArrowDown', { kind: 'focus', index: 2 }], // over the note
    [2, 'ArrowUp', { kind: 'focus', index: 0 }],
    [0, 'ArrowUp', { kind: 'focus', index: 0 }],
    [6, 'ArrowDown', { kind: 'focus', index: 6 }],
    [3, 'Home', { kind: 'focus', index: 0 }],
    [3, 'End', { kind: 'focus', index: 6 }],
    [2, 'ArrowRight', { kind: 'focus', index: 3 }], // open folder: to its first child
    [0, 'ArrowRight', { kind: 'focus', index: 2 }], // past its note
    [5, 'ArrowRight', { kind: 'toggle', index: 5, open: true }],
    [3, 'ArrowRight', { kind: 'focus', index: 3 }],
    [2, 'ArrowLeft', { kind: 'toggle', index: 2, open: false }],
    [3, 'ArrowLeft', { kind: 'focus', index: 2 }], // to the parent
    [4, 'ArrowLeft', { kind: 'focus', index: 0 }], // past an open sibling folder
    [6, 'ArrowLeft', { kind: 'focus', index: 6 }], // top level: nowhere to go
    [5, 'Enter', { kind: 'toggle', index: 5, open: true }],
    [0, ' ', { kind: 'toggle', index: 0, open: false }],
    [3, 'Enter', { kind: 'open', index: 3 }],
    [-1, 'ArrowDown', { kind: 'focus', index: 0 }],
    [-1, 'End', { kind: 'focus', index: 6 }],
    [3, 'x', null],
    [-1, 'Enter', null],
  ])('from row %i, %s gives %j', (from, key, action) => {
    expect(treeKeyAction(ROWS, from, key, true)).toEqual(action);
  });

  it('does not leave a filter result for a parent, and opens no unreadable file', () => {
    expect(treeKeyAction(ROWS, 4, 'ArrowLeft', false)).toEqual({ kind: 'focus', index: 4 });
    const odd = [{ ...row('file', 'a\uFFFD', 0), unreadable: true }];
    expect(treeKeyAction(odd, 0, 'Enter', true)).toEqual({ kind: 'focus', index: 0 });
    expect(treeKeyAction([], -1, 'ArrowDown', true)).toBeNull();
  });
});

describe('typeAheadIndex', () => {
  const rows = [
    row('file', 'app.py', 0),
    row('file', 'api.py', 0),
    row('file', 'Apple.md', 0),
    row('file', 'build.sh', 0),
  ];
  it.each([
    [0, 'b', 3],
    [3, 'a', 0], // wraps round
    [0, 'a', 1], // the same letter again: the next row with it
    [1, 'aa', 2],
    [2, 'aaa', 0],
    [0, 'ap', 0], // more letters refine the match in place
    [0, 'api', 1],
    [0, 'APPL', 2], // case does not matter
    [1, 'zz', 1], // no match: stays
    [-1, 'b', 3],
  ])('from row %i, typing %s lands on row %i', (from, typed, expected) => {
    expect(typeAheadIndex(rows, from, typed)).toBe(expected);
  });
});
