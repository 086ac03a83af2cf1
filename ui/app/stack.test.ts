import { describe, expect, it } from 'vitest';
import type { TreeEntry } from '../bridge/bridge';
import { detectStack, languageForPath, layoutRootsFor, makeProbe, STACKS } from './stack';

/** Entries from paths; a trailing "/" marks a folder. */
function tree(...paths: string[]): TreeEntry[] {
  return paths.map((p) => {
    const isFile = !p.endsWith('/');
    const path = isFile ? p : p.slice(0, -1);
    const cut = path.lastIndexOf('/');
    return { path, name: path.slice(cut + 1), dir: cut < 0 ? '' : path.slice(0, cut), isFile };
  });
}

const scores = (d: ReturnType<typeof detectStack>) =>
  Object.fromEntries(d.candidates.map((c) => [c.stack.id, c.score]));

describe('detectStack', () => {
  const cases: {
    name: string;
    entries: TreeEntry[];
    manifests?: Record<string, string>;
    stack: string | null;
    confidence: number;
    evidence?: string[];
    scores?: Record<string, number>;
  }[] = [
    {
      name: 'python with marker, dependency in any case and two strong names scores 8',
      entries: tree('app.py', 'requirements.txt', 'src/', 'src/routes/'),
      manifests: { 'requirements.txt': 'flask\nQuArN==2.1\n' },
      stack: 'python',
      confidence: 1,
      evidence: [
        'layout marker matched',
        'quarn dependency declared',
        'found app.py',
        'found requirements.txt',
      ],
      scores: { python: 8, php: 0, ruby: 0, nodejs: 0, js: 0 },
    },
    {
      name: 'python and ruby tie at 4: table order wins, margin 0',
      entries: tree('app.py', 'app.rb', 'src/', 'src/routes/'),
      stack: 'python',
      confidence: 0.4,
      evidence: ['layout marker matched', 'found app.py'],
      scores: { python: 4, ruby: 4 },
    },
    {
      name: 'front-end package.json naming quarnjs scores 7',
      entries: tree('package.json', 'src/', 'src/main.ts'),
      manifests: { 'package.json': '{"dependencies":{"QuarnJS":"^1"}}' },
      stack: 'js',
      confidence: 1,
      evidence: ['layout marker matched', 'quarn dependency declared', 'found package.json'],
      scores: { js: 7, nodejs: 0 },
    },
    {
      name: 'nodejs by marker only (quarn-nodejs is no dependency needle)',
      entries: tree('package.json', 'src/', 'src/routes/'),
      manifests: { 'package.json': '{"dependencies":{"quarn-nodejs":"1"}}' },
      stack: 'nodejs',
      confidence: 0.5,
      evidence: ['layout marker matched'],
      scores: { nodejs: 3, js: 1 },
    },
    {
      name: 'nodejs marker through a route handler file, package.json silent',
      entries: tree('src/', 'src/routes/', 'src/routes/users/', 'src/routes/users/get.ts'),
      stack: 'nodejs',
      confidence: 0.6,
      scores: { nodejs: 3 },
    },
    {
      name: 'route pattern is case-sensitive and needs a folder before the handler',
      entries: tree('src/', 'src/routes/', 'src/routes/GET.ts', 'get.ts', 'src/routes/get.tsx'),
      stack: null,
      confidence: 0,
      scores: { nodejs: 0 },
    },
    {
      name: 'best score 2 is no stack',
      entries: tree('requirements.txt', 'pyproject.toml'),
      manifests: { 'requirements.txt': 'django', 'pyproject.toml': '[project]' },
      stack: null,
      confidence: 0,
      evidence: [],
      scores: { python: 2 },
    },
    {
      name: 'exactly 3 qualifies',
      entries: tree('Gemfile', 'app.rb', 'config.ru'),
      stack: 'ruby',
      confidence: 0.6,
      evidence: ['found app.rb', 'found Gemfile', 'found config.ru'],
    },
    {
      name: 'strong names and manifests count at the root only',
      entries: tree('sub/', 'sub/requirements.txt', 'src/', 'src/app.py', 'src/routes/'),
      manifests: {},
      stack: null,
      confidence: 0,
      scores: { python: 0 },
    },
    {
      name: 'php: the Quarn folder is both strong name and marker folder',
      entries: tree('index.php', 'Quarn/', 'composer.json'),
      manifests: { 'composer.json': '{"require":{"quarnstack/quarnphp":"^3"}}' },
      stack: 'php',
      confidence: 1,
      scores: { php: 9 },
    },
    { name: 'an empty tree', entries: [], stack: null, confidence: 0, evidence: [] },
  ];

  it.each(cases)('$name', (c) => {
    const d = detectStack(c.entries, c.manifests);
    expect(d.stack?.id ?? null).toBe(c.stack);
    expect(d.confidence).toBe(c.confidence);
    if (c.evidence) expect(d.evidence).toEqual(c.evidence);
    if (c.scores) expect(scores(d)).toMatchObject(c.scores);
    expect(d.candidates).toHaveLength(5);
  });

  it('ranks every candidate by score, keeping table order on ties', () => {
    const d = detectStack(tree('app.rb', 'tsconfig.json', 'index.php'));
    expect(d.candidates.map((c) => c.stack.id)).toEqual(['php', 'ruby', 'nodejs', 'python', 'js']);
  });
});

describe('probe', () => {
  it('matches manifests case-insensitively on both sides and treats a missing one as empty', () => {
    const probe = makeProbe(tree('Gemfile'), { Gemfile: "gem 'Quarn-Ruby'" });
    expect(probe.fileContains('Gemfile', 'QUARN-ruby')).toBe(true);
    expect(probe.fileContains('package.json', '')).toBe(true);
    expect(probe.fileContains('package.json', 'quarn')).toBe(false);
  });

  it('dir asks for a folder, has for any entry', () => {
    const probe = makeProbe(tree('Quarn', 'src/'), {});
    expect([probe.has('Quarn'), probe.dir('Quarn'), probe.dir('src')]).toEqual([true, false, true]);
  });
});

describe('layoutRootsFor', () => {
  const js = STACKS.find((s) => s.id === 'js')!;
  const node = STACKS.find((s) => s.id === 'nodejs')!;

  it('gives the front-end "src" folder twice, once per kind', () => {
    expect(layoutRootsFor(js, tree('src/'))).toEqual([
      { kind: 'routes', path: 'src' },
      { kind: 'templates', path: 'src' },
    ]);
  });

  it('lists existing folders in kind order and ignores files of the same name', () => {
    const entries = tree('migrations/', 'src/', 'src/models/', 'src/routes', 'src/orm/');
    expect(layoutRootsFor(node, entries)).toEqual([
      { kind: 'orm', path: 'src/models' },
      { kind: 'migrations', path: 'migrations' },
    ]);
  });

  it("is empty without a stack or without the stack's folders", () => {
    expect(layoutRootsFor(null, tree('src/'))).toEqual([]);
    expect(layoutRootsFor(js, tree('package.json', 'src'))).toEqual([]);
  });
});

describe('languageForPath', () => {
  it.each([
    ['app/main.PY', null, 'python'],
    ['lib/x.mjs', null, 'javascript'],
    ['conf/a.yaml', 'php', 'yaml'],
    ['sh', null, 'bash'],
    ['bin/sh', null, 'text'],
    ['dist/pkg.tar.gz', null, 'text'],
    ['dist/pkg.tar.gz', 'ruby', 'ruby'],
    ['.env', null, 'text'],
    ['Dockerfile', 'python', 'python'],
    ['README', undefined, 'text'],
    ['v1.2/notes', 'js', 'js'],
  ])('%s with project language %s is %s', (path, fallback, language) => {
    expect(languageForPath(path, fallback)).toBe(language);
  });
});
