// Writing outside text into "review.md" so that every CommonMark renderer reads it
// as the text it is: inside code fences, inside code spans, or as one line of
// inline text. Ordinary text (no backticks at line starts, no Markdown syntax in
// names) comes out exactly as it goes in.

/** CR LF, CR or LF: every line end a CommonMark parser recognises. */
export const LINE_END = /\r\n|\r|\n/g;

/** The text split at every line end. */
export function splitLines(text: string): string[] {
  return text.split(LINE_END);
}

/** The text on one line: each line end becomes one space. */
export function oneLine(text: string): string {
  return text.replace(LINE_END, ' ');
}

/** Every line end of the text followed by `indent`, so each line after the first is indented too. */
export function indentAfterLineEnds(text: string, indent: string): string {
  return text.replace(LINE_END, (end) => end + indent);
}

function longestRun(text: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of text) {
    run = c === char ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

/**
 * The longest run of `char` that opens a line after its leading spaces and tabs.
 * Any indentation counts: inside a list item a tab or a few spaces still leave a
 * run where it could close a fence.
 */
function longestRunOpeningALine(text: string, char: '`' | '~'): number {
  let longest = 0;
  for (const line of splitLines(text)) {
    const rest = line.replace(/^[ \t]+/, '');
    let run = 0;
    while (rest[run] === char) run += 1;
    if (run > longest) longest = run;
  }
  return longest;
}

export interface Fence {
  open: string;
  close: string;
}

/**
 * The fence lines around `content`: three backticks, or one more than the longest
 * backtick run opening a line of the content, so no content line closes it. An info
 * string holding a backtick cannot follow backticks, so such a block is fenced with
 * tildes, by the same rule. The info string is kept on the fence's line, read back as
 * given by every renderer.
 */
export function codeFence(content: string, info = ''): Fence {
  // Renderers read backslash escapes and entities in an info string: keep both literal.
  // A pipe is written as its character reference: with a pipe on the fence line and a
  // delimiter row ("---", "-|-") as the first content line, a renderer that tries
  // tables before fences (markdown-it) would read the two lines as a table.
  const infoLine = oneLine(info)
    .replace(/\\|&(?=#?[A-Za-z0-9]+;)/g, '\\$&')
    .replaceAll('|', '&#124;');
  const char = infoLine.includes('`') ? '~' : '`';
  const fence = char.repeat(Math.max(3, longestRunOpeningALine(content, char) + 1));
  // An info string starting with the fence's own character would lengthen the fence.
  const separator = infoLine.startsWith(char) ? ' ' : '';
  return { open: fence + separator + infoLine, close: fence };
}

/**
 * An inline code span showing `value` on one line: a delimiter one backtick longer
 * than the longest backtick run inside, and one space of padding when the value
 * starts or ends with a backtick or a space (renderers strip exactly that padding).
 * An empty value is a span of one space, since a span cannot be empty.
 */
export function codeSpan(value: string): string {
  const text = oneLine(value);
  if (text === '') return '` `';
  const delimiter = '`'.repeat(longestRun(text, '`') + 1);
  const allSpaces = /^ +$/.test(text);
  const pad = !allSpaces && /^[` ]|[` ]$/.test(text) ? ' ' : '';
  return delimiter + pad + text + pad + delimiter;
}

const ALPHANUMERIC = /[\p{L}\p{N}]/u;

/** Whether the character at `i` is a Markdown structure character where it stands. */
function isStructure(text: string, i: number): boolean {
  const c = text[i];
  const next = text.slice(i + 1);
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '[':
    case ']':
    case '~':
      return true;
    case '_': // Between two letters or digits it can neither open nor close emphasis.
      return !(ALPHANUMERIC.test(text[i - 1] ?? '') && ALPHANUMERIC.test(text[i + 1] ?? ''));
    case '<': // A tag, a comment, a declaration or an autolink.
      return /^[A-Za-z/!?]/.test(next);
    case '&': // An entity or a numeric character reference.
      return /^#?[A-Za-z0-9]+;/.test(next);
    case '#': // The closing run of a heading: only #s and white space up to the end.
      return (i === 0 || /[ \t]/.test(text[i - 1])) && /^#*[ \t]*$/.test(next);
    default:
      return false;
  }
}

/**
 * A one-line field (a project label, a server name, a retrieval source, ...) as
 * inline text: line ends become spaces and every character that Markdown would read
 * as structure where it stands gets a backslash.
 */
export function inlineText(value: string): string {
  const text = oneLine(value);
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    out += isStructure(text, i) ? '\\' + text[i] : text[i];
  }
  return out;
}

/**
 * After inline escaping, what can still open a block at a line start: a heading, a
 * quote, a list item or rule made of "-" or "+", a setext underline, an ordered
 * marker. ("*", "_", fences and tags are escaped inline already.) Escaping one that
 * would not open a block changes nothing in the rendered text.
 */
const BLOCK_START = /^( {0,3})(?:([#>=+-])|(\d{1,9})(?=[.)]))/;

/**
 * A text written after its list item's label whose line ends are kept: each further
 * line continues that item's paragraph, since whatever would open a block at its
 * start is escaped; the text is otherwise escaped as a one-line field.
 */
export function inlineLines(value: string): string {
  // A blank line would end the paragraph, so blank lines are left out with their line end.
  const parts = value.split(/(\r\n|\r|\n)/);
  for (let i = parts.length - 1; i > 0; i -= 2) {
    if (/^[ \t]*$/.test(parts[i])) parts.splice(i - 1, 2);
  }
  return parts
    .map((part, i) => {
      if (i % 2 === 1) return part;
      const line = inlineText(part);
      if (i === 0) return line;
      return line.replace(BLOCK_START, (_, indent: string, mark?: string, digits?: string) =>
        mark ? `${indent}\\${mark}` : `${indent}${digits}\\`,
      );
    })
    .join('');
}
