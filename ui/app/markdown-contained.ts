// A reviewer's Markdown (a comment body, the instructions for the agent) stays
// Markdown in "review.md" (lists, emphasis, quotes, code), but nothing in it can
// reach the structure around it. Outside its own code blocks, a line that would
// start a heading (ATX or setext), a link-reference definition or an HTML block
// gets a backslash before its first character, tags that hide or swallow what
// follows them (<details>, <script>, <!--, ...) get one wherever they stand, and a
// top-level fence the text leaves open is closed at its end.
//
// To know which lines are code, the text is scanned with CommonMark's block rules
// for the containers (block quotes, list items) and the leaves that hold code
// (fenced and indented code blocks) and paragraphs (for lazy lines and setext
// underlines). Every other construct is read as a paragraph, which errs towards
// escaping: a backslash too many is visible, a missing one lets text act as markup.

const TAB_STOP = 4;

/** A line with tabs expanded to their tab stops, and the source index of every column. */
interface Columns {
  text: string;
  source: number[];
}

function expandTabs(line: string): Columns {
  let text = '';
  const source: number[] = [];
  for (let i = 0; i < line.length; i += 1) {
    const width = line[i] === '\t' ? TAB_STOP - (text.length % TAB_STOP) : 1;
    text += line[i] === '\t' ? ' '.repeat(width) : line[i];
    for (let k = 0; k < width; k += 1) source.push(i);
  }
  return { text, source };
}

/** Only spaces and tabs: other white space (a no-break space) makes a line of text. */
function isBlank(text: string): boolean {
  return /^[ \t]*$/.test(text);
}

function spacesAt(text: string, column: number): number {
  let n = 0;
  while (text[column + n] === ' ') n += 1;
  return n;
}

interface Container {
  kind: 'quote' | 'item';
  /** For a list item, the column its content starts at. */
  column: number;
  /** For a list item, whether a non-blank line has been seen in it. */
  hasContent: boolean;
}

type Leaf = 'none' | 'paragraph' | 'fence' | 'indented-code';

/** Tags whose unclosed start hides or swallows everything after it in a browser. */
const SWALLOWING_TAG =
  /<\/?(?:details|summary|script|style|textarea|pre|title|xmp|iframe|noembed|noframes|noscript|plaintext|template|select|object)(?=[\s/>]|$)|<!--/gi;
const HTML_BLOCK_START = /^<(?:\/?[A-Za-z][A-Za-z0-9-]*(?=[\s/>]|$)|[!?])/;
const ATX_HEADING = /^#{1,6}(?= |$)/;
const SETEXT_UNDERLINE = /^(?:=+|-+) *$/;
const THEMATIC_BREAK = /^(?:(?:\* *){3,}|(?:- *){3,}|(?:_ *){3,})$/;
const LIST_MARKER = /^(?:[-+*]|(\d{1,9})[.)])(?= |$)/;
const FENCE_OPEN = /^(`{3,}|~{3,})([^]*)$/;

function escapedAt(text: string, index: number): boolean {
  let backslashes = 0;
  while (text[index - 1 - backslashes] === '\\') backslashes += 1;
  return backslashes % 2 === 1;
}

/** A backslash before every swallowing tag that is not escaped already. */
function escapeSwallowingTags(line: string): string {
  return line.replace(SWALLOWING_TAG, (tag, index: number) =>
    escapedAt(line, index) ? tag : '\\' + tag,
  );
}

class ContainedScanner {
  private open: Container[] = [];
  private leaf: Leaf = 'none';
  private fence: { char: string; length: number; depth: number } | null = null;

  constructor(private readonly lines: string[]) {}

  /** The line at `index`, escaped where it would reach outside the text. */
  line(index: number): string {
    const raw = this.lines[index];
    const { text, source } = expandTabs(raw);
    const blankFrom = (at: number) => isBlank(text.slice(at));
    let column = 0;
    let matched = 0;
    for (const c of this.open) {
      if (c.kind === 'quote') {
        const indent = spacesAt(text, column);
        if (indent > 3 || text[column + indent] !== '>') break;
        column += indent + 1;
        if (text[column] === ' ') column += 1;
      } else if (blankFrom(column)) {
        if (!c.hasContent) break;
      } else {
        if (column + spacesAt(text, column) < c.column) break;
        column = c.column;
        c.hasContent = true;
      }
      matched += 1;
    }
    const allMatched = matched === this.open.length;

    if (this.leaf === 'fence' && this.fence) {
      if (allMatched) {
        if (this.closesFence(text.slice(column))) this.leaf = 'none';
        return raw;
      }
      this.leaf = 'none';
    }
    if (this.leaf === 'indented-code' && allMatched) {
      if (blankFrom(column) || spacesAt(text, column) >= 4) return raw;
      this.leaf = 'none';
    }
    const mayBeLazy = this.leaf === 'paragraph' && !allMatched;
    let opened = false;
    const openBlock = (container?: Container) => {
      if (!opened) this.open = this.open.slice(0, matched);
      opened = true;
      if (container) this.open.push(container);
    };

    for (;;) {
      if (blankFrom(column)) {
        if (!allMatched) openBlock();
        this.leaf = 'none';
        return raw;
      }
      const indent = spacesAt(text, column);
      const continuesParagraph = this.leaf === 'paragraph' && !opened;
      if (indent >= 4) {
        if (continuesParagraph) return this.paragraphLine(raw, mayBeLazy);
        openBlock();
        this.leaf = 'indented-code';
        return raw;
      }
      const start = column + indent;
      const rest = text.slice(start);
      if (rest.startsWith('>')) {
        openBlock({ kind: 'quote', column: 0, hasContent: true });
        column = start + 1 + (text[start + 1] === ' ' ? 1 : 0);
        this.leaf = 'none';
        continue;
      }
      if (continuesParagraph && SETEXT_UNDERLINE.test(rest)) {
        return this.paragraphLine(insertBackslash(raw, source[start]), mayBeLazy);
      }
      if (THEMATIC_BREAK.test(rest)) {
        openBlock();
        this.leaf = 'none';
        return raw;
      }
      const marker = LIST_MARKER.exec(rest);
      const emptyItem = marker !== null && isBlank(rest.slice(marker[0].length));
      // Only a marker inside all the open containers meets the paragraph itself; on a
      // line that leaves a container, commonmark.js opens an item for any marker (a
      // sibling item, or a new list where markdown-it reads lazy text), so the rest
      // of the line is scanned as an item's content.
      const interrupts =
        !continuesParagraph || !allMatched || (!emptyItem && (!marker?.[1] || marker[1] === '1'));
      if (marker && interrupts) {
        const afterMarker = start + marker[0].length;
        const gap = spacesAt(text, afterMarker);
        const contentColumn = emptyItem || gap > 4 ? afterMarker + 1 : afterMarker + gap;
        openBlock({ kind: 'item', column: contentColumn, hasContent: !emptyItem });
        this.leaf = 'none';
        if (emptyItem) return raw;
        column = contentColumn;
        continue;
      }
      const fence = FENCE_OPEN.exec(rest);
      const infoHasBacktick = fence !== null && fence[1][0] === '`' && fence[2].includes('`');
      if (fence && !infoHasBacktick) {
        openBlock();
        this.leaf = 'fence';
        this.fence = { char: fence[1][0], length: fence[1].length, depth: this.open.length };
        return raw;
      }
      const breaksOut =
        // Not a fence, but a parser whose check of the info string stops at U+2028 or
        // U+2029 (as commonmark.js does) reads one.
        (infoHasBacktick && /^[^`]*[\u2028\u2029]/.test(fence[2])) ||
        ATX_HEADING.test(rest) ||
        HTML_BLOCK_START.test(rest) ||
        (rest.startsWith('[') && this.definesLink(index, rest));
      const line = breaksOut ? insertBackslash(raw, source[start]) : raw;
      if (continuesParagraph) return this.paragraphLine(line, mayBeLazy);
      openBlock();
      this.leaf = 'paragraph';
      return escapeSwallowingTags(line);
    }
  }

  /** The fence line that closes what the text leaves open, or null when nothing needs it. */
  closingFence(): string | null {
    // A fence inside a quote or a list item ends with its container, at the blank
    // line or the unindented line that follows the text.
    if (this.leaf !== 'fence' || !this.fence || this.fence.depth > 0) return null;
    return this.fence.char.repeat(this.fence.length);
  }

  private paragraphLine(line: string, lazy: boolean): string {
    // A lazy line keeps the containers open: it continues their paragraph.
    if (!lazy) this.leaf = 'paragraph';
    return escapeSwallowingTags(line);
  }

  private closesFence(rest: string): boolean {
    const fence = this.fence!;
    const indent = spacesAt(rest, 0);
    if (indent > 3) return false;
    const body = rest.slice(indent);
    let run = 0;
    while (body[run] === fence.char) run += 1;
    return run >= fence.length && isBlank(body.slice(run));
  }

  /** Whether "]:" follows before the paragraph ends: a definition's label may span lines. */
  private definesLink(index: number, rest: string): boolean {
    if (rest.includes(']:')) return true;
    for (let i = index + 1; i < this.lines.length && !isBlank(this.lines[i]); i += 1) {
      if (this.lines[i].includes(']:')) return true;
    }
    return false;
  }
}

function insertBackslash(line: string, index: number): string {
  return line.slice(0, index) + '\\' + line.slice(index);
}

/**
 * The reviewer's Markdown `text`, escaped so that nothing in it reaches outside it.
 * Line ends are kept as they are; a top-level fence left open is closed on a line
 * of its own.
 */
export function containedMarkdown(text: string): string {
  const parts = text.split(/(\r\n|\r|\n)/);
  const lines = parts.filter((_, i) => i % 2 === 0);
  const scanner = new ContainedScanner(lines);
  let out = '';
  for (let i = 0; i < parts.length; i += 1) {
    out += i % 2 === 0 ? scanner.line(i / 2) : parts[i];
  }
  const close = scanner.closingFence();
  return close === null ? out : `${out}\n${close}`;
}
