// Finding text in the open file works on its lines, not on drawn rows: the code view draws only
// the rows near the viewport, so a match may lie on a line that has no row yet.

/** One match: the line (from 1), the first character's index in it and the match's length. */
export interface LineMatch {
  readonly line: number;
  readonly column: number;
  readonly length: number;
}

/** Every match of `query` in the first `shown` lines, in order, matches not overlapping; case is
 * ignored unless `matchCase`. An empty query matches nothing. */
export function findInLines(
  lines: readonly string[],
  query: string,
  shown: number,
  matchCase = false,
): LineMatch[] {
  const matches: LineMatch[] = [];
  if (query === '') return matches;
  const needle = matchCase ? query : query.toLowerCase();
  const last = Math.min(shown, lines.length);
  for (let i = 0; i < last; i++) {
    const line = matchCase ? lines[i]! : lines[i]!.toLowerCase();
    for (let at = line.indexOf(needle); at >= 0; at = line.indexOf(needle, at + needle.length))
      matches.push({ line: i + 1, column: at, length: needle.length });
  }
  return matches;
}

/** The first match after line `from` (wrapping to the start), or null when there is none. */
export function nextMatch(matches: readonly LineMatch[], from: number): LineMatch | null {
  if (matches.length === 0) return null;
  return matches.find((m) => m.line > from) ?? matches[0]!;
}

/** The match at or after line `line`, wrapping to the start: where a new search begins. */
export function firstMatchFrom(matches: readonly LineMatch[], line: number): number {
  if (matches.length === 0) return -1;
  const at = matches.findIndex((m) => m.line >= line);
  return at >= 0 ? at : 0;
}

/**
 * One search over the open file's lines: its matches, which one is current, and the matches of
 * each line for the rows drawn. Next and previous wrap round the ends.
 */
export class LineFind {
  readonly matches: readonly LineMatch[];
  readonly #byLine = new Map<number, LineMatch[]>();
  #current: number;

  constructor(
    readonly query: string,
    lines: readonly string[],
    shown: number,
    readonly matchCase: boolean,
    fromLine: number,
  ) {
    this.matches = findInLines(lines, query, shown, matchCase);
    for (const match of this.matches) {
      const onLine = this.#byLine.get(match.line);
      if (onLine) onLine.push(match);
      else this.#byLine.set(match.line, [match]);
    }
    this.#current = firstMatchFrom(this.matches, fromLine);
  }

  /** The current match, or null when there is none. */
  get current(): LineMatch | null {
    return this.matches[this.#current] ?? null;
  }

  /** Makes the next match current (the previous with `back`) and answers it. */
  step(back: boolean): LineMatch | null {
    const count = this.matches.length;
    if (count === 0) return null;
    this.#current = (this.#current + (back ? count - 1 : 1)) % count;
    return this.current;
  }

  /** The matches on line `line`, in order. */
  onLine(line: number): readonly LineMatch[] {
    return this.#byLine.get(line) ?? [];
  }

  /** "3 of 12", "No matches", or nothing before anything is typed. */
  countText(): string {
    if (this.query === '') return '';
    const count = this.matches.length;
    return count === 0 ? 'No matches' : `${this.#current + 1} of ${count}`;
  }
}
