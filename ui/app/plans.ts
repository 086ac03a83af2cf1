// Plan documents: which project files count as plans, the new-plan draft and
// the tree entry a freshly saved plan adds.
import type { TreeEntry } from '../bridge/bridge';

export const DEFAULT_PLAN_PATH = 'plan/new-plan.md';

const PLAN_FOLDERS = new Set(['plan', 'plans']);
const PLAN_NAMES = new Set(['plan.md', 'roadmap.md', 'todo.md']);
const REVIEW_FOLDER_PREFIX = '.quarn/review/';

/** True when a file path names a plan document (the caller checks it is a file). */
export function isPlanPath(path: string): boolean {
  const lower = path.toLowerCase();
  if (!lower.endsWith('.md')) return false;
  const segments = lower.split('/');
  const name = segments[segments.length - 1] ?? '';
  return (
    segments.some((segment) => PLAN_FOLDERS.has(segment)) ||
    PLAN_NAMES.has(name) ||
    path.startsWith(REVIEW_FOLDER_PREFIX)
  );
}

/** The plan documents of a tree, ordered by path in UTF-16 code-unit order. */
export function planFilesOf(tree: readonly TreeEntry[]): TreeEntry[] {
  return tree
    .filter((entry) => entry.isFile && isPlanPath(entry.path))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

/** The draft text of a new plan: its title is the file name without one ".md". */
export function newPlanTemplate(path: string): string {
  const name = path.split('/').pop() ?? '';
  const title = name.endsWith('.md') ? name.slice(0, -'.md'.length) : name;
  return `# ${title}\n\n## Goal\n\n## Steps\n\n1. \n`;
}

/** The file entry for a relative path, as a scan would list it. */
export function fileEntryFor(path: string): TreeEntry {
  const segments = path.split('/');
  const name = segments.pop() ?? '';
  return { path, name, dir: segments.join('/'), isFile: true };
}

/** The tree with an entry for a saved plan appended, or the same tree when it lists the path already. */
export function withSavedPlan(tree: TreeEntry[], path: string): TreeEntry[] {
  if (tree.some((entry) => entry.path === path)) return tree;
  return [...tree, fileEntryFor(path)];
}
