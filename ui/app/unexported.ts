// Comments live only in memory, so closing the window loses every change no export has written,
// and a plan draft every change not saved. This module counts those changes and asks before the
// page goes away (or another project takes its place) while there are any.
//
// Comments are never changed in place (a change replaces the record, keeping its id), so
// comparing records by identity against the list captured at the last successful export tells
// added, changed, grounded and removed comments apart from untouched ones.
import type { ReviewComment } from './review-types';

/**
 * How many comments differ from the last successful export: added or replaced since (a record
 * that is not the exported one for its id) plus removed since. `exported` is null before any
 * export, when every comment counts.
 */
export function unexportedCount(
  comments: readonly ReviewComment[],
  exported: readonly ReviewComment[] | null,
): number {
  const before = new Map((exported ?? []).map((c) => [c.id, c]));
  let count = 0;
  for (const comment of comments) {
    if (before.get(comment.id) !== comment) count += 1;
    before.delete(comment.id);
  }
  return count + before.size;
}

/** What leaving the project now would lose: unexported comments and an unsaved plan. */
export interface PendingWork {
  comments: number;
  /** The path of a plan with unsaved changes, or null. */
  unsavedPlan: string | null;
}

export function hasPendingWork(work: PendingWork): boolean {
  return work.comments > 0 || work.unsavedPlan !== null;
}

/** The close guard's words, also used before another project replaces this one. */
export function leaveWarning(work: number | PendingWork): string {
  const { comments, unsavedPlan } =
    typeof work === 'number' ? { comments: work, unsavedPlan: null } : work;
  const parts: string[] = [];
  if (comments === 1) parts.push('1 review comment has not been exported and would be lost.');
  else if (comments > 1)
    parts.push(`${comments} review comments have not been exported and would be lost.`);
  if (unsavedPlan !== null)
    parts.push(`The plan ${unsavedPlan} has unsaved changes that would be lost.`);
  return parts.join(' ');
}

/**
 * Registers a `beforeunload` handler on `target` that asks for confirmation while `count()`
 * finds work that would be lost. Browsers show their own wording; the desktop host shows the warning text.
 * Returns a function that removes the handler.
 */
export function guardUnload(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  count: () => number | PendingWork,
): () => void {
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    const counted = count();
    const pending: PendingWork =
      typeof counted === 'number' ? { comments: counted, unsavedPlan: null } : counted;
    if (!hasPendingWork(pending)) return; // Nothing to lose: close at once.
    event.preventDefault();
    // Older engines take the prompt from returnValue.
    event.returnValue = leaveWarning(pending);
  };
  target.addEventListener('beforeunload', onBeforeUnload);
  return () => target.removeEventListener('beforeunload', onBeforeUnload);
}
