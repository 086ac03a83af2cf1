// Windowing arithmetic shared by the code view and the file tree: rows of one fixed height,
// numbered from 1, with a few blocks of known height placed below given rows (the composer and
// the inline comments of the code view). Only the rows in and near the viewport are drawn; this
// says where each row sits and which rows a scroll position shows.

/** A block of `height` pixels that sits directly below row `after`. */
export interface RowInsert {
  readonly after: number;
  readonly height: number;
}

/** The rows `first` to `last`, inclusive; empty when `last` is below `first`. */
export interface RowRange {
  readonly first: number;
  readonly last: number;
}

export const EMPTY_RANGE: RowRange = { first: 1, last: 0 };

export class RowLayout {
  /** Rows that have blocks below them, ascending, each once. */
  readonly #afters: number[] = [];
  /** `#below[i]`: the height of the blocks below rows `#afters[0..i-1]`. */
  readonly #below: number[] = [0];

  constructor(
    readonly rowCount: number,
    readonly rowHeight: number,
    inserts: readonly RowInsert[] = [],
  ) {
    const heights = new Map<number, number>();
    for (const { after, height } of inserts) {
      if (after < 1 || after > rowCount || !(height > 0)) continue;
      heights.set(after, (heights.get(after) ?? 0) + height);
    }
    for (const after of [...heights.keys()].sort((a, b) => a - b)) {
      this.#afters.push(after);
      this.#below.push(this.#below[this.#below.length - 1]! + heights.get(after)!);
    }
  }

  /** Height of the blocks below rows before `line`. */
  #blocksAbove(line: number): number {
    let low = 0;
    let high = this.#afters.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (this.#afters[mid]! < line) low = mid + 1;
      else high = mid;
    }
    return this.#below[low]!;
  }

  /** Top edge of row `line`. */
  top(line: number): number {
    return (line - 1) * this.rowHeight + this.#blocksAbove(line);
  }

  /** Height of everything: every row and every block. */
  get height(): number {
    return this.rowCount * this.rowHeight + this.#below[this.#below.length - 1]!;
  }

  /** The row drawn at `y`, or the row whose block is there; clamped to the rows that exist. */
  lineAt(y: number): number {
    if (this.rowCount === 0) return 0;
    let low = 1;
    let high = this.rowCount;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.top(mid) <= y) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  /** The rows that a viewport of `viewportHeight` at `scrollTop` shows, widened by `overscan`
   * rows on each side. */
  range(scrollTop: number, viewportHeight: number, overscan = 0): RowRange {
    if (this.rowCount === 0) return EMPTY_RANGE;
    const first = this.lineAt(Math.max(0, scrollTop));
    const last = this.lineAt(Math.max(0, scrollTop + viewportHeight - 1));
    return {
      first: Math.max(1, first - overscan),
      last: Math.min(this.rowCount, last + overscan),
    };
  }

  /** The scroll position that shows row `line` in the middle of the viewport. */
  centred(line: number, viewportHeight: number): number {
    const top = this.top(Math.min(Math.max(line, 1), this.rowCount));
    return Math.max(0, top - Math.max(0, (viewportHeight - this.rowHeight) / 2));
  }
}

/** True when `outer` holds every row of `inner`. */
export function covers(outer: RowRange, inner: RowRange): boolean {
  if (inner.last < inner.first) return true;
  return outer.first <= inner.first && inner.last <= outer.last;
}
