// The row elements of a windowed list, kept in its layer and filled again as the window moves.
// After a short move, rows that stay in the window are left alone and the few that leave it are
// moved to the edge where new rows come in and refilled there; after a long move (or a jump past
// the whole window) every row is refilled where it stands, since a moved element has to be
// styled again and a refilled one does not. Elements are made only when the window grows.
import type { RowRange } from './row-window';

export class RowPool {
  /** The drawn rows in order: `#rows[i]` shows line `#first + i`. */
  readonly #rows: HTMLElement[] = [];
  #first = 1;

  constructor(
    readonly layer: HTMLElement,
    private readonly make: () => HTMLElement,
    private readonly fill: (row: HTMLElement, line: number) => void,
  ) {}

  /** The drawn row of `line`, if it is drawn. */
  row(line: number): HTMLElement | undefined {
    return line >= this.#first ? this.#rows[line - this.#first] : undefined;
  }

  /** Every drawn row with its line, in order. */
  *entries(): IterableIterator<[number, HTMLElement]> {
    for (let i = 0; i < this.#rows.length; i++) yield [this.#first + i, this.#rows[i]!];
  }

  /** True when `element` is one of the drawn rows. */
  holds(element: Element): boolean {
    const line = Number((element as HTMLElement).dataset?.line);
    return this.row(line) === element;
  }

  /** Shows the rows of `range` (none when it is empty). Elements other than rows in the layer
   * stay where they are; rows come in after the last element or before the first row. With
   * `keepLines`, rows that stay in the window keep their line (an element placed after one of
   * them stays with it). */
  show(range: RowRange, keepLines = false): void {
    const rows = this.#rows;
    const count = Math.max(0, range.last - range.first + 1);
    const keepFirst = Math.max(this.#first, range.first);
    const keepLast = Math.min(this.#first + rows.length - 1, range.last);
    const kept = keepLast - keepFirst + 1;
    if (count === 0 || kept <= 0 || (!keepLines && kept < rows.length / 2)) {
      this.#refillInPlace(range, count);
      return;
    }
    const free = rows.splice(0, keepFirst - this.#first);
    free.push(...rows.splice(kept));
    const take = (line: number) => {
      const row = free.pop() ?? this.make();
      this.fill(row, line);
      return row;
    };
    const before: HTMLElement[] = [];
    for (let line = range.first; line < keepFirst; line++) before.push(take(line));
    const after: HTMLElement[] = [];
    for (let line = keepLast + 1; line <= range.last; line++) after.push(take(line));
    for (const row of free) row.remove();
    if (before.length) rows[0]!.before(...before);
    if (after.length) this.layer.append(...after);
    rows.unshift(...before);
    rows.push(...after);
    this.#first = range.first;
  }

  #refillInPlace(range: RowRange, count: number): void {
    const rows = this.#rows;
    for (let i = 0; i < Math.min(rows.length, count); i++) this.fill(rows[i]!, range.first + i);
    while (rows.length > count) rows.pop()!.remove();
    if (rows.length < count) {
      const added: HTMLElement[] = [];
      while (rows.length < count) {
        const row = this.make();
        this.fill(row, range.first + rows.length);
        rows.push(row);
        added.push(row);
      }
      this.layer.append(...added);
    }
    this.#first = range.first;
  }
}
