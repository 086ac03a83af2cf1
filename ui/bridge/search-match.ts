// Text search in the page: the options as a JavaScript regular expression, the matching lines
// of one text, and include/exclude globs. Used by the browser's search worker and for the
// built-in demo project, so both give what the host's ripgrep gives: the same record per line.
import { MATCH_TEXT_UNITS } from './search-types';
import type { SearchMatch, SearchRequest } from './search-types';

/** Smart case: a capital letter written in the query (escapes like \W do not count). */
export function hasCapital(query: string, regex: boolean): boolean {
  const written = regex ? query.replace(/\\./gu, '') : query;
  return /\p{Lu}/u.test(written);
}

/** Escapes only the syntax characters: with the u flag, an escaped "-" or "," is an error. */
function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/**
 * The request as one global, multi-line regular expression. Throws the engine's SyntaxError
 * for an invalid regular expression.
 */
export function searchPattern(request: SearchRequest): RegExp {
  const regex = request.regex ?? false;
  let source = regex ? request.query : escapeRegExp(request.query);
  if (request.wholeWord) source = `(?<![\\p{L}\\p{N}_])(?:${source})(?![\\p{L}\\p{N}_])`;
  const caseSensitive = request.caseSensitive ?? hasCapital(request.query, regex);
  return new RegExp(source, caseSensitive ? 'gmu' : 'gimu');
}

/** The matching lines of `text`; a match that runs over a line break is not one. */
export function matchLines(path: string, text: string, pattern: RegExp): SearchMatch[] {
  const found: SearchMatch[] = [];
  let line = 1;
  let lineStart = 0; // index of the current line's first character
  let counted = 0; // text before this index has had its line breaks counted
  let current: SearchMatch | null = null;
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    const start = m.index;
    const end = start + m[0].length;
    if (m[0].length === 0) pattern.lastIndex = end + 1;
    if (m[0].includes('\n')) continue;
    for (let nl = text.indexOf('\n', counted); nl !== -1 && nl < start;) {
      line += 1;
      lineStart = nl + 1;
      nl = text.indexOf('\n', nl + 1);
    }
    counted = start;
    if (current === null || current.line !== line) {
      current = {
        path,
        line,
        column: start - lineStart + 1,
        text: lineAt(text, lineStart),
        ranges: [],
      };
      found.push(current);
    }
    current.ranges.push([start - lineStart, end - lineStart]);
  }
  for (const match of found) clipToLimit(match);
  return found;
}

function lineAt(text: string, start: number): string {
  const nl = text.indexOf('\n', start);
  const line = text.slice(start, nl === -1 ? text.length : nl);
  return line.endsWith('\r') ? line.slice(0, -1) : line;
}

function clipToLimit(match: SearchMatch): void {
  if (match.text.length <= MATCH_TEXT_UNITS) return;
  let cut = MATCH_TEXT_UNITS;
  const last = match.text.charCodeAt(cut - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut -= 1; // never half a surrogate pair
  match.text = match.text.slice(0, cut);
  match.ranges = match.ranges
    .filter(([start]) => start < cut)
    .map(([start, end]) => [start, Math.min(end, cut)]);
}

/** A glob as a test of a relative path; without "/" it tests the last segment at any depth. */
export function globTest(glob: string): (path: string) => boolean {
  const anchored = glob.includes('/');
  const body = glob.startsWith('/') ? glob.slice(1) : glob;
  const pattern = new RegExp(`^${globSource(body)}$`, 'u');
  return (path) => pattern.test(anchored ? path : (path.split('/').pop() ?? path));
}

function globSource(glob: string): string {
  let out = '';
  let braces = 0;
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i]!;
    if (c === '\\' && i + 1 < glob.length) {
      out += escapeRegExp(glob[i + 1]!);
      i += 1;
    } else if (glob.startsWith('**/', i)) {
      out += '(?:.*/)?';
      i += 2;
    } else if (glob.startsWith('/**', i) && i + 3 === glob.length) {
      out += '(?:/.*)?';
      i += 2;
    } else if (glob.startsWith('**', i)) {
      out += '.*';
      i += 1;
    } else if (c === '*') out += '[^/]*';
    else if (c === '?') out += '[^/]';
    else if (c === '{') {
      braces += 1;
      out += '(?:';
    } else if (c === '}' && braces > 0) {
      braces -= 1;
      out += ')';
    } else if (c === ',' && braces > 0) out += '|';
    else if (c === '[') {
      const close = glob.indexOf(']', i + 2);
      if (close === -1) out += '\\[';
      else {
        const inner = glob
          .slice(i + 1, close)
          .replace(/^!/, '^')
          .replace(/\\/g, '\\\\');
        out += `[${inner}]`;
        i = close;
      }
    } else out += escapeRegExp(c);
  }
  return out;
}

/** Which files a request searches and which folders it enters, by their relative paths. */
export function pathFilter(request: SearchRequest): {
  file: (path: string) => boolean;
  folder: (path: string) => boolean;
} {
  const include = (request.include ?? []).map(globTest);
  const exclude = (request.exclude ?? []).map(globTest);
  const excluded = (path: string) => exclude.some((test) => test(path));
  // A file is left out also when one of its folders is (a walk never enters them).
  const inExcludedFolder = (path: string) => {
    for (let slash = path.indexOf('/'); slash !== -1; slash = path.indexOf('/', slash + 1)) {
      if (excluded(path.slice(0, slash))) return true;
    }
    return false;
  };
  return {
    file: (path) =>
      !excluded(path) &&
      !inExcludedFolder(path) &&
      (include.length === 0 || include.some((test) => test(path))),
    folder: (path) => !excluded(path),
  };
}

/** A whole search over texts held in memory (the demo project), as one finished batch. */
export function searchTexts(
  texts: Iterable<readonly [string, string]>,
  request: SearchRequest,
  cap: number,
): { matches: SearchMatch[]; truncated: boolean; files: number; total: number } {
  const pattern = searchPattern(request);
  const filter = pathFilter(request);
  const matches: SearchMatch[] = [];
  let files = 0;
  let total = 0;
  for (const [path, text] of texts) {
    if (!filter.file(path)) continue;
    const found = matchLines(path, text, pattern);
    if (found.length === 0) continue;
    files += 1;
    total += found.length;
    matches.push(...found.slice(0, Math.max(0, cap - matches.length)));
  }
  return { matches, truncated: total > matches.length, files, total };
}
