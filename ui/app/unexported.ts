// Comments live only in memory, so closing the window loses every change no export has written.
// This module counts those changes and asks before the page goes away while there are any.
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

export function leaveWarning(count: number): string {
  return count === 1
    ? '1 review comment has not been exported and would be lost.'
    : `${count} review comments have not been exported and would be lost.`;
}

/**
 * Registers a `beforeunload` handler on `target` that asks for confirmation while `count()` is
 * above zero. Browsers show their own wording; the desktop host shows the warning text.
 * Returns a function that removes the handler.
 */
export function guardUnload(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  count: () => number,
): () => void {
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    const pending = count();
    if (pending === 0) return; // Nothing to lose: close at once.
    event.preventDefault();
    // Older engines take the prompt from returnValue.
    event.returnValue = leaveWarning(pending);
  };
  target.addEventListener('beforeunload', onBeforeUnload);
  return () => target.removeEventListener('beforeunload', onBeforeUnload);
}
