import { describe, expect, it } from 'vitest';
import { fuzzyMatch, fuzzyRank } from './fuzzy-match';

/** The path with its matched characters in brackets. */
function marked(query: string, path: string): string | null {
  const match = fuzzyMatch(query, path);
  if (!match) return null;
  const at = new Set(match.positions);
  return [...path].map((ch, i) => (at.has(i) ? `[${ch}]` : ch)).join('');
}

describe('fuzzyMatch', () => {
  it.each([
    ['usr', 'src/orm/user.py', 'src/orm/[u][s]e[r].py'],
    ['USER', 'src/orm/user.py', 'src/orm/[u][s][e][r].py'],
    ['sou', 'src/orm/user.py', '[s]rc/[o]rm/[u]ser.py'],
    ['rt', 'app/routes.py', 'app/[r]ou[t]es.py'],
    ['ac', 'src/AppController.php', 'src/[A]pp[C]ontroller.php'],
    ['u p', 'user.py', '[u]ser.[p]y'],
    ['xyz', 'src/orm/user.py', null],
    ['resu', 'user.py', null], // order matters
    ['', 'a.py', 'a.py'],
  ])('%s in %s marks %s', (query, path, expected) => {
    expect(marked(query, path)).toBe(expected);
  });
});

describe('fuzzyRank', () => {
  const paths = [
    'docs/user-guide.md',
    'src/orm/user.py',
    'tests/test_user_model.py',
    'src/utils/serializer.py',
    'user.py',
    'README.md',
  ];
  it.each([
    [
      'user',
      [
        'user.py',
        'src/orm/user.py',
        'docs/user-guide.md',
        'tests/test_user_model.py',
        'src/utils/serializer.py',
      ],
    ],
    [
      'usepy',
      ['user.py', 'src/orm/user.py', 'tests/test_user_model.py', 'src/utils/serializer.py'],
    ],
    ['readme', ['README.md']],
    ['zzz', []],
  ])('ranks %s: %j', (query, expected) => {
    expect(fuzzyRank(query, paths, 10).map((m) => m.path)).toEqual(expected);
  });

  it('keeps at most the limit', () => {
    expect(fuzzyRank('', paths, 2).map((m) => m.path)).toEqual(['user.py', 'README.md']);
  });
});
