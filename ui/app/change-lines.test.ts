import { describe, expect, it } from 'vitest';
import type { DiffLine, FileDiff } from '../bridge/bridge';
import { countText, groupByFolder, lineChanges, oldText } from './change-lines';

/** One hunk from compact lines: " n" context, "+n" added, "-m" removed (old line m). */
function hunk(newStart: number, newLines: number, ...rows: string[]): FileDiff['hunks'][number] {
  let oldLine = 1;
  const lines: DiffLine[] = rows.map((row) => {
    const n = Number(row.slice(1));
    if (row[0] === '+') return { kind: 'add', newLine: n, text: `new ${n}` };
    if (row[0] === '-') return { kind: 'del', oldLine: n, text: `old ${n}` };
    return { kind: 'context', oldLine: oldLine++, newLine: n, text: `line ${n}` };
  });
  return { oldStart: 1, oldLines: 0, newStart, newLines, lines };
}

function summary(diff: FileDiff) {
  const { marks, deletedAfter, removed } = lineChanges(diff);
  return {
    marks: Object.fromEntries(marks),
    deletedAfter: [...deletedAfter],
    removed: Object.fromEntries(removed),
  };
}

describe('lineChanges', () => {
  it.each([
    {
      name: 'added lines between context',
      hunks: [hunk(1, 4, ' 1', '+2', '+3', ' 4')],
      expected: { marks: { 2: 'add', 3: 'add' }, deletedAfter: [], removed: {} },
    },
    {
      name: 'removed lines replaced by more lines: all of them changed',
      hunks: [hunk(1, 4, ' 1', '-2', '+2', '+3', ' 4')],
      expected: { marks: { 2: 'mod', 3: 'mod' }, deletedAfter: [], removed: { 1: ['old 2'] } },
    },
    {
      name: 'lines only removed: a marker after the line before them',
      hunks: [hunk(4, 2, ' 4', '-5', '-6', ' 5')],
      expected: { marks: {}, deletedAfter: [4], removed: { 4: ['old 5', 'old 6'] } },
    },
    {
      name: 'the first lines removed: the marker sits above line 1',
      hunks: [hunk(1, 1, '-1', ' 1')],
      expected: { marks: {}, deletedAfter: [0], removed: { 0: ['old 1'] } },
    },
    {
      name: 'a hunk without context that only removes names the line before as its start',
      hunks: [hunk(7, 0, '-8')],
      expected: { marks: {}, deletedAfter: [7], removed: { 7: ['old 8'] } },
    },
    {
      name: 'an addition after a change in the next block is an addition',
      hunks: [hunk(1, 5, '-1', '+1', ' 2', '+3', ' 4'), hunk(20, 1, ' 20', '-21')],
      expected: {
        marks: { 1: 'mod', 3: 'add' },
        deletedAfter: [20],
        removed: { 0: ['old 1'], 20: ['old 21'] },
      },
    },
  ])('$name', ({ hunks, expected }) => {
    expect(summary({ hunks, binary: false })).toEqual(expected);
  });
});

describe('oldText, countText and groupByFolder', () => {
  it('gives a deleted file its old lines in order', () => {
    const diff: FileDiff = { hunks: [hunk(0, 0, '-1', '-2')], binary: false };
    expect(oldText(diff)).toEqual(['old 1', 'old 2']);
  });

  it.each([
    [{ added: 3, removed: 1 }, '+3 \u22121'],
    [{ added: 0, removed: 0, binary: true }, 'binary'],
    [{ added: null, removed: null }, ''],
  ])('counts %j as %j', (counts, text) => {
    expect(countText({ path: 'a', status: 'modified', ...counts })).toBe(text);
  });

  it('groups by folder, top level first, in code-unit order', () => {
    const file = (path: string) => ({ path, status: 'modified' as const, added: 1, removed: 0 });
    const groups = groupByFolder(
      ['src/b.py', 'Z.md', 'src/a.py', 'a.md', 'src/orm/x.py'].map(file),
    );
    expect(groups.map((g) => [g.folder, g.files.map((f) => f.path)])).toEqual([
      ['', ['Z.md', 'a.md']],
      ['src', ['src/a.py', 'src/b.py']],
      ['src/orm', ['src/orm/x.py']],
    ]);
  });
});
