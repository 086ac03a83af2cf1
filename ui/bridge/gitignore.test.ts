import { describe, expect, it } from 'vitest';
import { IgnoreRules } from './gitignore';

describe('IgnoreRules', () => {
  const root = [
    '# build output',
    'out/',
    '*.log',
    '!keep.log',
    '/top.txt',
    'docs/*.html',
    '**/cache/**',
    'spaced.txt   ',
    'escaped\\ ',
    '\\#hash.txt',
    '\\!bang.txt',
    '*.{a,b}',
    '',
  ].join('\r\n');
  const rules = new IgnoreRules().with('', root).with('src', 'local.py\n!/out/\n/gen/*.py\n');

  it.each<[string, boolean, boolean]>([
    ['out', true, true],
    ['a/b/out', true, true],
    ['out', false, false], // a file named like an ignored folder stays
    ['debug.log', false, true],
    ['deep/debug.log', false, true],
    ['deep/keep.log', false, false],
    ['top.txt', false, true],
    ['sub/top.txt', false, false],
    ['docs/page.html', false, true],
    ['docs/deep/page.html', false, false],
    ['x/cache/y.txt', false, true],
    ['spaced.txt', false, true],
    ['escaped ', false, true],
    ['escaped', false, false],
    ['#hash.txt', false, true],
    ['!bang.txt', false, true],
    ['f.{a,b}', false, false], // braces are alternatives, as ripgrep reads them
    ['f.a', false, true],
    ['src/local.py', false, true],
    ['local.py', false, false], // src/.gitignore applies below src only
    ['src/out', true, false], // the deeper file brings it back
    ['src/gen/x.py', false, true],
    ['src/a/gen/x.py', false, false],
    ['src/app.py', false, false],
  ])('%s (folder: %s) ignored: %s', (path, folder, expected) => {
    expect(rules.ignores(path, folder)).toBe(expected);
  });

  it('ignores nothing without rules or with only comments and blanks', () => {
    expect(new IgnoreRules().ignores('a.log', false)).toBe(false);
    expect(new IgnoreRules().with('', '# x\n\n   \n').ignores('x', false)).toBe(false);
  });
});
