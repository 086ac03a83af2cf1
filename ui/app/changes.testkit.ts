// A repository as store and view tests see it through the fake bridge: a modified file with one
// changed line and a deleted file, against HEAD or a base with its own fork point.
import type { FileDiff, ProjectRoot, RepoStatus } from '../bridge/bridge';
import type { BaseMemory } from './project-changes';
import type { StoreBridge } from './store';
import { fakeBridge } from './store.fake-bridge';

export const HEAD = 'a'.repeat(40);
export const FORK = 'b'.repeat(40);

export function repoStatus(base = 'HEAD', files: RepoStatus['files'] = []): RepoStatus {
  return {
    repo: true,
    head: { branch: 'feature/login', commit: HEAD },
    base: { ref: base, commit: base === 'HEAD' ? HEAD : FORK },
    files,
    refs: ['feature/login', 'main', 'v1.0'],
  };
}

export const CHANGED: RepoStatus['files'] = [
  { path: 'app.py', status: 'modified', added: 1, removed: 1 },
  { path: 'old.py', status: 'deleted', added: 0, removed: 2 },
];

export const DIFFS: Record<string, FileDiff> = {
  'app.py': {
    binary: false,
    hunks: [
      {
        oldStart: 1,
        oldLines: 2,
        newStart: 1,
        newLines: 2,
        lines: [
          { kind: 'context', oldLine: 1, newLine: 1, text: 'import x' },
          { kind: 'del', oldLine: 2, text: 'app = Old()' },
          { kind: 'add', newLine: 2, text: 'app = App()' },
        ],
      },
    ],
  },
  'old.py': {
    binary: false,
    hunks: [
      {
        oldStart: 1,
        oldLines: 2,
        newStart: 0,
        newLines: 0,
        lines: [
          { kind: 'del', oldLine: 1, text: 'def gone():' },
          { kind: 'del', oldLine: 2, text: '    pass' },
        ],
      },
    ],
  },
};

export function memory(): BaseMemory & { saved: Map<string, string> } {
  const saved = new Map<string, string>();
  return { saved, get: (p) => saved.get(p) ?? null, set: (p, b) => void saved.set(p, b) };
}

export function repoBridge(overrides: Partial<StoreBridge> = {}) {
  return fakeBridge(
    { root: '/work/shop', files: { 'app.py': 'import x\napp = App()\n' } },
    {
      gitStatus: async (_root: ProjectRoot, base: string) => repoStatus(base, CHANGED),
      gitDiff: async (_root: ProjectRoot, path: string) =>
        DIFFS[path] ?? { hunks: [], binary: false },
      ...overrides,
    },
  );
}
