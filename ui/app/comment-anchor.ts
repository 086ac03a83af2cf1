// Comments follow their code. When a commented file changes, each comment's quoted lines are
// looked for again in the new text:
// - found at the comment's range: the comment stands as it is;
// - found exactly once elsewhere: the range moves there, and the comment remembers where it was
//   made (`movedFrom`, kept through later moves and dropped when it comes back there);
// - not found, or found more than once elsewhere (no telling which one is meant): the comment is
//   outdated, its range left where it was.
// An outdated comment whose lines turn up again is placed by the same rule, so an edit that is
// undone brings its comments back.
import type { LineRange, ReviewComment } from './review-types';
import { splitLines } from './store-text';

export type Anchor =
  { kind: 'unchanged' } | { kind: 'moved'; range: LineRange } | { kind: 'outdated' };

/** Whether `quoted` stands in `lines` from line `start` (1-based) on. */
function standsAt(lines: readonly string[], quoted: readonly string[], start: number): boolean {
  if (start < 1 || start - 1 + quoted.length > lines.length) return false;
  for (let i = 0; i < quoted.length; i++) if (lines[start - 1 + i] !== quoted[i]) return false;
  return true;
}

/** Where lines quoted from `range` (joined by line feeds) stand in `lines` now. */
export function anchorOf(range: LineRange, snippet: string, lines: readonly string[]): Anchor {
  const quoted = splitLines(snippet);
  if (standsAt(lines, quoted, range.start)) return { kind: 'unchanged' };
  let found: number | null = null;
  for (let start = 1; start - 1 + quoted.length <= lines.length; start++) {
    if (!standsAt(lines, quoted, start)) continue;
    if (found !== null) return { kind: 'outdated' }; // More than once: no telling which.
    found = start;
  }
  if (found === null) return { kind: 'outdated' };
  return { kind: 'moved', range: { start: found, end: found + quoted.length - 1 } };
}

function sameRange(a: LineRange, b: LineRange): boolean {
  return a.start === b.start && a.end === b.end;
}

/** The comment without its relocation marks: current, at its range. */
function current(comment: ReviewComment): ReviewComment {
  const { outdated: _outdated, movedFrom: _movedFrom, ...rest } = comment;
  return rest;
}

/** The comment as an outdated one, or itself when it is one already. */
export function outdatedComment(comment: ReviewComment): ReviewComment {
  if (comment.outdated === true) return comment;
  return { ...current(comment), outdated: true };
}

/**
 * The comment placed in `lines`: itself when nothing changed for it (so that it keeps counting as
 * exported), otherwise a new record.
 */
export function relocatedComment(comment: ReviewComment, lines: readonly string[]): ReviewComment {
  const anchor = anchorOf(comment.range, comment.snippet, lines);
  switch (anchor.kind) {
    case 'unchanged':
      return comment.outdated === true
        ? withMovedFrom(current(comment), comment.movedFrom)
        : comment;
    case 'outdated':
      return outdatedComment(comment);
    case 'moved':
      return withMovedFrom(
        { ...current(comment), range: anchor.range },
        comment.movedFrom ?? comment.range,
      );
  }
}

/** `comment` remembering `from` as where it was made, unless it stands there now. */
function withMovedFrom(comment: ReviewComment, from: LineRange | undefined): ReviewComment {
  if (from === undefined || sameRange(from, comment.range)) return comment;
  return { ...comment, movedFrom: { start: from.start, end: from.end } };
}

/** What became of the comments of one file: the records that changed, with counts for the status line. */
export interface Relocation {
  changed: ReviewComment[];
  moved: number;
  outdated: number;
}

/** Places every comment on `file` in its new `lines` (null: the file is gone, all are outdated). */
export function relocateFileComments(
  comments: readonly ReviewComment[],
  file: string,
  lines: readonly string[] | null,
): Relocation {
  const result: Relocation = { changed: [], moved: 0, outdated: 0 };
  for (const comment of comments) {
    if (comment.file !== file) continue;
    const next = lines === null ? outdatedComment(comment) : relocatedComment(comment, lines);
    if (next === comment) continue;
    result.changed.push(next);
    if (next.outdated === true) result.outdated += 1;
    else if (!sameRange(next.range, comment.range)) result.moved += 1;
  }
  return result;
}
