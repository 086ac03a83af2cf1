// Fuzzy matching of file paths for quick open: the query's characters must appear in the path in
// order (a subsequence, case ignored). Among the ways they can appear, the best scoring one is
// taken: characters that follow each other, that start a word (after "/", ".", "_", "-", a space,
// or a capital after a small letter) or that fall in the file's own name count for more.

export interface FuzzyMatch {
  readonly path: string;
  readonly score: number;
  /** Indices into `path` of the matched characters, ascending. */
  readonly positions: readonly number[];
}

const WORD_START = 6;
const PATH_START = 8;
const CONSECUTIVE = 8;
const IN_NAME = 3;
/** A query whose letters are all in the name, one after the other from its start, ranks first. */
const NAME_PREFIX = 30;

function startsWord(path: string, i: number): number {
  if (i === 0) return PATH_START;
  const before = path[i - 1]!;
  if (before === '/') return PATH_START;
  if ('._- '.includes(before)) return WORD_START;
  const here = path[i]!;
  if (before !== before.toUpperCase() && here !== here.toLowerCase()) return WORD_START;
  return 0;
}

/** The best way `query` matches `path`, or null when it does not. An empty query matches all. */
export function fuzzyMatch(query: string, path: string): FuzzyMatch | null {
  const q = query.toLowerCase().replace(/\s+/g, '');
  if (q === '') return { path, score: 0, positions: [] };
  const lower = path.toLowerCase();
  if (!isSubsequence(q, lower)) return null;
  const n = path.length;
  const m = q.length;
  const nameStart = path.lastIndexOf('/') + 1;
  const bonus = (i: number) => startsWord(path, i) + (i >= nameStart ? IN_NAME : 0);
  // best[k][i]: the best score with query character k matched at path index i (-Infinity: none);
  // from[k][i]: where character k - 1 was matched on that best way.
  const best: Float64Array[] = [];
  const from: Int32Array[] = [];
  for (let k = 0; k < m; k++) {
    const row = new Float64Array(n).fill(-Infinity);
    const back = new Int32Array(n).fill(-1);
    // The best of the previous row at indices before i - 1, carried along as i grows.
    let runMax = -Infinity;
    let runAt = -1;
    for (let i = k; i < n; i++) {
      if (k > 0 && i >= 2 && best[k - 1]![i - 2]! > runMax) {
        runMax = best[k - 1]![i - 2]!;
        runAt = i - 2;
      }
      if (lower[i] !== q[k]) continue;
      if (k === 0) {
        row[i] = bonus(i);
        continue;
      }
      const joined = best[k - 1]![i - 1]!;
      if (joined + CONSECUTIVE >= runMax && joined > -Infinity) {
        row[i] = joined + CONSECUTIVE + bonus(i);
        back[i] = i - 1;
      } else if (runMax > -Infinity) {
        row[i] = runMax + bonus(i);
        back[i] = runAt;
      }
    }
    best.push(row);
    from.push(back);
  }
  let end = -1;
  let score = -Infinity;
  for (let i = 0; i < n; i++) {
    if (best[m - 1]![i]! > score) {
      score = best[m - 1]![i]!;
      end = i;
    }
  }
  const positions = new Array<number>(m);
  for (let k = m - 1, i = end; k >= 0; k--) {
    positions[k] = i;
    i = from[k]![i]!;
  }
  if (lower.startsWith(q, nameStart)) score += NAME_PREFIX;
  return { path, score, positions };
}

function isSubsequence(q: string, text: string): boolean {
  let k = 0;
  for (let i = 0; i < text.length && k < q.length; i++) if (text[i] === q[k]) k++;
  return k === q.length;
}

/**
 * The paths `query` matches, best first, at most `limit`: by score, then the shorter path, then
 * the path order given.
 */
export function fuzzyRank(query: string, paths: readonly string[], limit: number): FuzzyMatch[] {
  const found: { match: FuzzyMatch; order: number }[] = [];
  paths.forEach((path, order) => {
    const match = fuzzyMatch(query, path);
    if (match) found.push({ match, order });
  });
  found.sort(
    (a, b) =>
      b.match.score - a.match.score ||
      a.match.path.length - b.match.path.length ||
      a.order - b.order,
  );
  return found.slice(0, limit).map((entry) => entry.match);
}
