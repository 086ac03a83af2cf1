// Plan documents: which project files count as plans, the new-plan draft and
// the tree entry a freshly saved plan adds.
import { compareCodeUnits, treeEntryFor, type TreeEntry } from './tree';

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
    .sort((a, b) => compareCodeUnits(a.path, b.path));
}

/** The draft text of a new plan: its title is the file name without one ".md". */
export function newPlanTemplate(path: string): string {
  const name = path.split('/').pop() ?? '';
  const title = name.endsWith('.md') ? name.slice(0, -'.md'.length) : name;
  return `# ${title}\n\n## Goal\n\n## Steps\n\n1. \n`;
}

/** The tree with an entry for a saved plan appended, or the same tree when it lists the path already. */
export function withSavedPlan(tree: TreeEntry[], path: string): TreeEntry[] {
  if (tree.some((entry) => entry.path === path)) return tree;
  return [...tree, treeEntryFor(path, true)];
}
