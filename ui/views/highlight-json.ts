// JSON line highlighter.
//
// Its meaning is four regular-expression substitutions over the escaped line
// (`highlightJsonBySubstitution`): keys, string values, literals, numbers.
// A quoted stretch runs from one "&quot;" to the next; "&" may only appear
// right after a backslash, so a stretch never swallows an entity while an
// escaped quote is taken inside one. Spans of later passes nest inside
// earlier ones, and odd lines give oddly nested (but always escaped) markup.
//
// `highlightJsonLine` gives the same markup in one scan for lines without a
// backslash (nearly all lines of real JSON files), where a stretch is simply
// the text between two neighbouring double quotes with no &, < or > between
// them. Lines with a backslash, where the substitutions backtrack over
// escapes, go through the substitutions themselves.

import { escapeHtml } from './html-escape';

const QUOTED = String.raw`&quot;(?:\\[\s\S]|[^&])*?&quot;`;
const KEY = new RegExp(`(${QUOTED})(\\s*:)`, 'g');
const STRING_VALUE = new RegExp(`(:\\s*)(${QUOTED})`, 'g');
const LITERAL = /\b(?:true|false|null)\b/g;
const NUMBER = /-?\b\d+(?:\.\d+)?\b/g;

const NBSP = '&nbsp;';
const KEY_OPEN = '<span class="tok-key">';
const STRING_OPEN = '<span class="tok-string">';
const KEYWORD_OPEN = '<span class="tok-keyword">';
const NUMBER_OPEN = '<span class="tok-number">';
const CLOSE = '</span>';

/** The four substitutions, applied in order over the whole escaped line. */
export function highlightJsonBySubstitution(line: string): string {
  const html = escapeHtml(line)
    .replace(KEY, `${KEY_OPEN}$1${CLOSE}$2`)
    .replace(STRING_VALUE, `$1${STRING_OPEN}$2${CLOSE}`)
    .replace(LITERAL, `${KEYWORD_OPEN}$&${CLOSE}`)
    .replace(NUMBER, `${NUMBER_OPEN}$&${CLOSE}`);
  return html === '' ? NBSP : html;
}

/** Highlights one line of a JSON file; the result is markup whose spans may nest. */
export function highlightJsonLine(line: string): string {
  return line.includes('\\') ? highlightJsonBySubstitution(line) : scanJsonLine(line);
}

// ---- One-scan form for lines without a backslash ---------------------------

const QUOTE = 34;
const AMP = 38;
const LT = 60;
const GT = 62;
const COLON = 58;
const MINUS = 45;
const DOT = 46;

/** Marks on a double quote, set by the key and string-value passes. */
const OPENS_KEY = 1;
const CLOSES_KEY = 2;
const OPENS_STRING = 4;
const CLOSES_STRING = 8;

// Reused across calls: positions of the characters that escaping turns into
// entities, and the marks of the quotes among them.
let specials = new Int32Array(64);
let marks = new Uint8Array(64);

function isSpecial(code: number): boolean {
  return code === QUOTE || code === AMP || code === LT || code === GT;
}

/** The white space of regular expressions (`\s`). */
function isSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 160) return false;
  return (
    code === 160 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/** A word character of regular expressions (`\w`): ASCII letter, digit or underscore. */
function isWord(code: number): boolean {
  return (code >= 97 && code <= 122) || (code >= 65 && code <= 90) || isDigit(code) || code === 95;
}

function skipSpace(line: string, from: number): number {
  let i = from;
  while (i < line.length && isSpace(line.charCodeAt(i))) i++;
  return i;
}

function collectSpecials(line: string): number {
  let count = 0;
  for (let i = 0; i < line.length; i++) {
    if (!isSpecial(line.charCodeAt(i))) continue;
    if (count === specials.length) {
      const grown = new Int32Array(count * 2);
      grown.set(specials);
      specials = grown;
      marks = new Uint8Array(count * 2);
    }
    specials[count++] = i;
  }
  marks.fill(0, 0, count);
  return count;
}

function isQuoteAt(line: string, special: number, count: number): boolean {
  return special < count && line.charCodeAt(specials[special]!) === QUOTE;
}

/** Keys: a quoted stretch, optional white space, a colon. Matching resumes after the colon. */
function markKeys(line: string, count: number): void {
  let resume = 0;
  for (let k = 0; k < count; k++) {
    if (specials[k]! < resume || !isQuoteAt(line, k, count) || !isQuoteAt(line, k + 1, count))
      continue;
    const colon = skipSpace(line, specials[k + 1]! + 1);
    if (line.charCodeAt(colon) !== COLON) continue;
    marks[k]! |= OPENS_KEY;
    marks[k + 1]! |= CLOSES_KEY;
    resume = colon + 1;
  }
}

/**
 * String values: a colon, optional white space, a quoted stretch. A quote that
 * opens a key has the key's span in front of it, so it cannot open a value.
 */
function markStringValues(line: string, count: number): void {
  let k = 0;
  let colon = line.indexOf(':');
  while (colon >= 0) {
    const open = skipSpace(line, colon + 1);
    while (k < count && specials[k]! < open) k++;
    if (
      k < count &&
      specials[k] === open &&
      isQuoteAt(line, k, count) &&
      (marks[k]! & OPENS_KEY) === 0
    ) {
      if (isQuoteAt(line, k + 1, count)) {
        marks[k]! |= OPENS_STRING;
        marks[k + 1]! |= CLOSES_STRING;
        colon = line.indexOf(':', specials[k + 1]! + 1);
        continue;
      }
    }
    colon = line.indexOf(':', colon + 1);
  }
}

function scanJsonLine(line: string): string {
  const count = collectSpecials(line);
  if (count > 1) {
    markKeys(line, count);
    markStringValues(line, count);
  }

  let html = '';
  let plainFrom = 0;
  let k = 0;
  const length = line.length;
  let i = 0;
  while (i < length) {
    const code = line.charCodeAt(i);
    if (k < count && specials[k] === i) {
      html += line.slice(plainFrom, i) + entity(code, marks[k]!);
      plainFrom = ++i;
      k++;
      continue;
    }
    if (!isWord(code)) {
      i++;
      continue;
    }
    // A whole word: a literal, a number (all digits, with an optional
    // fraction and a minus sign right before it), or plain text.
    let end = i;
    let allDigits = true;
    while (end < length && isWord(line.charCodeAt(end))) {
      if (!isDigit(line.charCodeAt(end))) allDigits = false;
      end++;
    }
    let open: string | null = null;
    let start = i;
    if (allDigits) {
      open = NUMBER_OPEN;
      if (line.charCodeAt(end) === DOT && isDigit(line.charCodeAt(end + 1))) {
        let fraction = end + 1;
        while (fraction < length && isDigit(line.charCodeAt(fraction))) fraction++;
        if (fraction === length || !isWord(line.charCodeAt(fraction))) end = fraction;
      }
      if (start > plainFrom && line.charCodeAt(start - 1) === MINUS) start--;
    } else if (isLiteral(line, i, end)) {
      open = KEYWORD_OPEN;
    }
    if (open !== null) {
      html += line.slice(plainFrom, start) + open + line.slice(start, end) + CLOSE;
      plainFrom = end;
    }
    i = end;
  }
  html += line.slice(plainFrom);
  return html === '' ? NBSP : html;
}

function isLiteral(line: string, start: number, end: number): boolean {
  const length = end - start;
  if (length !== 4 && length !== 5) return false;
  const word = line.slice(start, end);
  return word === 'true' || word === 'null' || word === 'false';
}

function entity(code: number, mark: number): string {
  if (code === AMP) return '&amp;';
  if (code === LT) return '&lt;';
  if (code === GT) return '&gt;';
  if (mark === 0) return '&quot;';
  const before = mark & OPENS_KEY ? KEY_OPEN : mark & OPENS_STRING ? STRING_OPEN : '';
  const after = mark & (CLOSES_KEY | CLOSES_STRING) ? CLOSE : '';
  return before + '&quot;' + after;
}
