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
import { effect } from '../core/signals';
import { html } from '../core/html';
import type { FileChanges, WorkspaceStore } from '../app/store';
import type { LineRange, ReviewComment } from '../app/review-types';
import { renderComposer } from './composer';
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
  scrollTop: number;
  /** The timer that widens the rows drawn once a fast scroll rests. */
  rest: ReturnType<typeof setTimeout> | undefined;
  /** The file's changes against the git base, for these lines; null when it has none. */
  readonly changes: FileChanges | null;
  /** Shown as a unified diff: the removed lines sit as blocks below the line they followed. */
  readonly diff: boolean;
  /** Blocks of removed lines by the line they follow, built when first drawn. */
  readonly removedBlocks: Map<number, HTMLElement>;
}

/** A container the code view draws in (the centre pane, or any other container given) keeps
 * what it shows of its file. */
interface CodeViewContainer extends HTMLElement {
  codeView?: FileView;
}

function viewIn(container: HTMLElement): FileView | undefined {
  return (container as CodeViewContainer).codeView;
}

export function selectLine(store: WorkspaceStore, line: number, shift: boolean): void {
  const current = store.selection.value;
  // The anchor is the existing start, never the line clicked last.
  store.selection.value =
    shift && current
      ? { start: Math.min(current.start, line), end: Math.max(current.start, line) }
      : { start: line, end: line };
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

function selectionInfo(selection: LineRange | null): DocumentFragment {
  return selection
    ? html`<span class="sel-info">${selectionText(selection)}</span>`
    : html`<span class="hint">Click a line to comment · Shift-click to extend</span>`;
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
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const input = event.target as HTMLInputElement;
    const moved = goToLine(container, Number(input.value.trim()));
    input.classList.toggle('invalid', !moved);
  };
  return html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span>${changeControls(store, changes)}<span class="spacer"></span>${() => selectionInfo(store.selection.value)}<input class="goto-line" type="text" inputmode="numeric" spellcheck="false" placeholder="Go to line" aria-label="Go to line" @keydown=${goTo}></div>`;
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

// --- Reacting to the store -------------------------------------------------------------

function showComments(
  view: FileView,
  comments: readonly ReviewComment[],
  folded: ReadonlySet<string>,
): void {
  const shown = view.cells.shown;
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
  view.marks = { ...view.marks, selection };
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
  const body =
    html`<div class=${showDiff ? 'code diff' : 'code'} @scroll=${() => sync(view)} @click=${onClick}>${
      banner === null ? null : html`<div class="code-banner">${banner}</div>`
    }${removedAbove ? removedBlock(removedAbove) : null}<div class="code-lines" style=${`--row-h: ${CODE_ROW_HEIGHT}px; min-width: ${minWidth}`}></div></div>`
      .firstElementChild as HTMLElement;
  const layer = body.lastElementChild as HTMLElement;

  const view: FileView = {
    path,
    lines,
    language,
    cells,
    body,
    layer,
    pool: new RowPool(layer, newRow, (row, n) => fillRow(row, n, view.cells, view.marks)),
    resize: null,
    drawn: EMPTY_RANGE,
    marks: {
      selection: null,
      counts: new Uint32Array(cells.shown + 1),
      severities: new Map(),
      target: 0,
      changes: changes?.changes ?? null,
    },
    layout: new RowLayout(cells.shown, CODE_ROW_HEIGHT),
    comments: [],
    folded: new Set(),
    toggleFold: (id) => store.toggleFolded(id),
    composer: null,
    cards: new Map(),
    scrollTop: 0,
    rest: undefined,
    changes,
    diff: showDiff,
    removedBlocks: new Map(),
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
    return;
  }
  let view = viewIn(container);
  // Opening a file publishes its path before its lines, so for a moment the new path comes with
  // the lines of the file drawn before: they are not this file's, and show nothing.
  if (view && view.lines === lines && view.path !== path) {
    container.replaceChildren(
      header(store, container, path, language),
      html`<div class="code"></div>`,
    );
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
    current.body,
  );
  if (current.body.scrollTop !== scrollTop) current.body.scrollTop = scrollTop;

  effect(() =>
    showComments(current, store.review.commentsForFile(path), store.foldedComments.value),
  );
  effect(() => showSelection(store, current, store.selection.value));
}
