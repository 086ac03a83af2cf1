import { describe, expect, it } from 'vitest';
import { globTest, hasCapital, matchLines, pathFilter, searchPattern } from './search-match';
import type { SearchRequest } from './search-types';

/** "line:column [ranges]" of every match of `request` in `text`. */
function found(text: string, request: SearchRequest): string[] {
  return matchLines('f.txt', text, searchPattern(request)).map(
    (m) => `${m.line}:${m.column} ${JSON.stringify(m.ranges)}`,
  );
}

describe('searchPattern and matchLines', () => {
  const text = 'def handle(req):\n    Handler = req\n    a.b = a+b  # handled\n';
  it.each<[string, SearchRequest, string[]]>([
    [
      'lower case ignores case (smart)',
      { query: 'handle' },
      ['1:5 [[4,10]]', '2:5 [[4,10]]', '3:18 [[17,23]]'],
    ],
    ['a capital makes case matter (smart)', { query: 'Handle' }, ['2:5 [[4,10]]']],
    [
      'case sensitive',
      { query: 'handle', caseSensitive: true },
      ['1:5 [[4,10]]', '3:18 [[17,23]]'],
    ],
    [
      'case insensitive with a capital',
      { query: 'HANDLE', caseSensitive: false },
      ['1:5 [[4,10]]', '2:5 [[4,10]]', '3:18 [[17,23]]'],
    ],
    ['whole word', { query: 'handle', wholeWord: true }, ['1:5 [[4,10]]']],
    ['literal text: no regex meaning', { query: 'a+b' }, ['3:11 [[10,13]]']],
    ['literal dot', { query: 'a.b' }, ['3:5 [[4,7]]']],
    [
      'regular expression, every match of a line',
      { query: 'a.b', regex: true },
      ['3:5 [[4,7],[10,13]]'],
    ],
    ['anchors are per line', { query: '^ +a', regex: true }, ['3:1 [[0,5]]']],
    [
      'an escape is not a capital',
      { query: '\\Whandle', regex: true },
      ['1:4 [[3,10]]', '2:4 [[3,10]]', '3:17 [[16,23]]'],
    ],
  ])('%s', (_name, request, expected) => {
    expect(found(text, request)).toEqual(expected);
  });

  it('takes every ASCII punctuation mark literally, alone and in a whole word', () => {
    const marks = '!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~';
    for (const mark of marks) {
      expect(found(`x ${mark}a${mark}\n`, { query: `${mark}a${mark}` }), mark).toEqual([
        '1:3 [[2,5]]',
      ]);
    }
    expect(found(`x ${marks}\n`, { query: marks })).toEqual(['1:3 [[2,34]]']);
    expect(found('re-run rerun\n', { query: 're-run', wholeWord: true })).toEqual(['1:1 [[0,6]]']);
  });

  it('counts columns in UTF-16 units and drops the line ending', () => {
    const [match] = matchLines('f', 'é😀 foo\r\n', searchPattern({ query: 'foo' }));
    expect(match).toEqual({ path: 'f', line: 1, column: 5, text: 'é😀 foo', ranges: [[4, 7]] });
  });

  it('finds whole words by Unicode letters, not ASCII ones', () => {
    expect(found('éfoo foo_ foo\n', { query: 'foo', wholeWord: true })).toEqual(['1:11 [[10,13]]']);
  });

  it('never reports a match over a line break, and ends on empty matches', () => {
    expect(found('a\nb\n', { query: 'a\\sb', regex: true })).toEqual([]);
    expect(found('ab\n\nb\n', { query: 'x*', regex: true })).toHaveLength(4);
  });

  it('cuts a very long line at 1000 units and keeps only ranges within it', () => {
    const long = 'x'.repeat(992) + '😀' + 'needle';
    const [match] = matchLines('f', `needle ${long}`, searchPattern({ query: 'needle' }));
    expect(match!.text).toHaveLength(999); // the pair at 999–1000 is not split
    expect(match!.ranges).toEqual([[0, 6]]);
  });

  it('throws the engine message for an invalid regular expression', () => {
    expect(() => searchPattern({ query: '(open', regex: true })).toThrow(SyntaxError);
    expect(() => searchPattern({ query: '(open' })).not.toThrow();
  });

  it('treats capitals as smart case only where written', () => {
    expect(hasCapital('\\W\\S', true)).toBe(false);
    expect(hasCapital('\\W\\S', false)).toBe(true);
    expect(hasCapital('Ünïcode', false)).toBe(true);
  });
});

describe('globs', () => {
  it.each<[string, string, boolean]>([
    ['*.py', 'src/app.py', true],
    ['*.py', 'src/app.pyc', false],
    ['src/*.py', 'src/app.py', true],
    ['src/*.py', 'src/deep/app.py', false],
    ['src/**', 'src/deep/app.py', true],
    ['**/tests/*.py', 'a/b/tests/t.py', true],
    ['**/tests/*.py', 'tests/t.py', true],
    ['*.{md,txt}', 'docs/a.txt', true],
    ['*.{md,txt}', 'docs/a.py', false],
    ['a?.py', 'ab.py', true],
    ['[!a]*.py', 'app.py', false],
    ['[!a]*.py', 'web.py', true],
    ['/app.py', 'app.py', true],
    ['/app.py', 'src/app.py', false],
    ['re-run,v2.py', 'src/re-run,v2.py', true],
    ['\\*.py', '*.py', true],
    ['\\*.py', 'a.py', false],
  ])('%s against %s: %s', (glob, path, expected) => {
    expect(globTest(glob)(path)).toBe(expected);
  });

  it('includes only matching files and never enters an excluded folder', () => {
    const filter = pathFilter({ query: 'x', include: ['*.py'], exclude: ['vendored'] });
    expect([filter.file('a.py'), filter.file('a.md'), filter.file('vendored')]).toEqual([
      true,
      false,
      false,
    ]);
    expect([filter.folder('src'), filter.folder('lib/vendored')]).toEqual([true, false]);
    expect([filter.file('lib/vendored/x.py'), filter.file('lib/x.py')]).toEqual([false, true]);
  });
});
