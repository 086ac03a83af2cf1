// Severity table, the one comment order, and comment ids.

import type { ReviewComment, Severity } from './review-types';
import { compareCodeUnits } from './tree';

export const SEVERITIES: readonly Severity[] = [
  { id: 'must-fix', label: 'Must fix', rank: 0 },
  { id: 'should', label: 'Should', rank: 1 },
  { id: 'question', label: 'Question', rank: 2 },
  { id: 'note', label: 'Note', rank: 3 },
];

/** Rank of a severity id; an id outside the table sorts after every known one. */
export function severityRank(id: string): number {
  const found = SEVERITIES.find((s) => s.id === id);
  return found ? found.rank : SEVERITIES.length;
}

/** Label of a severity id; an id outside the table is written unchanged. */
export function severityLabel(id: string): string {
  const found = SEVERITIES.find((s) => s.id === id);
  return found ? found.label : id;
}

/**
 * Comments by file, then severity rank, then first line. The sort is stable, so
 * comments equal in all three keep creation order. Returns a new list.
 */
export function orderComments(comments: readonly ReviewComment[]): ReviewComment[] {
  return [...comments].sort(
    (a, b) =>
      compareCodeUnits(a.file, b.file) ||
      severityRank(a.severity) - severityRank(b.severity) ||
      a.range.start - b.range.start,
  );
}

const ID_MULTIPLIER_MOD = 2654435761 % 100000;

/** "c{n base 36}-{(n × 2654435761) mod 100000 base 36}", exact for any safe integer n. */
export function commentId(n: number): string {
  // Reducing both factors first keeps the product far below 2^53.
  const hash = ((n % 100000) * ID_MULTIPLIER_MOD) % 100000;
  return `c${n.toString(36)}-${hash.toString(36)}`;
}

/** The number a comment id was made from ("c1z-…" gives 71); 0 for a text of another form. */
export function commentNumber(id: string): number {
  const match = /^c([0-9a-z]+)-/.exec(id);
  if (!match) return 0;
  const n = parseInt(match[1], 36);
  return Number.isSafeInteger(n) ? n : 0;
}
