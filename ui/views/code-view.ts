// The code view: the open file's header and its rows, with the comment marker of every commented
// line, the inline comments below their last line and the composer below the selection.
//
// Only the rows in and near the viewport exist (rows of one fixed height, a few rows drawn beyond
// each edge); where everything sits comes from the file's model (`RowLayout`), never from rows
// that may not be drawn. The view runs again only when another file, its lines or its language
// come in; a change of the selection or of the comments re-marks the drawn rows and moves the
// composer and the inline comments, and scrolling draws the rows that come into view.
//
// What is drawn for a file (the highlighted cells, the rows' layer, the scroll position, the
// composer being written) belongs to the container it is drawn in and is held per container.
//
// The scroll box is the keyboard's one stop in the code: ↑/↓ (and PageUp/PageDown, Home/End)
// move the store's line cursor, Shift extends the selection from it, Enter or C opens the
// composer on it and Escape clears it. A cursor moved onto a line not drawn scrolls it into view.
// The find bar and the go-to-line box search and move over the file's lines, not its rows.
import { effect } from '../core/signals';
import { html } from '../core/html';
import { recentProjects } from './recent-projects';
import type { FileChanges, WorkspaceStore } from '../app/store';
import type { LineRange, ReviewComment } from '../app/review-types';
import { cursorOn, cursorRange, moveCursor, type LineCursor } from '../app/line-cursor';
import { renderComposer } from './composer';
import { codeKeyAction, type CodeKeyAction } from './code-keys';
import { LineFind, type LineMatch } from './code-find';
import { FindBar, type FindTarget } from './find-bar';
import { FIND_CURRENT_CLASS, FIND_HIT_CLASS, markMatches } from './find-marks';
import { inlineCommentCard, inlineCommentHeight } from './inline-comment';
import {
  CODE_ROW_HEIGHT,
  SourceCells,
  bannerText,
  commentCounts,
  fillRow,
  lineSeverities,
  markRow,
  newRow,
  removedBlock,
  rowClass,
  widestLine,
  type RowMarks,
} from './code-rows';
import { RowPool } from './row-pool';
import { EMPTY_RANGE, RowLayout, covers, type RowInsert, type RowRange } from './row-window';

export { INLINE_COMMENT_HEIGHT } from './inline-comment';
export {
  CODE_ROW_HEIGHT,
  MAX_HIGHLIGHTED_LINES,
  MAX_SHOWN_LINES,
  bannerText,
  commentCounts,
} from './code-rows';

/** Rows drawn beyond each edge of the viewport; scrolling within them draws nothing. */
const OVERSCAN_ROWS = 15;
/** After a jump past every drawn row (a fast scroll) fewer rows are drawn beyond the edges, so
 * that each frame of the scroll lays out little more than the viewport; the full overscan comes
 * back once the scrolling rests. */
const JUMP_OVERSCAN_ROWS = 3;
const SCROLL_REST_MS = 120;
/** The viewport assumed while the scroll box has no size yet (not laid out). */
const UNSIZED_VIEWPORT = 800;
/** Width of the number and marker cells before the source. */
const GUTTER_PX = 66;
const SOURCE_PAD_PX = 16;
/** The composer's height until it has been laid out once. */
const COMPOSER_ESTIMATE = 160;

interface OpenComposer {
  readonly element: HTMLElement;
  readonly selection: LineRange;
  height: number;
}

/** What is drawn of one file in one container. */
interface FileView {
  readonly store: WorkspaceStore;
  readonly path: string;
  readonly lines: readonly string[];
  readonly language: string;
  readonly cells: SourceCells;
  /** The scroll box. */
  readonly body: HTMLElement;
  /** The rows' layer inside it: as tall as every row and block, holding the drawn ones. */
  readonly layer: HTMLElement;
  /** The drawn rows' elements, refilled as the view scrolls. */
  readonly pool: RowPool;
  readonly resize: ResizeObserver | null;
  drawn: RowRange;
  marks: RowMarks;
  layout: RowLayout;
  comments: readonly ReviewComment[];
  /** Ids of the comments folded to one line. */
  folded: ReadonlySet<string>;
  /** Folds and unfolds a comment (the store keeps which are folded). */
  readonly toggleFold: (id: string) => void;
  composer: OpenComposer | null;
  /** Inline comment elements, by comment (comments are replaced, never changed in place). */
  cards: Map<ReviewComment, HTMLElement>;
  /** Outdated comments whose old lines are past the file's end now, as drawn at its last line. */
  readonly clamped: WeakMap<ReviewComment, { shown: number; comment: ReviewComment }>;
  scrollTop: number;
  /** The timer that widens the rows drawn once a fast scroll rests. */
  rest: ReturnType<typeof setTimeout> | undefined;
  /** The file's changes against the git base, for these lines; null when it has none. */
  readonly changes: FileChanges | null;
  /** Shown as a unified diff: the removed lines sit as blocks below the line they followed. */
  readonly diff: boolean;
  /** Blocks of removed lines by the line they follow, built when first drawn. */
  readonly removedBlocks: Map<number, HTMLElement>;
  /** The large-file banner, which sticks over the top rows while the code scrolls. */
  readonly banner: HTMLElement | null;
  /** What the find bar found in these lines; null while nothing is searched for. */
  find: LineFind | null;
  /** The cursor as last shown: a view drawn anew (a file read again) does not scroll to it. */
  cursorShown: LineCursor | null;
}

/** A container the code view draws in (the centre pane, or any other container given) keeps
 * what it shows of its file. */
interface CodeViewContainer extends HTMLElement {
  codeView?: FileView;
  /** The find bar, kept with its query while other files are opened. */
  findBar?: FindBar;
}

function viewIn(container: HTMLElement): FileView | undefined {
  return (container as CodeViewContainer).codeView;
}

export function selectLine(store: WorkspaceStore, line: number, shift: boolean): void {
  const current = store.selection.value;
  // The anchor is the existing start, never the line clicked last; the cursor goes to the line
  // clicked, so that the keys go on from there.
  const anchor = shift && current ? current.start : line;
  store.codeCursor.value = { line, anchor };
  store.selection.value = cursorRange({ line, anchor });
}

export function selectionText(selection: LineRange): string {
  return selection.start === selection.end
    ? `lines ${selection.start} selected`
    : `lines ${selection.start}–${selection.end} selected`;
}

function placeholder(): DocumentFragment {
  return html`<div class="placeholder">
    <h2>Review, don't edit.</h2>
    <p>Open a Quarn project (or click <strong>Demo</strong>), pick a file, then <strong>click any line</strong> to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on <strong>Live handoff</strong> so an agent can start fixing mid-review, then <strong>Export</strong> — <code>review.md</code> lands in the project root, machine files in <code>.quarn/review/</code>.</p>
  </div>`;
}

/** The selection the rows show: the one being extended from the cursor, else the composer's. */
function shownSelection(selection: LineRange | null, cursor: LineCursor | null): LineRange | null {
  return cursor && cursor.anchor !== cursor.line ? cursorRange(cursor) : selection;
}

function selectionInfo(selection: LineRange | null, cursor: LineCursor | null): DocumentFragment {
  const shown = shownSelection(selection, cursor);
  if (shown) return html`<span class="sel-info">${selectionText(shown)}</span>`;
  return html`<span class="hint">Click a line to comment · Shift-click to extend</span>`;
}

/** The header's change controls: the unified-diff toggle of a changed file, or the mark of a
 * deleted one. */
function changeControls(
  store: WorkspaceStore,
  changes: FileChanges | null,
): DocumentFragment | null {
  if (!changes) return null;
  if (changes.deleted)
    return html`<span class="change-tag deleted" title="Deleted from the working tree: read-only, no comments">deleted</span>`;
  const pressed = () => String(store.diffView.value);
  return html`<button class="btn small diff-toggle" aria-pressed=${pressed} title="Show removed lines between the others (Alt+Shift+D)" @click=${() => store.toggleDiffView()}>Diff</button>`;
}

function header(
  store: WorkspaceStore,
  container: HTMLElement,
  path: string,
  language: string,
  changes: FileChanges | null = null,
): DocumentFragment {
  const goTo = (event: KeyboardEvent) => {
    const input = event.target as HTMLInputElement;
    if (event.key === 'Escape') {
      event.preventDefault();
      markInvalid(input, false);
      focusCode(container);
      return;
    }
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const text = input.value.trim();
    const line = Number(text);
    const moved = goToLine(container, line);
    markInvalid(input, !moved);
    if (moved) {
      store.codeCursor.value = { line, anchor: line };
      focusCode(container);
    } else {
      const shown = viewIn(container)?.cells.shown ?? 0;
      store.statusMsg.value = `No line ${text}: go to a line from 1 to ${shown}.`;
      store.statusError.value = store.statusMsg.value;
    }
  };
  return html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span>${changeControls(store, changes)}<span class="spacer"></span>${() => selectionInfo(store.selection.value, store.codeCursor.value)}<span class="visually-hidden code-cursor-note" aria-live="polite"></span><input class="goto-line" type="text" inputmode="numeric" spellcheck="false" placeholder="Go to line" aria-label="Go to line" aria-keyshortcuts="Control+G" @keydown=${goTo}></div>`;
}

function markInvalid(input: HTMLInputElement, invalid: boolean): void {
  input.classList.toggle('invalid', invalid);
  if (invalid) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

/** Puts the focus on the code of `container`, if a file is drawn there. */
function focusCode(container: HTMLElement): void {
  const view = viewIn(container);
  if (view?.body.isConnected) view.body.focus({ preventScroll: true });
}

// --- Layout and drawing ----------------------------------------------------------------

/** The removed lines the unified diff shows below line `after` (0: above the first line). */
function removedAfter(view: FileView): ReadonlyMap<number, readonly string[]> {
  return view.diff && view.changes ? view.changes.changes.removed : new Map();
}

function insertsOf(view: FileView): RowInsert[] {
  const inserts: RowInsert[] = [];
  for (const [after, lines] of removedAfter(view))
    if (after >= 1) inserts.push({ after, height: lines.length * CODE_ROW_HEIGHT });
  for (const comment of view.comments)
    inserts.push({
      after: comment.range.end,
      height: inlineCommentHeight(comment, view.folded.has(comment.id)),
    });
  if (view.composer)
    inserts.push({ after: view.composer.selection.end, height: view.composer.height });
  return inserts;
}

function relayout(view: FileView): void {
  view.layout = new RowLayout(view.cells.shown, CODE_ROW_HEIGHT, insertsOf(view));
  view.layer.style.height = `${view.layout.height}px`;
  if (view.drawn.last >= view.drawn.first)
    view.layer.style.paddingTop = `${view.layout.top(view.drawn.first)}px`;
}

function viewportOf(view: FileView): { top: number; height: number } {
  const height = view.body.clientHeight || UNSIZED_VIEWPORT;
  return { top: view.body.scrollTop - view.layer.offsetTop, height };
}

/** Draws the rows that the scroll position shows, unless they are drawn already. */
function sync(view: FileView): void {
  const viewport = viewportOf(view);
  view.scrollTop = view.body.scrollTop;
  const visible = view.layout.range(viewport.top, viewport.height);
  if (covers(view.drawn, visible)) return;
  const { drawn } = view;
  const jump =
    drawn.last >= drawn.first && (visible.first > drawn.last || visible.last < drawn.first);
  draw(
    view,
    view.layout.range(viewport.top, viewport.height, jump ? JUMP_OVERSCAN_ROWS : OVERSCAN_ROWS),
  );
  if (jump) restOverscan(view);
}

/** Widens the rows drawn after a jump to the full overscan once the scrolling rests. */
function restOverscan(view: FileView): void {
  if (view.rest !== undefined) clearTimeout(view.rest);
  view.rest = setTimeout(() => {
    view.rest = undefined;
    if (!view.body.isConnected) return;
    const viewport = viewportOf(view);
    const range = view.layout.range(viewport.top, viewport.height, OVERSCAN_ROWS);
    if (!covers(view.drawn, range)) draw(view, range);
  }, SCROLL_REST_MS);
}

/** Shows rows `range`, refilling the pooled row elements. A composer that stays in range is never
 * moved: moving it would take the focus out of the text being written. */
function draw(view: FileView, range: RowRange): void {
  const { layer, composer, pool } = view;
  const keep =
    composer && composer.element.parentNode === layer && inRange(range, composer.selection.end)
      ? composer.element
      : null;
  // The blocks between rows are placed again below their rows once the rows are drawn.
  for (let child = layer.firstElementChild; child;) {
    const next = child.nextElementSibling;
    if (child !== keep && !pool.holds(child)) child.remove();
    child = next;
  }
  view.drawn = range;
  pool.show(range, keep !== null);
  layer.style.paddingTop = `${view.layout.top(range.first)}px`;
  if (range.last >= range.first) placeBlocks(view);
}

function inRange(range: RowRange, line: number): boolean {
  return line >= range.first && line <= range.last;
}

/** Puts the composer and the inline comments below their rows, for the rows drawn. */
function placeBlocks(view: FileView): void {
  const { drawn, composer, pool } = view;
  for (const card of view.cards.values()) card.remove();
  let composerPlaced = false;
  if (composer && inRange(drawn, composer.selection.end)) {
    const row = pool.row(composer.selection.end)!;
    if (row.nextElementSibling !== composer.element) row.after(composer.element);
    composerPlaced = true;
  } else {
    composer?.element.remove();
  }
  // Inline comments of the same line follow the composer, in the order of the review.
  const lastBelow = new Map<number, Element>();
  for (const comment of view.comments) {
    const line = comment.range.end;
    if (!inRange(drawn, line)) continue;
    const folded = view.folded.has(comment.id);
    let card = view.cards.get(comment);
    if (!card || card.classList.contains('folded') !== folded) {
      card?.remove();
      card = inlineCommentCard(comment, folded, () => view.toggleFold(comment.id));
      view.cards.set(comment, card);
    }
    const before =
      lastBelow.get(line) ??
      (composerPlaced && composer!.selection.end === line ? composer!.element : pool.row(line)!);
    before.after(card);
    lastBelow.set(line, card);
  }
  // Removed lines follow the comments of the line before them: they stand between it and the next.
  for (const [after, lines] of removedAfter(view)) {
    if (after < 1 || !inRange(drawn, after)) continue;
    let block = view.removedBlocks.get(after);
    if (!block) {
      block = removedBlock(lines);
      view.removedBlocks.set(after, block);
    }
    const before =
      lastBelow.get(after) ??
      (composerPlaced && composer!.selection.end === after ? composer!.element : pool.row(after)!);
    before.after(block);
  }
  if (composerPlaced) measureComposer(view);
}

/** The composer and the inline comments sit in the rows' layer, which is as wide as the widest
 * line; they take the width of the view instead, so that they stay whole in view. */
function fitBlocks(view: FileView): void {
  const width = `${view.body.clientWidth}px`;
  if (view.body.style.getPropertyValue('--code-view-width') !== width)
    view.body.style.setProperty('--code-view-width', width);
}

/** Takes the composer's laid-out height into the layout when it differs from the one used. */
function measureComposer(view: FileView): void {
  const composer = view.composer;
  if (!composer || !composer.element.isConnected) return;
  const box = composer.element.getBoundingClientRect().height;
  if (box === 0) return; // not laid out (no layout engine, or the pane is hidden)
  const style = getComputedStyle(composer.element);
  const height = box + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
  if (Math.abs(height - composer.height) < 0.5) return;
  composer.height = height;
  relayout(view);
}

/** Re-marks the drawn rows from the model: selection, comment markers, the line gone to. */
function remark(view: FileView): void {
  const { marks } = view;
  for (const [line, row] of view.pool.entries()) {
    const cls = rowClass(line, marks);
    if (row.className !== cls) row.className = cls;
    markRow(row.children[1] as HTMLElement, line, marks);
  }
}

function isVisible(view: FileView, line: number, below = 0): boolean {
  const viewport = viewportOf(view);
  const top = view.layout.top(line);
  return top >= viewport.top && top + CODE_ROW_HEIGHT + below <= viewport.top + viewport.height;
}

function scrollToLine(view: FileView, line: number): void {
  const viewport = viewportOf(view);
  view.body.scrollTop = view.layout.centred(line, viewport.height) + view.layer.offsetTop;
  sync(view);
}

/** Scrolls line `line` just into view, the least distance, as a cursor moving onto it does. */
function revealLine(view: FileView, line: number): void {
  const viewport = viewportOf(view);
  // While the code is scrolled, the large-file banner sticks over the top rows.
  const covered = view.body.scrollTop > 0 ? (view.banner?.offsetHeight ?? 0) : 0;
  const top = view.layout.top(line);
  const bottom = top + CODE_ROW_HEIGHT;
  if (top < viewport.top + covered) view.body.scrollTop = top - covered + view.layer.offsetTop;
  else if (bottom > viewport.top + viewport.height)
    view.body.scrollTop = bottom - viewport.height + view.layer.offsetTop;
  else return;
  sync(view);
}

/** The first line wholly in view: where a cursor starts that has not been moved yet. */
function firstLineInView(view: FileView): number {
  const viewport = viewportOf(view);
  const line = view.layout.lineAt(Math.max(0, viewport.top));
  return view.layout.top(line) < viewport.top && line < view.cells.shown ? line + 1 : line;
}

/** Scrolls the code view in `container` to line `line` and marks it; false when the line is not
 * one of the shown lines. */
export function goToLine(container: HTMLElement, line: number): boolean {
  const view = viewIn(container);
  if (!view || !Number.isInteger(line) || line < 1 || line > view.cells.shown) return false;
  view.marks = { ...view.marks, target: line };
  scrollToLine(view, line);
  remark(view);
  return true;
}

/** The line numbers of the rows drawn now, for the code view in `container`. */
export function drawnLines(container: HTMLElement): RowRange {
  return viewIn(container)?.drawn ?? EMPTY_RANGE;
}

// --- Finding ---------------------------------------------------------------------------

/** Marks the matches of line `n` in its drawn row, just filled. */
function markFound(row: HTMLElement, n: number, find: LineFind): void {
  markMatches(row.children[2]!, find.onLine(n), find.current);
}

/** Fills the drawn rows' source again, with the marks of the search in `view.find`. */
function redrawFound(view: FileView): void {
  for (const [n, row] of view.pool.entries()) {
    const src = row.children[2]!;
    // Only rows that hold marks, or will, are filled again.
    if (!view.find?.onLine(n).length && !src.querySelector(`mark.${FIND_HIT_CLASS}`)) continue;
    view.cells.fill(src, n);
    if (view.find) markFound(row, n, view.find);
  }
}

/** Brings `match` into view (sideways too) and puts the cursor on its line. */
function revealMatch(view: FileView, match: LineMatch): void {
  if (!isVisible(view, match.line)) scrollToLine(view, match.line);
  view.store.codeCursor.value = { line: match.line, anchor: match.line };
  const hit = view.pool.row(match.line)?.querySelector(`mark.${FIND_CURRENT_CLASS}`);
  if (!hit) return;
  const box = view.body.getBoundingClientRect();
  const at = hit.getBoundingClientRect();
  if (at.left < box.left + GUTTER_PX || at.right > box.right)
    view.body.scrollLeft = Math.max(0, view.body.scrollLeft + at.left - box.left - box.width / 2);
}

/** What the find bar of `container` searches: the file drawn there now. */
function findTarget(container: HTMLElement): FindTarget | null {
  const view = viewIn(container);
  if (!view || !view.body.isConnected) return null;
  return {
    search: (query, matchCase, reveal) => {
      const cursor = view.store.codeCursor.peek();
      const from = cursor?.line ?? firstLineInView(view);
      view.find =
        query === '' ? null : new LineFind(query, view.lines, view.cells.shown, matchCase, from);
      redrawFound(view);
      const current = view.find?.current;
      if (current && reveal) revealMatch(view, current);
      return view.find?.countText() ?? '';
    },
    step: (back) => {
      const match = view.find?.step(back);
      if (!view.find || !match) return view.find?.countText() ?? '';
      redrawFound(view);
      revealMatch(view, match);
      return view.find.countText();
    },
    closed: () => {
      view.find = null;
      redrawFound(view);
      view.body.focus({ preventScroll: true });
    },
  };
}

/** Closes the find bar over `view`, if it is open; false when it is not. */
function closeFind(view: FileView): boolean {
  const bar = (view.body.parentElement as CodeViewContainer | null)?.findBar;
  if (!bar?.isOpen) return false;
  bar.close();
  return true;
}

function findBarOf(container: HTMLElement): FindBar {
  const holder = container as CodeViewContainer;
  holder.findBar ??= new FindBar(() => findTarget(container));
  return holder.findBar;
}

/** Text selected with the pointer on one line of the code: what a new search starts with. */
function selectedCode(container: HTMLElement): string | undefined {
  const selection = container.ownerDocument.getSelection();
  const text = selection?.toString() ?? '';
  if (text === '' || text.includes('\n') || text.length > 200) return undefined;
  return selection?.anchorNode && container.contains(selection.anchorNode) ? text : undefined;
}

/** Opens the find bar over the code in `container`; false when no file is drawn there. */
export function openFind(container: HTMLElement): boolean {
  const view = viewIn(container);
  if (!view || !view.body.isConnected) return false;
  const bar = findBarOf(container);
  if (!bar.element.isConnected) view.body.before(bar.element);
  bar.open(selectedCode(container));
  return true;
}

/** Goes to the next match (the previous with `back`), or opens the find bar while nothing is
 * searched for; false when no file is drawn in `container`. */
export function findAgain(container: HTMLElement, back: boolean): boolean {
  const view = viewIn(container);
  if (!view || !view.body.isConnected) return false;
  const bar = findBarOf(container);
  if (!bar.isOpen || bar.query === '') return openFind(container);
  bar.step(back);
  return true;
}

/** Puts the focus in the go-to-line box of `container`; false when no file is drawn there. */
export function focusGoToLine(container: HTMLElement): boolean {
  const view = viewIn(container);
  const input = container.querySelector<HTMLInputElement>('.code-header .goto-line');
  if (!view || !view.body.isConnected || !input) return false;
  input.focus();
  input.select();
  return true;
}

// --- Reacting to the store -------------------------------------------------------------

/**
 * Where a comment is drawn: at its range, or, for an outdated one whose range lies past the end
 * of the file as it is now, at the last line, so that it is still seen inline. The drawn record
 * is kept per comment, so its inline card is not built again at every redraw.
 */
function drawnComment(view: FileView, comment: ReviewComment, shown: number): ReviewComment {
  if (comment.outdated !== true || comment.range.end <= shown || shown < 1) return comment;
  const cached = view.clamped.get(comment);
  if (cached && cached.shown === shown) return cached.comment;
  const range = { start: Math.min(comment.range.start, shown), end: shown };
  const drawn = { ...comment, range };
  view.clamped.set(comment, { shown, comment: drawn });
  return drawn;
}

function showComments(
  view: FileView,
  all: readonly ReviewComment[],
  folded: ReadonlySet<string>,
): void {
  const shown = view.cells.shown;
  const comments = all.map((c) => drawnComment(view, c, shown));
  view.folded = folded;
  view.comments = comments.filter((c) => c.range.end <= shown);
  for (const [comment, card] of view.cards) {
    if (view.comments.includes(comment)) continue;
    card.remove();
    view.cards.delete(comment);
  }
  view.marks = {
    ...view.marks,
    counts: commentCounts(
      comments.map((c) => c.range),
      shown,
    ),
    severities: lineSeverities(comments, shown),
  };
  relayout(view);
  sync(view);
  remark(view);
  placeBlocks(view);
}

function sameRange(a: LineRange | null, b: LineRange | null): boolean {
  return a === b || (!!a && !!b && a.start === b.start && a.end === b.end);
}

function showSelection(store: WorkspaceStore, view: FileView, selection: LineRange | null): void {
  const shown = view.cells.shown;
  const keep = view.composer && sameRange(view.composer.selection, selection);
  const doc = view.body.ownerDocument;
  // A composer closed with the focus in it gives the focus back to the code, at the same line.
  const focusBack = !keep && !!view.composer?.element.contains(doc.activeElement);
  if (!keep) {
    const previousHeight = view.composer?.height ?? COMPOSER_ESTIMATE;
    view.composer?.element.remove();
    if (view.composer) view.resize?.unobserve(view.composer.element);
    view.composer =
      selection && selection.end <= shown
        ? { element: renderComposer(store, selection), selection, height: previousHeight }
        : null;
    if (view.composer) view.resize?.observe(view.composer.element);
  }
  view.marks = {
    ...view.marks,
    selection: shownSelection(selection, view.store.codeCursor.peek()),
  };
  relayout(view);
  if (selection && selection.end <= shown && !keep && !isVisible(view, selection.end))
    scrollToLine(view, selection.end);
  else sync(view);
  remark(view);
  placeBlocks(view);
  if (!keep && view.composer && view.composer.element.isConnected) {
    const composerBox = view.composer.height;
    // The composer below the last row should be seen whole when it fits.
    if (!isVisible(view, selection!.end, composerBox)) {
      const viewport = viewportOf(view);
      const bottom = view.layout.top(selection!.end) + CODE_ROW_HEIGHT + composerBox;
      if (composerBox + CODE_ROW_HEIGHT <= viewport.height) {
        view.body.scrollTop = bottom - viewport.height + view.layer.offsetTop;
        sync(view);
      }
    }
    view.composer.element
      .querySelector<HTMLTextAreaElement>('.ic-body')
      ?.focus({ preventScroll: true });
  } else if (focusBack && view.body.isConnected) {
    view.body.focus({ preventScroll: true });
  }
  // A selection made elsewhere (a click, a search result, a comment edited) takes the cursor;
  // one that ends (a comment added, the composer closed) leaves it on its line alone.
  const cursor = store.codeCursor.peek();
  if (selection && selection.end <= shown) {
    if (!cursor || !sameRange(cursorRange(cursor), selection))
      store.codeCursor.value = cursorOn(selection);
  } else if (!selection && cursor && cursor.anchor !== cursor.line) {
    store.codeCursor.value = { line: cursor.line, anchor: cursor.line };
  }
}

/** Marks the cursor's line and the selection it extends, scrolls the line into view and says
 * it to assistive technology. */
function showCursor(view: FileView, container: HTMLElement, cursor: LineCursor | null): void {
  const line = cursor && cursor.line <= view.cells.shown ? cursor.line : 0;
  view.marks = {
    ...view.marks,
    cursor: line,
    selection: shownSelection(view.store.selection.peek(), cursor),
  };
  remark(view);
  const moved = cursor !== view.cursorShown;
  view.cursorShown = cursor;
  const note = container.querySelector('.code-cursor-note');
  if (line === 0 || !cursor) {
    if (note) note.textContent = '';
    return;
  }
  if (moved) revealLine(view, line);
  const range = cursorRange(cursor);
  const text = view.lines[line - 1]!.trim().slice(0, 200);
  const extent = range.start === range.end ? '' : `, ${selectionText(range)}`;
  if (note) note.textContent = `Line ${line}: ${text === '' ? 'blank' : text}${extent}`;
}

/** Does what a key asks of the code view; false when it has nothing to do. */
function applyKey(view: FileView, action: CodeKeyAction): boolean {
  const { store } = view;
  const cursor = store.codeCursor.peek();
  const shown = view.cells.shown;
  if (shown === 0) return false;
  switch (action.kind) {
    case 'move':
      store.codeCursor.value = moveCursor(
        cursor,
        action.move,
        shown,
        action.extend,
        firstLineInView(view),
      );
      return true;
    case 'comment': {
      if (store.isReadOnly()) {
        store.statusMsg.value = 'Read-only: comments cannot be added to a deleted file.';
        return true;
      }
      const range = cursorRange(
        cursor ?? moveCursor(null, { kind: 'by', lines: 0 }, shown, false, firstLineInView(view)),
      );
      if (view.composer && sameRange(view.composer.selection, range))
        view.composer.element.querySelector<HTMLElement>('.ic-body')?.focus();
      else store.selection.value = range;
      return true;
    }
    case 'clear':
      if (store.selection.peek() !== null || (cursor && cursor.anchor !== cursor.line)) {
        if (cursor) store.codeCursor.value = { line: cursor.line, anchor: cursor.line };
        store.selection.value = null;
        return true;
      }
      // Nothing selected: Escape closes the find bar, as it does in the bar itself.
      return closeFind(view);
  }
}

/** The banner over a file deleted on disk while it was open. */
export function goneText(path: string): string {
  return `${path} was deleted on disk. This is its last text, read-only: no new comments on it.`;
}

/** The line at the top of the view's scroll box. */
function topLine(view: FileView): number {
  return view.layout.lineAt(Math.max(0, view.body.scrollTop - view.layer.offsetTop));
}

function deletedBanner(store: WorkspaceStore): string {
  return `Deleted from the working tree: shown as it was in ${store.changes.base.peek()}. Read-only; comments cannot be added.`;
}

function newFileView(
  store: WorkspaceStore,
  path: string,
  lines: readonly string[],
  language: string,
  changes: FileChanges | null = null,
  diff = false,
): FileView {
  const cells = new SourceCells(lines, language);
  const banner = changes?.deleted ? deletedBanner(store) : bannerText(lines.length);
  const showDiff = diff && !!changes && !changes.deleted;
  const removedAbove = showDiff ? changes!.changes.removed.get(0) : undefined;
  const minWidth = `calc(${GUTTER_PX + SOURCE_PAD_PX}px + ${widestLine(lines, cells.shown)}ch)`;
  const onClick = (event: MouseEvent) => {
    const row = (event.target as Element | null)?.closest?.('.cl') as HTMLElement | null;
    if (!row || row.parentNode !== layer || changes?.deleted || store.isReadOnly()) return;
    selectLine(store, Number(row.dataset.line), event.shiftKey);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.target !== body || event.isComposing || event.defaultPrevented) return;
    const viewport = viewportOf(view);
    const page = Math.max(1, Math.floor(viewport.height / CODE_ROW_HEIGHT) - 1);
    const action = codeKeyAction(event, page);
    if (action && applyKey(view, action)) event.preventDefault();
  };
  const body =
    html`<div class=${showDiff ? 'code diff' : 'code'} tabindex="0" role="region" aria-label=${`Code of ${path}`} aria-keyshortcuts="ArrowUp ArrowDown Shift+ArrowUp Shift+ArrowDown Enter C Escape" @scroll=${() => sync(view)} @click=${onClick} @keydown=${onKey}>${
      banner === null ? null : html`<div class="code-banner">${banner}</div>`
    }${removedAbove ? removedBlock(removedAbove) : null}<div class="code-lines" style=${`--row-h: ${CODE_ROW_HEIGHT}px; min-width: ${minWidth}`}></div></div>`
      .firstElementChild as HTMLElement;
  const layer = body.lastElementChild as HTMLElement;

  const view: FileView = {
    store,
    path,
    lines,
    language,
    cells,
    body,
    layer,
    pool: new RowPool(layer, newRow, (row, n) => {
      fillRow(row, n, view.cells, view.marks);
      if (view.find) markFound(row, n, view.find);
    }),
    resize: null,
    drawn: EMPTY_RANGE,
    marks: {
      selection: null,
      counts: new Uint32Array(cells.shown + 1),
      severities: new Map(),
      target: 0,
      cursor: 0,
      changes: changes?.changes ?? null,
    },
    layout: new RowLayout(cells.shown, CODE_ROW_HEIGHT),
    comments: [],
    folded: new Set(),
    toggleFold: (id) => store.toggleFolded(id),
    composer: null,
    cards: new Map(),
    clamped: new WeakMap(),
    scrollTop: 0,
    rest: undefined,
    changes,
    diff: showDiff,
    removedBlocks: new Map(),
    banner: body.querySelector<HTMLElement>('.code-banner'),
    find: null,
    cursorShown: store.codeCursor.peek(),
  };
  relayout(view);
  if (typeof ResizeObserver === 'function') {
    (view as { resize: ResizeObserver }).resize = new ResizeObserver(() => {
      fitBlocks(view);
      measureComposer(view);
      sync(view);
    });
    view.resize!.observe(body);
  }
  return view;
}

/**
 * Whether the drawn file's changes are out of date. The store publishes a file's changes before
 * its lines, so changes meant for other lines (null here) leave the drawn ones in place.
 */
function changesDiffer(
  view: FileView,
  changes: FileChanges | null,
  diff: boolean,
  store: WorkspaceStore,
): boolean {
  const shown = changes ?? (store.fileChanges.peek() === null ? null : view.changes);
  if (shown !== view.changes) return true;
  return view.diff !== (diff && !!shown && !shown.deleted);
}

function dropView(container: HTMLElement): void {
  const view = viewIn(container);
  view?.resize?.disconnect();
  if (view?.rest !== undefined) clearTimeout(view.rest);
  delete (container as CodeViewContainer).codeView;
}

export function renderCodeView(container: HTMLElement, store: WorkspaceStore): void {
  const path = store.currentPath.value;
  const lines = store.currentLines.value;
  const language = store.currentLanguage();
  const changes = store.currentFileChanges();
  const diff = store.diffView.value;

  if (!path) {
    dropView(container);
    container.replaceChildren(placeholder());
    // The first screen offers the folders opened before.
    if (!store.rootRef.value)
      container.append(recentProjects(store, { headingId: 'recent-title', whenEmpty: null }));
    return;
  }
  let view = viewIn(container);
  // Opening a file publishes its path before its lines, so for a moment the new path comes with
  // the lines of the file drawn before: they are not this file's, and show nothing.
  const bar = (container as CodeViewContainer).findBar;
  const open = bar?.isOpen ? bar : null;
  const refocus = open?.hasFocus() ?? false;
  if (view && view.lines === lines && view.path !== path) {
    container.replaceChildren(
      header(store, container, path, language),
      ...(open ? [open.element] : []),
      html`<div class="code"></div>`,
    );
    if (refocus) open?.focus();
    return;
  }
  if (!view || view.lines !== lines || view.language !== language || view.path !== path) {
    // The same file read again (it changed on disk) keeps its scroll position: the same line at
    // the top, as far into it as before.
    const top = view && view.path === path ? topLine(view) : 0;
    const into = top > 0 ? view!.body.scrollTop - view!.layer.offsetTop - view!.layout.top(top) : 0;
    dropView(container);
    view = newFileView(store, path, lines, language, changes, diff);
    if (top > 0) view.scrollTop = view.layout.top(Math.min(top, view.cells.shown)) + into;
    (container as CodeViewContainer).codeView = view;
  } else if (changesDiffer(view, changes, diff, store)) {
    // The same file with other changes, or toggled to or from the diff: drawn again from the
    // line at the top.
    const top = topLine(view);
    dropView(container);
    view = newFileView(store, path, lines, language, changes, diff);
    view.scrollTop = view.layout.top(top);
    (container as CodeViewContainer).codeView = view;
  }
  const current = view;
  const scrollTop = current.scrollTop;
  const gone =
    store.fileGone.value === path
      ? html`<div class="file-gone" role="status">${goneText(path)}</div>`
      : null;
  container.replaceChildren(
    header(store, container, path, language, current.changes),
    ...(gone ? [gone] : []),
    ...(open ? [open.element] : []),
    current.body,
  );
  if (current.body.scrollTop !== scrollTop) current.body.scrollTop = scrollTop;
  if (open) {
    // A file drawn anew is searched again; one kept keeps its matches and the current one.
    if (!current.find) open.refresh(false);
    if (refocus) open.focus();
  }

  effect(() =>
    showComments(current, store.review.commentsForFile(path), store.foldedComments.value),
  );
  effect(() => showSelection(store, current, store.selection.value));
  effect(() => showCursor(current, container, store.codeCursor.value));
}
