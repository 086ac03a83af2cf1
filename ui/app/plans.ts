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
    .filter((entry) => entry.isFile && entry.utf8 !== false && isPlanPath(entry.path))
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

/** The first of "plan/new-plan.md", "plan/new-plan-2.md", … that no file takes. */
export function freePlanPath(taken: ReadonlySet<string>): string {
  if (!taken.has(DEFAULT_PLAN_PATH)) return DEFAULT_PLAN_PATH;
  for (let n = 2; ; n++) {
    const path = `plan/new-plan-${n}.md`;
    if (!taken.has(path)) return path;
  }
}

/**
 * Why a new plan cannot have this path, or null when it can: new plans live in the project's
 * plan/ folder, end in ".md" and name no hidden, empty or parent segment.
 */
export function planPathProblem(path: string): string | null {
  const rule = 'A new plan is a .md file in plan/, for example plan/fix-login.md.';
  if (!path.startsWith('plan/') || !path.toLowerCase().endsWith('.md') || path.length <= 8) {
    return rule;
  }
  const segments = path.split('/');
  if (segments.some((s) => s === '' || s === '.' || s === '..' || s.startsWith('.'))) return rule;
  if (/[\u0000-\u001f\\]/.test(path)) return rule;
  return null;
}
