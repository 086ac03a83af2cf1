import { describe, expect, it } from 'vitest';
import type { TreeEntry } from '../app/tree';
import {
  buildFolderTree,
  FOLDER_ICON,
  fileIcon,
  filterFiles,
  normalizeFilter,
  pathPrefixes,
  sortedFiles,
  sortedFolders,
} from './file-tree-model';

function entry(path: string, isFile = true): TreeEntry {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
}

describe('buildFolderTree', () => {
  it('places folders from folder entries and from file paths, keeping empty folders', () => {
    const root = buildFolderTree([
      entry('empty', false),
      entry('src/routes/users.py'),
      entry('src', false),
      entry('app.py'),
    ]);
    expect([...root.dirs.keys()]).toEqual(['empty', 'src']);
    expect(root.files.map((f) => f.path)).toEqual(['app.py']);
    const src = root.dirs.get('src')!;
    expect(src.path).toBe('src');
    const routes = src.dirs.get('routes')!;
    expect(routes).toMatchObject({ name: 'routes', path: 'src/routes' });
    expect(routes.files.map((f) => f.name)).toEqual(['users.py']);
    expect(root.dirs.get('empty')!.dirs.size + root.dirs.get('empty')!.files.length).toBe(0);
  });

  it('orders folders and files by locale-aware name comparison', () => {
    const root = buildFolderTree(
      ['b.py', 'B2.py', 'a.py', 'Zeta/x', 'alpha/x'].map((p) => entry(p)),
    );
    expect(sortedFolders(root).map((d) => d.name)).toEqual(['alpha', 'Zeta']);
    expect(sortedFiles(root).map((f) => f.name)).toEqual(['a.py', 'b.py', 'B2.py']);
  });
});

describe('fileIcon', () => {
  // Which glyph a language gets is the stylesheet's business; what matters is how names map.
  const DEFAULT = fileIcon('notes.unknown-extension');

  it('gives each supported language its own icon and everything else one default', () => {
    const languages = ['a.py', 'a.php', 'a.rb', 'a.ts', 'a.js', 'a.json', 'a.md', 'a.twig'];
    const icons = languages.map(fileIcon);
    expect(new Set(icons).size).toBe(languages.length);
    expect(icons).not.toContain(DEFAULT);
    expect(icons).not.toContain(FOLDER_ICON);
  });

  it.each([
    ['run.mjs', 'run.js'],
    ['ci.yaml', 'ci.yml'],
    ['a.scss', 'a.css'],
    ['USERS.PY', 'users.py'],
    ['ci.YAML', 'ci.yml'],
    ['a.test.py', 'a.py'],
    ['sh', 'build.sh'],
  ])('%s has the icon of %s', (name, like) => {
    expect(fileIcon(name)).toBe(fileIcon(like));
    expect(fileIcon(name)).not.toBe(DEFAULT);
  });

  it.each([
    'notes.txt',
    'Makefile',
    'archive.tar.gz',
    'py.txt',
    '.py.bak',
    'constructor',
    'toString.__proto__',
  ])('%s has the default icon', (name) => {
    expect(fileIcon(name)).toBe(DEFAULT);
  });
});

describe('filterFiles', () => {
  const tree = [
    entry('src', false),
    entry('src/routes', false),
    entry('src/routes/users.py'),
    entry('b.py'),
    entry('A.py'),
    entry('routes.md'),
  ];

  it('matches files only, case-insensitively, in code-unit path order', () => {
    const hits = filterFiles(tree, normalizeFilter('  ROUTES '));
    expect(hits.map((e) => e.path)).toEqual(['routes.md', 'src/routes/users.py']);
    expect(filterFiles(tree, '.py').map((e) => e.path)).toEqual([
      'A.py',
      'b.py',
      'src/routes/users.py',
    ]);
  });

  it('keeps the first 2000 matches in path order', () => {
    const many = Array.from({ length: 2500 }, (_, i) =>
      entry(`f/${String(2499 - i).padStart(4, '0')}.py`),
    );
    const hits = filterFiles(many, 'f/');
    expect(hits).toHaveLength(2000);
    expect(hits[0]!.path).toBe('f/0000.py');
    expect(hits[1999]!.path).toBe('f/1999.py');
  });
});

it('pathPrefixes opens outermost first', () => {
  expect(pathPrefixes('src/routes')).toEqual(['src', 'src/routes']);
  expect(pathPrefixes('migrations')).toEqual(['migrations']);
});
