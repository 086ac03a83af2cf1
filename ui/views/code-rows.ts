// The rows of the code view. The highlighter runs once over a file, in line order with its state
// passed from line to line, and every row drawn later takes its cell from that pass; files over
// 3000 lines are not highlighted, and their rows take the line as text. Only the few rows in and
// near the viewport exist at a time, and they are filled again as the view scrolls.
import type { LineRange } from '../app/review-types';
import type { LineChanges } from '../app/change-lines';
import { severityLabel, severityRank } from '../app/review-order';
import { highlightLine, type HighlightState } from './highlight';

export const MAX_SHOWN_LINES = 6000;
export const MAX_HIGHLIGHTED_LINES = 3000;
/** Height of one row in pixels; the stylesheet takes it from the rows' layer. */
export const CODE_ROW_HEIGHT = 20;
const TAB_WIDTH = 8;

/** Made on first use: creating it loads locale data that the start-up need not wait for. */
let numberFormat: Intl.NumberFormat | undefined;
const grouped = (n: number) => (numberFormat ??= new Intl.NumberFormat()).format(n);

/** The banner of a file over 3000 lines: why it is plain text, and where it is cut; null for
 * files that are shown whole and highlighted. */
export function bannerText(total: number): string | null {
  if (total <= MAX_HIGHLIGHTED_LINES) return null;
  const plain = `Not highlighted: files over ${grouped(MAX_HIGHLIGHTED_LINES)} lines are shown as plain text, so that they open at once.`;
  if (total <= MAX_SHOWN_LINES) return `Large file: ${grouped(total)} lines. ${plain}`;
  return `Large file: showing first ${grouped(MAX_SHOWN_LINES)} of ${grouped(total)} lines. You can still comment on shown lines. ${plain}`;
}

/** The source cell of each shown line, from one highlighting pass made when the file is opened
 * (up to 3000 lines) or from the escaped text of the line as it is drawn (above). */
export class SourceCells {
  readonly shown: number;
  readonly plain: boolean;
  readonly #lines: readonly string[];
  readonly #cells: readonly string[] | null;

  constructor(lines: readonly string[], language: string) {
    this.#lines = lines;
    this.shown = Math.min(lines.length, MAX_SHOWN_LINES);
    this.plain = lines.length > MAX_HIGHLIGHTED_LINES;
    this.#cells = this.plain ? null : highlightedCells(lines, language);
  }

  /** Fills a source cell with line `n`: the highlighted markup, or the plain line as text in the
   * cell's one text node (kept, so that refilling creates no node). */
  fill(src: Element, n: number): void {
    if (this.#cells) {
      src.innerHTML = this.#cells[n - 1]!;
      return;
    }
    const line = this.#lines[n - 1]!;
    const text = line === '' ? ' ' : line;
    const node = src.firstChild;
    if (node && node.nodeType === 3 && node === src.lastChild) (node as Text).data = text;
    else src.textContent = text;
  }
}

function highlightedCells(lines: readonly string[], language: string): string[] {
  const cells = new Array<string>(lines.length);
  let state: HighlightState | undefined;
  for (let i = 0; i < lines.length; i++) {
    const result = highlightLine(lines[i]!, language, state);
    cells[i] = result.html;
    state = result.state;
  }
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

/** The severities of the comments on each commented line, most severe first. */
export function lineSeverities(
  comments: readonly { readonly range: LineRange; readonly severity: string }[],
  shown: number,
): Map<number, string[]> {
  const byLine = new Map<number, string[]>();
  const ranked = [...comments].sort((a, b) => severityRank(a.severity) - severityRank(b.severity));
  for (const { range, severity } of ranked) {
    for (let n = Math.max(range.start, 1); n <= Math.min(range.end, shown); n++) {
      const list = byLine.get(n);
      if (list) list.push(severity);
      else byLine.set(n, [severity]);
    }
  }
  return byLine;
}

/** What marks a row: the selection, the comment count and severities per line, the line gone to
 * last, the keyboard's line cursor (0: none) and the file's changes against the git base (null
 * when it has none). */
export interface RowMarks {
  readonly selection: LineRange | null;
  readonly counts: Uint32Array;
  readonly severities: ReadonlyMap<number, readonly string[]>;
  readonly target: number;
  readonly cursor: number;
  readonly changes: LineChanges | null;
}

/** The gutter's change classes of line `n`: a bar on added or changed lines, a small marker
 * below a line after which lines were removed (above line 1 when the first lines were). */
export function changeClass(n: number, changes: LineChanges | null): string {
  if (!changes) return '';
  let cls = '';
  const mark = changes.marks.get(n);
  if (mark) cls += mark === 'add' ? ' chg-add' : ' chg-mod';
  if (changes.deletedAfter.has(n)) cls += ' chg-del-below';
  if (n === 1 && changes.deletedAfter.has(0)) cls += ' chg-del-above';
  return cls;
}

export function rowClass(n: number, marks: RowMarks): string {
  const { selection, counts } = marks;
  let cls = 'cl';
  if (selection && n >= selection.start && n <= selection.end) cls += ' sel';
  if (counts[n]) cls += ' has-comment';
  if (n === marks.target) cls += ' target';
  if (n === marks.cursor) cls += ' cursor';
  return cls + changeClass(n, marks.changes);
}

/** The marker cell's text, tooltip and spoken name for line `n`: the name says the comments'
 * severities in words, which the marker's colour does not. */
export function markerOf(
  n: number,
  marks: Pick<RowMarks, 'counts' | 'severities'>,
): { text: string; title: string | null; name: string | null } {
  const count = marks.counts[n] ?? 0;
  if (!count) return { text: '', title: null, name: null };
  const words = (marks.severities.get(n) ?? []).map(severityLabel).join(', ');
  const name = `${count} ${count === 1 ? 'comment' : 'comments'}${words ? `: ${words}` : ''}`;
  return { text: '●', title: `${count} comment(s)`, name };
}

/** An empty row element, filled by `fillRow`. */
export function newRow(): HTMLElement {
  const row = document.createElement('div');
  const number = document.createElement('span');
  number.className = 'ln';
  number.textContent = ' ';
  const marker = document.createElement('span');
  marker.className = 'cm';
  const source = document.createElement('code');
  source.className = 'src';
  row.append(number, marker, source);
  return row;
}

/** Fills a row element with line `n`, writing only what differs from what it holds. */
export function fillRow(row: HTMLElement, n: number, cells: SourceCells, marks: RowMarks): void {
  const cls = rowClass(n, marks);
  if (row.className !== cls) row.className = cls;
  const number = String(n);
  row.dataset.line = number;
  const [ln, cm, src] = row.children as unknown as [Element, HTMLElement, Element];
  (ln.firstChild as Text).data = number;
  markRow(cm, n, marks);
  cells.fill(src, n);
}

/** Sets the marker cell of line `n` from the comments on it. */
export function markRow(cm: HTMLElement, n: number, marks: RowMarks): void {
  const marker = markerOf(n, marks);
  if (cm.textContent !== marker.text) cm.textContent = marker.text;
  if (marker.title === null) {
    if (cm.hasAttribute('title')) cm.removeAttribute('title');
  } else if (cm.title !== marker.title) cm.title = marker.title;
  if (marker.name === null) {
    if (cm.hasAttribute('aria-label')) {
      cm.removeAttribute('aria-label');
      cm.removeAttribute('role');
    }
  } else if (cm.getAttribute('aria-label') !== marker.name) {
    cm.setAttribute('role', 'img');
    cm.setAttribute('aria-label', marker.name);
  }
}

/** Removed lines as one block of rows, shown between the others in the unified diff; their text
 * is set as text. They are no `.cl` rows: a click on them selects nothing. */
export function removedBlock(lines: readonly string[]): HTMLElement {
  const block = document.createElement('div');
  block.className = 'diff-removed';
  for (const line of lines) {
    const row = document.createElement('div');
    row.className = 'dl';
    const number = document.createElement('span');
    number.className = 'ln';
    const sign = document.createElement('span');
    sign.className = 'cm';
    sign.textContent = '\u2212';
    const source = document.createElement('code');
    source.className = 'src';
    source.textContent = line === '' ? ' ' : line;
    row.append(number, sign, source);
    block.append(row);
  }
  return block;
}

/** The widest shown line in character cells, tabs expanded: the width of the rows, so that the
 * code scrolls sideways by the same amount wherever it is scrolled to. */
export function widestLine(lines: readonly string[], shown: number): number {
  let widest = 0;
  for (let i = 0; i < shown; i++) {
    const line = lines[i]!;
    if (line.length * TAB_WIDTH <= widest) continue;
    let columns = 0;
    for (let c = 0; c < line.length; c++) {
      const code = line.charCodeAt(c);
      if (code === 9) columns += TAB_WIDTH - (columns % TAB_WIDTH);
      else if ((code & 0xfc00) !== 0xdc00) columns++; // a surrogate pair is one character
    }
    if (columns > widest) widest = columns;
  }
  return widest;
}
