// The rows of the code view. A file's rows are parsed once from one markup string (the
// highlighter's escaped output, or the escaped plain text) into a prepared, undecorated copy;
// every redraw clones that copy and marks only the selected and commented rows, so clicking a
// line never re-highlights or re-parses the file.
import type { LineRange } from '../app/review';
import { escapeHtml, highlightLine, type HighlightState } from './highlight';

export const MAX_SHOWN_LINES = 6000;
export const MAX_HIGHLIGHTED_LINES = 3000;

/** Rows are grouped in blocks that the browser lays out and paints only near the viewport, so a
 * redraw of thousands of rows costs little more than the rows on screen. */
const ROWS_PER_BLOCK = 100;

function blockOpen(rows: number): string {
  return `<div class="code-block" style="content-visibility:auto;contain-intrinsic-block-size:auto calc(${rows} * 1lh)">`;
}

/** The source cell of each shown line: highlighted up to 3000 lines, plain text above. */
export function sourceCells(lines: readonly string[], language: string): string[] {
  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const cells = new Array<string>(shown);
  if (lines.length > MAX_HIGHLIGHTED_LINES) {
    for (let i = 0; i < shown; i++) cells[i] = lines[i] === '' ? ' ' : escapeHtml(lines[i]!);
    return cells;
  }
  let state: HighlightState | undefined;
  for (let i = 0; i < shown; i++) {
    const result = highlightLine(lines[i]!, language, state);
    cells[i] = result.html;
    state = result.state;
  }
  return cells;
}

function rowsMarkup(cells: readonly string[]): string {
  const parts: string[] = [];
  for (let i = 0; i < cells.length; i++) {
    if (i % ROWS_PER_BLOCK === 0) parts.push((i ? '</div>' : '') + blockOpen(Math.min(ROWS_PER_BLOCK, cells.length - i)));
    parts.push(`<div class="cl"><span class="ln">${i + 1}</span><span class="cm"></span><code class="src">${cells[i]}</code></div>`);
  }
  if (cells.length) parts.push('</div>');
  return parts.join('');
}

/** Lines and language are replaced, never changed in place, so the prepared rows of the last
 * file drawn stay valid for as long as the same lines are shown in the same language. */
let prepared: { lines: readonly string[]; language: string; rows: HTMLTemplateElement } | null = null;

function preparedRows(lines: readonly string[], language: string): HTMLTemplateElement {
  if (prepared && prepared.lines === lines && prepared.language === language) return prepared.rows;
  const rows = document.createElement('template');
  rows.innerHTML = rowsMarkup(sourceCells(lines, language));
  prepared = { lines, language, rows };
  return rows;
}

/** Comments per line number: every comment adds one to each line of its range. */
export function commentCounts(ranges: readonly LineRange[], shown: number): Uint32Array {
  const counts = new Uint32Array(shown + 1);
  for (const { start, end } of ranges) {
    for (let n = Math.max(start, 1); n <= Math.min(end, shown); n++) counts[n]!++;
  }
  return counts;
}

/** The row of a line, given the row blocks in order. */
export function rowElement(blocks: HTMLCollection, line: number): Element | undefined {
  return blocks[Math.floor((line - 1) / ROWS_PER_BLOCK)]?.children[(line - 1) % ROWS_PER_BLOCK];
}

/** Appends the rows of the shown lines to `body`, marked for the selection and the comments. */
export function appendRows(
  body: HTMLElement,
  lines: readonly string[],
  language: string,
  selection: LineRange | null,
  commentRanges: readonly LineRange[],
): void {
  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const rows = document.importNode(preparedRows(lines, language).content, true);
  const blocks = rows.children;
  const counts = commentCounts(commentRanges, shown);
  for (let n = 1; n <= shown; n++) {
    const count = counts[n]!;
    if (count === 0) continue;
    const row = rowElement(blocks, n)!;
    row.classList.add('has-comment');
    const marker = row.children[1] as HTMLElement;
    marker.textContent = '●';
    marker.title = `${count} comment(s)`;
  }
  if (selection) {
    for (let n = Math.max(selection.start, 1); n <= Math.min(selection.end, shown); n++) rowElement(blocks, n)!.classList.add('sel');
  }
  body.appendChild(rows);
}
