// Stack detection: decides which of the five Quarn stacks a scanned project is
// built on, from its tree entries and the texts of its root manifests alone.
// Everything here is pure; nothing reads files or keeps state.

import type { TreeEntry } from '../bridge/bridge';

export type LayoutKind = 'routes' | 'orm' | 'templates' | 'migrations';

export interface LayoutRoot {
  kind: LayoutKind;
  path: string;
}

/** What the rules of a stack can ask about a project. */
export interface StackProbe {
  has(path: string): boolean;
  dir(path: string): boolean;
  anyNamed(pattern: RegExp): boolean;
  fileContains(file: string, needle: string): boolean;
}

export type StackRule = (probe: StackProbe) => boolean;

export interface StackDefinition {
  id: string;
  label: string;
  language: string;
  strong: readonly string[];
  marker: StackRule;
  dep: StackRule;
  layout: Readonly<Record<LayoutKind, string | null>>;
  ext: readonly string[];
}

export interface StackCandidate {
  stack: StackDefinition;
  score: number;
  evidence: string[];
}

export interface StackDetection {
  stack: StackDefinition | null;
  confidence: number;
  evidence: string[];
  candidates: StackCandidate[];
}

export interface ProjectDescriptor {
  label: string;
  stack: string | null;
  stackLabel: string;
  language: string;
  confidence: number;
  evidence: string[];
  layoutRoots: LayoutRoot[];
}

export const MANIFEST_FILES: readonly string[] = [
  'requirements.txt',
  'pyproject.toml',
  'composer.json',
  'Gemfile',
  'package.json',
];

/** A route handler file such as src/routes/users/get.ts (needs a folder before it). */
const ROUTE_FILE = /\/(get|post|put|delete|patch)\.(ts|js)$/;

const BACKEND_LAYOUT = {
  routes: 'src/routes',
  orm: 'src/orm',
  templates: 'src/templates',
  migrations: 'migrations',
} as const;

// Table order is the tie-break of the ranking: do not reorder.
export const STACKS: readonly StackDefinition[] = [
  {
    id: 'python',
    label: 'quarn-python',
    language: 'python',
    strong: ['app.py', 'requirements.txt', 'pyproject.toml'],
    marker: (p) => p.has('app.py') && (p.dir('src/routes') || p.dir('src/orm')),
    dep: (p) =>
      p.fileContains('requirements.txt', 'quarn') || p.fileContains('pyproject.toml', 'quarn'),
    layout: BACKEND_LAYOUT,
    ext: ['.py'],
  },
  {
    id: 'php',
    label: 'quarn-php',
    language: 'php',
    strong: ['index.php', 'composer.json', 'Quarn'],
    marker: (p) => p.has('index.php') && (p.dir('src/routes') || p.dir('Quarn')),
    dep: (p) =>
      p.fileContains('composer.json', 'quarnstack/quarnphp') ||
      p.fileContains('composer.json', 'quarn'),
    layout: BACKEND_LAYOUT,
    ext: ['.php'],
  },
  {
    id: 'ruby',
    label: 'quarn-ruby',
    language: 'ruby',
    strong: ['app.rb', 'Gemfile', 'config.ru'],
    marker: (p) =>
      (p.has('app.rb') || p.has('config.ru')) && (p.dir('src/routes') || p.dir('src/orm')),
    dep: (p) => p.fileContains('Gemfile', 'quarn'),
    layout: BACKEND_LAYOUT,
    ext: ['.rb'],
  },
  {
    id: 'nodejs',
    label: 'quarn-nodejs',
    language: 'nodejs',
    strong: ['app.ts', 'app.js', 'tsconfig.json'],
    marker: (p) =>
      p.dir('src/routes') &&
      (p.fileContains('package.json', 'quarnnodejs') ||
        p.fileContains('package.json', 'quarn-nodejs') ||
        p.anyNamed(ROUTE_FILE)),
    dep: (p) =>
      p.fileContains('package.json', 'quarnnodejs') || p.fileContains('package.json', '@quarn'),
    layout: { ...BACKEND_LAYOUT, orm: 'src/models' },
    ext: ['.ts', '.js', '.mjs'],
  },
  {
    id: 'js',
    label: 'quarn-js (frontend)',
    language: 'js',
    strong: ['package.json'],
    // The probe sees no source text beyond the manifests, so an import of the
    // library cannot be looked for; the manifest is the whole marker.
    marker: (p) => p.fileContains('package.json', 'quarnjs'),
    dep: (p) => p.fileContains('package.json', 'quarnjs'),
    layout: { routes: 'src', orm: null, templates: 'src', migrations: null },
    ext: ['.js', '.ts', '.mjs'],
  },
];

const LAYOUT_KINDS: readonly LayoutKind[] = ['routes', 'orm', 'templates', 'migrations'];

function folderPaths(entries: readonly TreeEntry[]): Set<string> {
  return new Set(entries.filter((e) => !e.isFile).map((e) => e.path));
}

export function makeProbe(
  entries: readonly TreeEntry[],
  manifests: Readonly<Record<string, string>>,
): StackProbe {
  const paths = new Set(entries.map((e) => e.path));
  const dirs = folderPaths(entries);
  return {
    has: (path) => paths.has(path),
    dir: (path) => dirs.has(path),
    anyNamed: (pattern) => entries.some((e) => pattern.test(e.path)),
    fileContains: (file, needle) => {
      const text = Object.prototype.hasOwnProperty.call(manifests, file) ? manifests[file] : '';
      return text.toLowerCase().includes(needle.toLowerCase());
    },
  };
}

function scoreStack(stack: StackDefinition, probe: StackProbe): StackCandidate {
  let score = 0;
  const evidence: string[] = [];
  if (stack.marker(probe)) {
    score += 3;
    evidence.push('layout marker matched');
  }
  if (stack.dep(probe)) {
    score += 3;
    evidence.push('quarn dependency declared');
  }
  for (const name of stack.strong) {
    if (probe.has(name) || probe.dir(name)) {
      score += 1;
      evidence.push(`found ${name}`);
    }
  }
  return { stack, score, evidence };
}

export function detectStack(
  entries: readonly TreeEntry[],
  manifests: Readonly<Record<string, string>> = {},
): StackDetection {
  const probe = makeProbe(entries, manifests);
  // Array.prototype.sort is stable, so equal scores keep table order.
  const candidates = STACKS.map((s) => scoreStack(s, probe)).sort((a, b) => b.score - a.score);
  const [top, second] = candidates;
  if (top.score < 3) return { stack: null, confidence: 0, evidence: [], candidates };
  const margin = top.score - second.score;
  const confidence = Math.min(1, (top.score + margin) / 10);
  return { stack: top.stack, confidence, evidence: top.evidence, candidates };
}

export function layoutRootsFor(
  stack: StackDefinition | null | undefined,
  entries: readonly TreeEntry[],
): LayoutRoot[] {
  if (!stack) return [];
  const dirs = folderPaths(entries);
  const roots: LayoutRoot[] = [];
  for (const kind of LAYOUT_KINDS) {
    const path = stack.layout[kind];
    if (path !== null && dirs.has(path)) roots.push({ kind, path });
  }
  return roots;
}

const LANGUAGE_BY_EXTENSION: Readonly<Record<string, string>> = {
  '.py': 'python',
  '.php': 'php',
  '.rb': 'ruby',
  '.ts': 'typescript',
  '.js': 'javascript',
  '.mjs': 'javascript',
  '.json': 'json',
  '.md': 'markdown',
  '.html': 'html',
  '.twig': 'twig',
  '.css': 'css',
  '.scss': 'scss',
  '.yml': 'yaml',
  '.yaml': 'yaml',
  '.sql': 'sql',
  '.sh': 'bash',
};

export function languageForPath(path: string, projectLanguage?: string | null): string {
  // With no "." at all the whole path counts as the extension: a file named sh is bash.
  const ext = '.' + path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  if (Object.prototype.hasOwnProperty.call(LANGUAGE_BY_EXTENSION, ext)) {
    return LANGUAGE_BY_EXTENSION[ext];
  }
  return projectLanguage || 'text';
}
