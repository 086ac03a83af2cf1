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

import { escapeHtml, escapeRange } from './html-escape';
import { highlightJsonLine } from './highlight-json';

export { escapeHtml, highlightJsonLine };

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
 * A keyword set that answers without taking a substring: the words are
 * bucketed by first character and length, and a word of the line is compared
 * in place with the few keywords of its bucket.
 */
class KeywordSet {
  private readonly stride: number;
  private readonly buckets: (string[] | undefined)[] = [];

  constructor(list: string) {
    const words = list.split(/\s+/).filter((w) => w !== '');
    this.stride = words.reduce((max, w) => Math.max(max, w.length), 0) + 1;
    for (const w of words) {
      const key = w.charCodeAt(0) * this.stride + w.length;
      (this.buckets[key] ??= []).push(w);
    }
  }

  has(line: string, start: number, end: number): boolean {
    const length = end - start;
    if (length >= this.stride) return false;
    const bucket = this.buckets[line.charCodeAt(start) * this.stride + length];
    if (bucket === undefined) return false;
    for (let i = 0; i < bucket.length; i++) if (line.startsWith(bucket[i]!, start)) return true;
    return false;
  }
}

/**
 * What a character may start, per language, as bit flags over ASCII codes.
 * Most characters start nothing, so the scanner passes them with one lookup.
 */
const STARTS_LINE_COMMENT = 1;
const STARTS_BLOCK_COMMENT = 2;
const STARTS_TRIPLE_QUOTE = 4;
const STARTS_BACKTICK_STRING = 8;
const STARTS_QUOTED_STRING = 16;
const STARTS_NUMBER = 32;
const STARTS_WORD = 64;
/** Not a start: &, < and >, which make the plain text around them need escaping. */
const NEEDS_ESCAPE = 128;

interface LanguageRules {
  readonly keywords: KeywordSet;
  readonly lineComment: string;
  readonly starts: Uint8Array;
}

const KEYWORD_SETS = new Map<KeywordSetName, KeywordSet>(
  (Object.keys(KEYWORDS) as KeywordSetName[]).map((name) => [name, new KeywordSet(KEYWORDS[name])]),
);

/** ASCII codes of the characters in `chars`. */
function codes(chars: string): number[] {
  return [...chars].map((ch) => ch.charCodeAt(0));
}

const DIGITS = '0123456789';
const LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** What a language's scanner recognises besides words, numbers and quoted strings. */
interface RuleOptions {
  keywords: KeywordSetName;
  /** The text that starts a comment running to the end of the line. */
  lineComment?: string;
  /** Block comments between slash-star and star-slash, also across lines. */
  blockComments?: boolean;
  /** Triple-quoted strings, also across lines. */
  tripleQuotes?: boolean;
  /** Back-tick strings, also across lines. */
  backticks?: boolean;
}

function rules({
  keywords,
  lineComment,
  blockComments = false,
  tripleQuotes = false,
  backticks = false,
}: RuleOptions): LanguageRules {
  const starts = new Uint8Array(128);
  const mark = (chars: string, flag: number) =>
    codes(chars).forEach((code) => (starts[code]! |= flag));
  if (lineComment !== undefined) mark(lineComment[0]!, STARTS_LINE_COMMENT);
  if (blockComments) mark('/', STARTS_BLOCK_COMMENT);
  if (tripleQuotes) mark(`"'`, STARTS_TRIPLE_QUOTE);
  if (backticks) mark('`', STARTS_BACKTICK_STRING);
  mark(`"'`, STARTS_QUOTED_STRING);
  mark(DIGITS, STARTS_NUMBER);
  mark(LETTERS + '_$@', STARTS_WORD);
  mark('&<>', NEEDS_ESCAPE);
  return { keywords: KEYWORD_SETS.get(keywords)!, lineComment: lineComment ?? '', starts };
}

const DEFAULT_RULES = rules({ keywords: 'javascript' });

const LANGUAGES = new Map<string, LanguageRules>();
function define(keys: string[], languageRules: LanguageRules): void {
  for (const key of keys) LANGUAGES.set(key, languageRules);
}
define(['python'], rules({ keywords: 'python', lineComment: '#', tripleQuotes: true }));
define(['php'], rules({ keywords: 'php', lineComment: '//', blockComments: true }));
define(['ruby'], rules({ keywords: 'ruby', lineComment: '#' }));
define(['javascript', 'js'], rules({
  keywords: 'javascript',
  lineComment: '//',
  blockComments: true,
  backticks: true,
}));
define(['typescript', 'ts', 'nodejs'], rules({
  keywords: 'typescript',
  lineComment: '//',
  blockComments: true,
  backticks: true,
}));
define(['css', 'scss'], rules({ keywords: 'javascript', blockComments: true }));
define(['sql'], rules({ keywords: 'javascript', lineComment: '--', blockComments: true }));
define(['bash', 'yaml'], rules({ keywords: 'javascript', lineComment: '#' }));

/** Membership tables over ASCII codes. */
function table(chars: string): Uint8Array {
  const t = new Uint8Array(128);
  for (const code of codes(chars)) t[code] = 1;
  return t;
}
const IDENTIFIER_CHAR = table(LETTERS + DIGITS + '_');
const WORD_CHAR = table(LETTERS + DIGITS + '_$');
const NUMBER_CHAR = table(DIGITS + 'abcdefABCDEFxX_.');

function isIn(set: Uint8Array, code: number): boolean {
  return code < 128 && set[code] === 1;
}

const BACKSLASH = 92;
const BACKTICK = 96;
const DOUBLE_QUOTE = 34;
const STAR = 42;
const OPEN_PAREN = 40;

const COMMENT = 'tok-comment';
const STRING = 'tok-string';
const CLOSE_TAG = '</span>';
const COMMENT_TAG = '<span class="tok-comment">';
const STRING_TAG = '<span class="tok-string">';
const NUMBER_TAG = '<span class="tok-number">';
const KEYWORD_TAG = '<span class="tok-keyword">';
const FN_TAG = '<span class="tok-fn">';

function span(cls: string, text: string, start: number, end: number): string {
  return '<span class="' + cls + '">' + escapeRange(text, start, end) + CLOSE_TAG;
}

function plainText(line: string, start: number, end: number, escapes: boolean): string {
  return escapes ? escapeRange(line, start, end) : line.slice(start, end);
}

function rulesFor(language: string): LanguageRules {
  return LANGUAGES.get(language) ?? DEFAULT_RULES;
}

const EMPTY_STATE: HighlightState = Object.freeze({});
const NBSP = '&nbsp;';

/**
 * Highlights one line (without its line break) and returns its markup and the
 * state for the next line. The given state is never modified.
 */
export function highlightLine(
  line: string,
  language = 'text',
  state: HighlightState = EMPTY_STATE,
): HighlightResult {
  if (language === 'json') return { html: highlightJsonLine(line), state };
  const lang = rulesFor(language);
  const starts = lang.starts;
  const length = line.length;
  let html = '';
  let pos = 0;
  let next = state;

  const open = state.block;
  if (open) {
    const found = line.indexOf(open.close);
    if (found < 0) {
      const content = length === 0 ? NBSP : escapeRange(line, 0, length);
      return { html: '<span class="' + open.cls + '">' + content + CLOSE_TAG, state };
    }
    pos = found + open.close.length;
    html = span(open.cls, line, 0, pos);
    next = { ...state, block: null };
  }

  let plainFrom = pos; // start of the pending unclassed text
  let plainEscapes = false; // whether that text holds a character to escape

  while (pos < length) {
    const code = line.charCodeAt(pos);
    const can = code < 128 ? starts[code]! : 0;
    if (can === 0) {
      pos++;
      continue;
    }
    if (can === NEEDS_ESCAPE) {
      plainEscapes = true;
      pos++;
      continue;
    }
    const start = pos;
    let tag: string | null = null; // the span opened for this run, if any
    let escape = true; // numbers and words hold nothing to escape

    if ((can & STARTS_LINE_COMMENT) !== 0 && line.startsWith(lang.lineComment, pos)) {
      tag = COMMENT_TAG;
      pos = length;
    } else if ((can & STARTS_BLOCK_COMMENT) !== 0 && line.charCodeAt(pos + 1) === STAR) {
      tag = COMMENT_TAG;
      const close = line.indexOf('*/', pos + 2);
      if (close < 0) {
        pos = length;
        next = { ...next, block: { close: '*/', cls: COMMENT } };
      } else {
        pos = close + 2;
      }
    } else if (
      (can & STARTS_TRIPLE_QUOTE) !== 0 &&
      line.charCodeAt(pos + 1) === code &&
      line.charCodeAt(pos + 2) === code
    ) {
      tag = STRING_TAG;
      const delimiter = code === DOUBLE_QUOTE ? '"""' : "'''";
      const close = line.indexOf(delimiter, pos + 3);
      if (close < 0) {
        pos = length;
        next = { ...next, block: { close: delimiter, cls: STRING } };
      } else {
        pos = close + 3;
      }
    } else if ((can & STARTS_BACKTICK_STRING) !== 0) {
      tag = STRING_TAG;
      pos = walkString(line, pos + 1, BACKTICK);
      if (pos > length) {
        pos = length;
        next = { ...next, block: { close: '`', cls: STRING } };
      }
    } else if ((can & STARTS_QUOTED_STRING) !== 0) {
      tag = STRING_TAG;
      pos = Math.min(walkString(line, pos + 1, code), length);
    } else if (
      (can & STARTS_NUMBER) !== 0 &&
      (pos === 0 || !isIn(IDENTIFIER_CHAR, line.charCodeAt(pos - 1)))
    ) {
      tag = NUMBER_TAG;
      escape = false;
      pos++;
      while (pos < length && isIn(NUMBER_CHAR, line.charCodeAt(pos))) pos++;
    } else if ((can & STARTS_WORD) !== 0) {
      pos++;
      while (pos < length && isIn(WORD_CHAR, line.charCodeAt(pos))) pos++;
      if (lang.keywords.has(line, start, pos)) tag = KEYWORD_TAG;
      else if (line.charCodeAt(pos) === OPEN_PAREN) tag = FN_TAG;
      escape = false;
    } else {
      pos++;
    }

    if (tag !== null) {
      if (plainFrom < start) html += plainText(line, plainFrom, start, plainEscapes);
      plainEscapes = false;
      html += tag + (escape ? escapeRange(line, start, pos) : line.slice(start, pos)) + CLOSE_TAG;
      plainFrom = pos;
    }
  }
  if (plainFrom < length) html += plainText(line, plainFrom, length, plainEscapes);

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
