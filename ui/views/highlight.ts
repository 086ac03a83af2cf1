// Line-at-a-time syntax highlighter for the code view.
//
// A small hand-written scanner per language (keywords, line comments, "/*"
// blocks, triple-quoted and back-tick strings), with the few constructs that
// span lines carried from one call to the next in `HighlightState.block`.
// JSON lines go through a separate substitution-based highlighter.
//
// This runs for every line of every file opened, so the scanner works on
// character codes, never slices a word unless it could be a keyword, and
// emits unclassed text in as few escaped pieces as possible.

/** A construct left open at the end of a line: the text that ends it and its token class. */
export interface HighlightBlock {
  readonly close: string;
  readonly cls: string;
}

/** State carried from one line to the next; other fields are passed along untouched. */
export interface HighlightState {
  readonly block?: HighlightBlock | null;
  readonly [field: string]: unknown;
}

export interface HighlightResult {
  html: string;
  state: HighlightState;
}

/** Keyword sets, one text of space-separated words each, exactly as shown to reviewers. */
export const KEYWORDS = {
  python:
    'def class return if elif else for while import from as with try except finally raise yield lambda global nonlocal pass break continue in is not and or None True False async await self assert del match case',
  php: 'function class public private protected static return if else elseif for foreach while do switch case break continue new echo print try catch finally throw namespace use extends implements interface trait abstract final const var global instanceof as fn match null true false $this',
  ruby: 'def class module return if elsif else unless case when then for while do begin rescue ensure raise yield lambda proc nil true false self require require_relative attr_accessor attr_reader attr_writer end new and or not in',
  javascript:
    'function class return if else for while do switch case break continue new const let var import export from default extends async await yield try catch finally throw typeof instanceof in of null undefined true false this super static get set',
  typescript:
    'function class return if else for while do switch case break continue new const let var import export from default extends implements interface type enum async await yield try catch finally throw typeof instanceof in of null undefined true false this super static get set public private protected readonly abstract as keyof namespace declare',
} as const;

type KeywordSetName = keyof typeof KEYWORDS;

/**
 * A keyword set with a cheap pre-check: most identifiers are rejected by
 * their first character and length before any substring is taken.
 */
class KeywordSet {
  private readonly words: Set<string>;
  private readonly maxLength: number;
  /** possible[firstCode * (maxLength + 1) + length] is 1 when some keyword has that shape. */
  private readonly possible: Uint8Array;

  constructor(list: string) {
    const words = list.split(/\s+/).filter((w) => w !== '');
    this.words = new Set(words);
    this.maxLength = words.reduce((max, w) => Math.max(max, w.length), 0);
    this.possible = new Uint8Array(128 * (this.maxLength + 1));
    for (const w of words) this.possible[w.charCodeAt(0) * (this.maxLength + 1) + w.length] = 1;
  }

  has(line: string, start: number, end: number): boolean {
    const length = end - start;
    if (length > this.maxLength) return false;
    const first = line.charCodeAt(start);
    if (first >= 128 || this.possible[first * (this.maxLength + 1) + length] === 0) return false;
    return this.words.has(line.slice(start, end));
  }
}

interface LanguageRules {
  readonly keywords: KeywordSet;
  readonly lineComment: string | null;
  readonly blockComments: boolean;
  readonly tripleQuotes: boolean;
  readonly backticks: boolean;
}

const KEYWORD_SETS = new Map<KeywordSetName, KeywordSet>(
  (Object.keys(KEYWORDS) as KeywordSetName[]).map((name) => [name, new KeywordSet(KEYWORDS[name])]),
);

function rules(
  set: KeywordSetName,
  lineComment: string | null,
  blockComments: boolean,
  tripleQuotes: boolean,
  backticks: boolean,
): LanguageRules {
  return { keywords: KEYWORD_SETS.get(set)!, lineComment, blockComments, tripleQuotes, backticks };
}

const DEFAULT_RULES = rules('javascript', null, false, false, false);

const LANGUAGES = new Map<string, LanguageRules>();
function define(keys: string[], languageRules: LanguageRules): void {
  for (const key of keys) LANGUAGES.set(key, languageRules);
}
define(['python'], rules('python', '#', false, true, false));
define(['php'], rules('php', '//', true, false, false));
define(['ruby'], rules('ruby', '#', false, false, false));
define(['javascript', 'js'], rules('javascript', '//', true, false, true));
define(['typescript', 'ts', 'nodejs'], rules('typescript', '//', true, false, true));
define(['css', 'scss'], rules('javascript', null, true, false, false));
define(['sql'], rules('javascript', '--', true, false, false));
define(['bash', 'yaml'], rules('javascript', '#', false, false, false));

// Character codes used by the scanner.
const BACKSLASH = 92;
const BACKTICK = 96;
const DOUBLE_QUOTE = 34;
const APOSTROPHE = 39;
const SLASH = 47;
const STAR = 42;
const OPEN_PAREN = 40;

/** Character classes for ASCII codes, as bit flags. */
const DIGIT = 1;
const LETTER = 2;
const UNDERSCORE = 4;
const DOLLAR = 8;
const AT = 16;
const NUMBER_TAIL = 32; // digits, a-f, A-F, x, X, underscore, dot
const ESCAPED = 64; // characters that escapeHtml rewrites

const CHAR_CLASS = new Uint8Array(128);
for (let c = 48; c <= 57; c++) CHAR_CLASS[c] |= DIGIT | NUMBER_TAIL;
for (let c = 65; c <= 90; c++) CHAR_CLASS[c] |= LETTER;
for (let c = 97; c <= 122; c++) CHAR_CLASS[c] |= LETTER;
for (const ch of 'abcdefABCDEFxX_.') CHAR_CLASS[ch.charCodeAt(0)] |= NUMBER_TAIL;
CHAR_CLASS[95] |= UNDERSCORE;
CHAR_CLASS[36] |= DOLLAR;
CHAR_CLASS[64] |= AT;
for (const ch of '&<>"') CHAR_CLASS[ch.charCodeAt(0)] |= ESCAPED;

const WORD_START = LETTER | UNDERSCORE | DOLLAR | AT;
const WORD_PART = LETTER | DIGIT | UNDERSCORE | DOLLAR;
const IDENTIFIER = LETTER | DIGIT | UNDERSCORE;

function charClass(code: number): number {
  return code < 128 ? CHAR_CLASS[code]! : 0;
}

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Replaces &, <, > and the double quote by entities, in one pass. The apostrophe is kept. */
export function escapeHtml(text: string): string {
  return escapeRange(text, 0, text.length);
}

function escapeRange(text: string, start: number, end: number): string {
  let out = '';
  let from = start;
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    if (code < 128 && (CHAR_CLASS[code]! & ESCAPED) !== 0) {
      out += text.slice(from, i) + ENTITIES[text[i]!];
      from = i + 1;
    }
  }
  return from === start ? text.slice(start, end) : out + text.slice(from, end);
}

function span(cls: string, text: string, start: number, end: number): string {
  return '<span class="' + cls + '">' + escapeRange(text, start, end) + '</span>';
}

const EMPTY_STATE: HighlightState = Object.freeze({});
const NBSP = '&nbsp;';

/**
 * Highlights one line (without its line break) and returns its markup and the
 * state for the next line. The given state is never modified.
 */
export function highlightLine(line: string, language = 'text', state: HighlightState = EMPTY_STATE): HighlightResult {
  if (language === 'json') return { html: highlightJsonLine(line), state };
  const lang = LANGUAGES.get(language) ?? DEFAULT_RULES;
  const length = line.length;
  let html = '';
  let pos = 0;
  let next = state;

  const open = state.block;
  if (open) {
    const found = line.indexOf(open.close);
    if (found < 0) {
      const content = length === 0 ? NBSP : escapeRange(line, 0, length);
      return { html: '<span class="' + open.cls + '">' + content + '</span>', state };
    }
    pos = found + open.close.length;
    html = span(open.cls, line, 0, pos);
    next = { ...state, block: null };
  }

  const marker = lang.lineComment;
  const markerCode = marker === null ? -1 : marker.charCodeAt(0);
  let plainFrom = pos; // start of the pending unclassed text

  while (pos < length) {
    const code = line.charCodeAt(pos);
    const start = pos;
    let cls: string | null = null;

    if (code === markerCode && line.startsWith(marker!, pos)) {
      cls = 'tok-comment';
      pos = length;
    } else if (code === SLASH && lang.blockComments && line.charCodeAt(pos + 1) === STAR) {
      cls = 'tok-comment';
      const close = line.indexOf('*/', pos + 2);
      if (close < 0) {
        pos = length;
        next = { ...next, block: { close: '*/', cls } };
      } else {
        pos = close + 2;
      }
    } else if (
      (code === DOUBLE_QUOTE || code === APOSTROPHE) &&
      lang.tripleQuotes &&
      line.charCodeAt(pos + 1) === code &&
      line.charCodeAt(pos + 2) === code
    ) {
      cls = 'tok-string';
      const delimiter = code === DOUBLE_QUOTE ? '"""' : "'''";
      const close = line.indexOf(delimiter, pos + 3);
      if (close < 0) {
        pos = length;
        next = { ...next, block: { close: delimiter, cls } };
      } else {
        pos = close + 3;
      }
    } else if (code === BACKTICK && lang.backticks) {
      cls = 'tok-string';
      pos = walkString(line, pos + 1, BACKTICK);
      if (pos > length) {
        pos = length;
        next = { ...next, block: { close: '`', cls } };
      }
    } else if (code === DOUBLE_QUOTE || code === APOSTROPHE) {
      cls = 'tok-string';
      pos = Math.min(walkString(line, pos + 1, code), length);
    } else {
      const kind = charClass(code);
      if ((kind & DIGIT) !== 0 && (pos === 0 || (charClass(line.charCodeAt(pos - 1)) & IDENTIFIER) === 0)) {
        cls = 'tok-number';
        pos++;
        while (pos < length && (charClass(line.charCodeAt(pos)) & NUMBER_TAIL) !== 0) pos++;
      } else if ((kind & WORD_START) !== 0) {
        pos++;
        while (pos < length && (charClass(line.charCodeAt(pos)) & WORD_PART) !== 0) pos++;
        if (lang.keywords.has(line, start, pos)) cls = 'tok-keyword';
        else if (line.charCodeAt(pos) === OPEN_PAREN) cls = 'tok-fn';
      } else {
        pos++;
      }
    }

    if (cls !== null) {
      if (plainFrom < start) html += escapeRange(line, plainFrom, start);
      html += span(cls, line, start, pos);
      plainFrom = pos;
    }
  }
  if (plainFrom < length) html += escapeRange(line, plainFrom, length);

  return { html: html === '' ? NBSP : html, state: next };
}

/**
 * Walks a quoted string from `from` to just past its closing `quote`, a
 * backslash skipping the character after it. Answers a position beyond the
 * line's end when the string is not closed on the line.
 */
function walkString(line: string, from: number, quote: number): number {
  const length = line.length;
  let i = from;
  while (i < length) {
    const code = line.charCodeAt(i);
    if (code === quote) return i + 1;
    i += code === BACKSLASH ? 2 : 1;
  }
  return length + 1;
}

// JSON: substitutions over the escaped line. A quoted stretch runs from one
// "&quot;" to the next; "&" may only appear right after a backslash, so a
// stretch never swallows an entity, while an escaped quote is taken inside.
const QUOTED = String.raw`&quot;(?:\\[\s\S]|[^&])*?&quot;`;
const JSON_KEY = new RegExp(`(${QUOTED})(\\s*:)`, 'g');
const JSON_STRING = new RegExp(`(:\\s*)(${QUOTED})`, 'g');
const JSON_LITERAL = /\b(?:true|false|null)\b/g;
const JSON_NUMBER = /-?\b\d+(?:\.\d+)?\b/g;

/** Highlights one line of a JSON file; the result is markup whose spans may nest. */
export function highlightJsonLine(line: string): string {
  let html = escapeHtml(line);
  // Most lines hold a quote; those without one skip the two string passes.
  if (html.includes('&quot;')) {
    html = html.replace(JSON_KEY, '<span class="tok-key">$1</span>$2');
    html = html.replace(JSON_STRING, '$1<span class="tok-string">$2</span>');
  }
  html = html.replace(JSON_LITERAL, '<span class="tok-keyword">$&</span>');
  html = html.replace(JSON_NUMBER, '<span class="tok-number">$&</span>');
  return html === '' ? NBSP : html;
}
