// A comment drawn inline below the last line of its range, as a thread a reviewer can fold: its
// severity in words and colour, its body and its tags, or, folded, one line. Its height follows
// from the comment alone, so the code view lays out rows that are not drawn without measuring.
import { html } from '../core/html';
import { severityLabel } from '../app/review-order';
import type { ReviewComment } from '../app/review-types';

/** Height of a folded comment, and of the first line of an open one. */
export const INLINE_COMMENT_HEIGHT = 26;
/** Each further line of an open comment's body. */
export const INLINE_LINE_HEIGHT = 18;
/** The tags row of an open comment that has tags. */
export const INLINE_TAGS_HEIGHT = 22;
/** Body lines shown in the code view; the side panel shows the whole body. */
export const INLINE_MAX_LINES = 12;

/** The body's lines as drawn: at most `INLINE_MAX_LINES`, the last one "…" when cut. */
function shownLines(body: string): string[] {
  const lines = body.split('\n');
  if (lines.length <= INLINE_MAX_LINES) return lines;
  return [...lines.slice(0, INLINE_MAX_LINES - 1), '…'];
}

export function inlineCommentHeight(comment: ReviewComment, folded: boolean): number {
  if (folded) return INLINE_COMMENT_HEIGHT;
  const extraLines = shownLines(comment.body).length - 1;
  const tags = comment.tags.length > 0 ? INLINE_TAGS_HEIGHT : 0;
  return INLINE_COMMENT_HEIGHT + extraLines * INLINE_LINE_HEIGHT + tags;
}

export function inlineCommentCard(
  comment: ReviewComment,
  folded: boolean,
  toggle: () => void,
): HTMLElement {
  const lines = folded ? [comment.body.split('\n')[0] ?? ''] : shownLines(comment.body);
  const tags =
    folded || comment.tags.length === 0
      ? ''
      : html`<span class="ic-tags">${comment.tags.map((tag) => html`<span class="tag-chip">${tag}</span>`)}</span>`;
  const outdated = comment.outdated === true;
  const cls = `inline-comment sev-${comment.severity}${folded ? ' folded' : ''}${outdated ? ' outdated' : ''}`;
  const label = folded ? 'Show comment' : 'Fold comment';
  const fragment = html`<div class=${cls} data-id=${comment.id} title=${comment.body}><button class="ic-fold" type="button" aria-expanded=${folded ? 'false' : 'true'} aria-label=${label} title=${label} @click=${toggle}></button><span class="ic-label">${severityLabel(comment.severity)}${outdated ? html`<span class="ic-outdated" title="Its quoted lines are no longer here">outdated</span>` : null}</span><span class="ic-text">${lines.map((line) => html`<span class="ic-line">${line}</span>`)}</span>${tags}</div>`;
  const card = fragment.firstElementChild as HTMLElement;
  card.style.height = `${inlineCommentHeight(comment, folded)}px`;
  return card;
}
