// The code view: the open file, one row per line with its number, comment marker and source,
// and the composer after the selection's last row. Rebuilt whole on every run, so the rows are
// built as one markup string from escaped source and parsed by the browser in one go.
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { LineRange } from '../app/review';
import { escapeHtml, highlightLine, type HighlightState } from './highlight';
import { renderComposer } from './composer';

export const MAX_SHOWN_LINES = 6000;
export const MAX_HIGHLIGHTED_LINES = 3000;

export function selectLine(store: WorkspaceStore, line: number, shift: boolean): void {
  const current = store.selection.value;
  // The anchor is the existing start, never the line clicked last.
  store.selection.value =
    shift && current
      ? { start: Math.min(current.start, line), end: Math.max(current.start, line) }
      : { start: line, end: line };
}

function placeholder(): DocumentFragment {
  return html`<div class="placeholder">
    <h2>Review, don't edit.</h2>
    <p>Open a Quarn project (or click <strong>Demo</strong>), pick a file, then <strong>click any line</strong> to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on <strong>Live handoff</strong> so an agent can start fixing mid-review, then <strong>Export</strong> — <code>review.md</code> lands in the project root, machine files in <code>.quarn/review/</code>.</p>
  </div>`;
}

export function selectionText(selection: LineRange): string {
  return selection.start === selection.end
    ? `lines ${selection.start} selected`
    : `lines ${selection.start}–${selection.end} selected`;
}

function header(path: string, language: string, selection: LineRange | null): DocumentFragment {
  const info = selection
    ? html`<span class="sel-info">${selectionText(selection)}</span>`
    : html`<span class="hint">Click a line to comment · Shift-click to extend</span>`;
  return html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span><span class="spacer"></span>${info}</div>`;
}

export function bannerText(shown: number, total: number): string {
  const n = new Intl.NumberFormat();
  return `Large file: showing first ${n.format(shown)} of ${n.format(total)} lines. You can still comment on shown lines.`;
}

/** Source cells depend only on the lines and the language; both are replaced, never changed in
 * place, so the markup of the last file opened is kept and reused by every redraw of it. */
let sourceCache: { lines: readonly string[]; language: string; cells: string[] } | null = null;

function sourceCells(lines: readonly string[], language: string, shown: number): string[] {
  if (sourceCache && sourceCache.lines === lines && sourceCache.language === language) return sourceCache.cells;
  const cells = new Array<string>(shown);
  if (lines.length > MAX_HIGHLIGHTED_LINES) {
    for (let i = 0; i < shown; i++) cells[i] = lines[i] === '' ? ' ' : escapeHtml(lines[i]!);
  } else {
    let state: HighlightState | undefined;
    for (let i = 0; i < shown; i++) {
      const result = highlightLine(lines[i]!, language, state);
      cells[i] = result.html;
      state = result.state;
    }
  }
  sourceCache = { lines, language, cells };
  return cells;
}

/** Comments per line number: every comment adds one to each line of its range. */
export function commentCounts(ranges: readonly LineRange[], shown: number): Uint32Array {
  const counts = new Uint32Array(shown + 1);
  for (const { start, end } of ranges) {
    for (let n = Math.max(start, 1); n <= Math.min(end, shown); n++) counts[n]!++;
  }
  return counts;
}

function rowsMarkup(cells: string[], counts: Uint32Array, selection: LineRange | null): string {
  const parts = new Array<string>(cells.length);
  for (let i = 0; i < cells.length; i++) {
    const n = i + 1;
    const count = counts[n]!;
    let cls = 'cl';
    if (selection && n >= selection.start && n <= selection.end) cls += ' sel';
    if (count > 0) cls += ' has-comment';
    const marker = count > 0 ? `<span class="cm" title="${count} comment(s)">●</span>` : '<span class="cm"></span>';
    parts[i] = `<div class="${cls}" data-n="${n}"><span class="ln">${n}</span>${marker}<code class="src">${cells[i]}</code></div>`;
  }
  return parts.join('');
}

export function renderCodeView(container: HTMLElement, store: WorkspaceStore): void {
  const path = store.currentPath.value;
  const lines = store.currentLines.value;
  const selection = store.selection.value ?? null;
  const language = store.currentLanguage();
  const comments = path ? store.review.commentsForFile(path) : [];

  container.replaceChildren();
  if (!path) {
    container.appendChild(placeholder());
    return;
  }
  container.appendChild(header(path, language, selection));

  const total = lines.length;
  const shown = Math.min(total, MAX_SHOWN_LINES);
  const body = document.createElement('div');
  body.className = 'code';
  if (total > MAX_SHOWN_LINES) {
    const banner = document.createElement('div');
    banner.className = 'code-banner';
    banner.textContent = bannerText(shown, total);
    body.appendChild(banner);
  }
  const counts = commentCounts(
    comments.map((c) => c.range),
    shown,
  );
  body.insertAdjacentHTML('beforeend', rowsMarkup(sourceCells(lines, language, shown), counts, selection));
  body.addEventListener('click', (event) => {
    const row = (event.target as Element | null)?.closest?.('.cl') as HTMLElement | null;
    if (row && body.contains(row)) selectLine(store, Number(row.dataset.n), (event as MouseEvent).shiftKey);
  });

  let composer: HTMLElement | null = null;
  if (selection && selection.end <= shown && selection.end >= 1) {
    composer = renderComposer(store, selection);
    const lastRow = body.children[selection.end - 1 + (total > MAX_SHOWN_LINES ? 1 : 0)]!;
    lastRow.after(composer);
  }
  container.appendChild(body);
  composer?.querySelector<HTMLTextAreaElement>('.ic-body')?.focus();
}
