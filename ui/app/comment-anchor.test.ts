import { describe, expect, it } from 'vitest';
import { anchorOf, relocateFileComments, relocatedComment } from './comment-anchor';
import type { LineRange, ReviewComment } from './review-types';

function comment(start: number, end: number, snippet: string, marks: Partial<ReviewComment> = {}) {
  const c: ReviewComment = {
    id: 'c1-rld',
    file: 'app.py',
    language: 'python',
    range: { start, end },
    snippet,
    severity: 'should',
    body: 'b',
    tags: [],
    ragContext: [],
    createdAt: null,
  };
  return { ...c, ...marks };
}

const FILE = ['import os', 'def f():', '    return 1', '', 'def g():', '    return 2'];

describe('anchorOf', () => {
  const cases: [string, ReviewComment, string[], ReturnType<typeof anchorOf>][] = [
    [
      'lines still at the range',
      comment(2, 3, 'def f():\n    return 1'),
      FILE,
      { kind: 'unchanged' },
    ],
    [
      'lines pushed down by two inserted above',
      comment(2, 3, 'def f():\n    return 1'),
      ['# a', '# b', ...FILE],
      { kind: 'moved', range: { start: 4, end: 5 } },
    ],
    [
      'one line moved up',
      comment(5, 5, 'def g():'),
      FILE.filter((line) => line !== ''),
      { kind: 'moved', range: { start: 4, end: 4 } },
    ],
    [
      'lines replaced',
      comment(2, 3, 'def f():\n    return 1'),
      ['import os', 'def f():', '    return 42'],
      { kind: 'outdated' },
    ],
    [
      'lines now in two places, neither at the range',
      comment(1, 1, 'x = 1'),
      ['y', 'x = 1', 'x = 1'],
      { kind: 'outdated' },
    ],
    [
      'lines in two places, one of them the range',
      comment(2, 2, 'x = 1'),
      ['y', 'x = 1', 'x = 1'],
      { kind: 'unchanged' },
    ],
    ['a range past the new end', comment(9, 9, 'gone'), FILE, { kind: 'outdated' }],
    ['an empty file', comment(1, 1, 'import os'), [''], { kind: 'outdated' }],
    [
      'a comment on an empty line that is still empty',
      comment(4, 4, ''),
      FILE,
      { kind: 'unchanged' },
    ],
    [
      'lines with CR LF ends quoted, found by their text',
      comment(1, 2, 'import os\r\ndef f():'),
      ['', ...FILE],
      { kind: 'moved', range: { start: 2, end: 3 } },
    ],
  ];
  it.each(cases)('%s', (_what, c, lines, expected) => {
    expect(anchorOf(c.range, c.snippet, lines)).toEqual(expected);
  });
});

describe('relocatedComment', () => {
  const f = comment(2, 3, 'def f():\n    return 1');
  const range = (start: number, end: number): LineRange => ({ start, end });

  it('hands back the very record when nothing changed, so it still counts as exported', () => {
    expect(relocatedComment(f, FILE)).toBe(f);
  });

  it('moves the range, remembering where the comment was made through later moves', () => {
    const once = relocatedComment(f, ['#', ...FILE]);
    expect([once.range, once.movedFrom, once.outdated]).toEqual([
      range(3, 4),
      range(2, 3),
      undefined,
    ]);
    const twice = relocatedComment(once, ['#', '#', ...FILE]);
    expect([twice.range, twice.movedFrom]).toEqual([range(4, 5), range(2, 3)]);
    // Back where it was made: nothing to say any more.
    const back = relocatedComment(twice, FILE);
    expect([back.range, 'movedFrom' in back]).toEqual([range(2, 3), false]);
  });

  it('marks it outdated with its range kept, and brings it back when its lines return', () => {
    const gone = relocatedComment(f, ['import os']);
    expect([gone.range, gone.outdated, 'movedFrom' in gone]).toEqual([range(2, 3), true, false]);
    expect(relocatedComment(gone, ['import os'])).toBe(gone);
    const restored = relocatedComment(gone, FILE);
    expect([restored.range, 'outdated' in restored]).toEqual([range(2, 3), false]);
    const elsewhere = relocatedComment(gone, ['', '', ...FILE]);
    expect([elsewhere.range, elsewhere.movedFrom, 'outdated' in elsewhere]).toEqual([
      range(4, 5),
      range(2, 3),
      false,
    ]);
  });
});

describe('relocateFileComments', () => {
  it('changes only the comments of that file, counting moved and outdated ones', () => {
    const moved = comment(2, 2, 'def f():', { id: 'c1' });
    const gone = comment(3, 3, '    return 1', { id: 'c2' });
    const kept = comment(1, 1, 'import os', { id: 'c3' });
    const other = comment(2, 2, 'def f():', { id: 'c4', file: 'other.py' });
    const result = relocateFileComments([moved, gone, kept, other], 'app.py', [
      'import os',
      '',
      'def f():',
      '    return 2',
    ]);
    expect(result.changed.map((c) => [c.id, c.range.start, c.outdated])).toEqual([
      ['c1', 3, undefined],
      ['c2', 3, true],
    ]);
    expect([result.moved, result.outdated]).toEqual([1, 1]);
  });

  it('outdates every comment of a file that is gone, once', () => {
    const a = comment(1, 1, 'import os', { id: 'c1' });
    const b = comment(2, 2, 'def f():', { id: 'c2', outdated: true });
    const result = relocateFileComments([a, b], 'app.py', null);
    expect(result.changed.map((c) => [c.id, c.outdated])).toEqual([['c1', true]]);
    expect(result.outdated).toBe(1);
  });
});
