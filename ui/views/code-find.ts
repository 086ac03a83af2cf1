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
