// The rows of the code view. A file's rows are parsed once from one markup string (the
// highlighter's escaped output, or the escaped plain text); later redraws of the same file take
// the rows drawn last and re-mark only the selected and commented ones, so clicking a line never
// re-highlights, re-parses or re-creates the file's rows.
import type { LineRange } from '../app/review-types';
import { escapeHtml, highlightLine, type HighlightState } from './highlight';

export const MAX_SHOWN_LINES = 6000;
export const MAX_HIGHLIGHTED_LINES = 3000;

/** Rows are grouped in blocks that a browser may leave unlaid and unpainted while they are off
 * screen (Chromium does, so thousands of rows cost little more than those on screen; WebKitGTK
 * still lays out every row). */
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
    if (i % ROWS_PER_BLOCK === 0)
      parts.push((i ? '</div>' : '') + blockOpen(Math.min(ROWS_PER_BLOCK, cells.length - i)));
    parts.push(
      `<div class="cl"><span class="ln">${i + 1}</span><span class="cm"></span><code class="src">${cells[i]}</code></div>`,
    );
  }
  if (cells.length) parts.push('</div>');
  return parts.join('');
}

/** Comments per line number: every comment adds one to each line of its range. */
export function commentCounts(ranges: readonly LineRange[], shown: number): Uint32Array {
  const counts = new Uint32Array(shown + 1);
  for (const { start, end } of ranges) {
    for (let n = Math.max(start, 1); n <= Math.min(end, shown); n++) counts[n]!++;
  }
  return counts;
}

/** The row blocks in order, as a plain list: a live collection of them would be searched again
 * after every change of a row's class. */
export function rowBlocks(body: HTMLElement): Element[] {
  return Array.prototype.filter.call(
    body.children,
    (child: Element) => child.className === 'code-block',
  ) as Element[];
}

/** The row of a line, given the row blocks in order and no composer among the rows. */
export function rowElement(blocks: readonly Element[], line: number): Element | undefined {
  return blocks[Math.floor((line - 1) / ROWS_PER_BLOCK)]?.children[(line - 1) % ROWS_PER_BLOCK];
}

/** The rows last drawn. Lines and language are replaced, never changed in place, so the rows of
 * the same lines in the same language can be taken again instead of highlighted and parsed again;
 * `marked` lists the rows that carry selection or comment marks, so that only those are reset. */
let lastDrawn: {
  path: string;
  lines: readonly string[];
  language: string;
  body: HTMLElement;
  marked: Element[];
} | null = null;

/** Opening a file publishes its path before its lines, so for a moment the path of the new file
 * comes with the lines of the old one. Those lines were last drawn under another path: they are
 * not this file's, and drawing them would only be thrown away a moment later. */
export function linesOfAnotherPath(path: string, lines: readonly string[]): boolean {
  return lastDrawn !== null && lastDrawn.lines === lines && lastDrawn.path !== path;
}

function unmark(rows: readonly Element[]): void {
  for (const row of rows) {
    row.classList.remove('sel', 'has-comment');
    const marker = row.children[1]!;
    marker.textContent = '';
    marker.removeAttribute('title');
  }
}

/** The rows last drawn, stripped of their marks and of the composer. They are taken as they are
 * when they are not shown or shown in `container` (where the redraw puts them back at once, so
 * neither the rows nor the scroll position are rebuilt); rows shown elsewhere are copied. */
function reusedBody(drawn: NonNullable<typeof lastDrawn>, container: Element): HTMLElement {
  const inPlace = drawn.body.parentNode === container || !drawn.body.isConnected;
  if (!inPlace) {
    const copy = drawn.body.cloneNode(true) as HTMLElement;
    for (const extra of copy.querySelectorAll('.inline-composer')) extra.remove();
    unmark([...copy.querySelectorAll('.sel, .has-comment')]);
    return copy;
  }
  // The composer follows the selection's last row, which is one of the marked rows.
  for (const row of drawn.marked) {
    if (row.nextElementSibling?.classList.contains('inline-composer'))
      row.nextElementSibling.remove();
  }
  unmark(drawn.marked);
  return drawn.body;
}

export function bannerText(shown: number, total: number): string {
  const n = new Intl.NumberFormat();
  return `Large file: showing first ${n.format(shown)} of ${n.format(total)} lines. You can still comment on shown lines.`;
}

function undecoratedBody(
  lines: readonly string[],
  language: string,
  container: Element,
): HTMLElement {
  if (lastDrawn && lastDrawn.lines === lines && lastDrawn.language === language)
    return reusedBody(lastDrawn, container);
  const body = document.createElement('div');
  body.className = 'code';
  if (lines.length > MAX_SHOWN_LINES) {
    const banner = document.createElement('div');
    banner.className = 'code-banner';
    banner.textContent = bannerText(MAX_SHOWN_LINES, lines.length);
    body.appendChild(banner);
  }
  body.insertAdjacentHTML('beforeend', rowsMarkup(sourceCells(lines, language)));
  return body;
}

/** The code body for `container`: the banner of a cut file, then the rows of the shown lines,
 * marked for the selection and the comments. */
export function buildCodeBody(
  container: Element,
  path: string,
  lines: readonly string[],
  language: string,
  selection: LineRange | null,
  commentRanges: readonly LineRange[],
): HTMLElement {
  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const body = undecoratedBody(lines, language, container);
  const blocks = rowBlocks(body);
  const counts = commentCounts(commentRanges, shown);
  const marked: Element[] = [];
  for (let n = 1; n <= shown; n++) {
    const count = counts[n]!;
    if (count === 0) continue;
    const row = rowElement(blocks, n)!;
    marked.push(row);
    row.classList.add('has-comment');
    const marker = row.children[1] as HTMLElement;
    marker.textContent = '●';
    marker.title = `${count} comment(s)`;
  }
  if (selection) {
    for (let n = Math.max(selection.start, 1); n <= Math.min(selection.end, shown); n++) {
      const row = rowElement(blocks, n)!;
      marked.push(row);
      row.classList.add('sel');
    }
  }
  lastDrawn = { path, lines, language, body, marked };
  return body;
}
