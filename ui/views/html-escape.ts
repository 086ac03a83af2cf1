// Escaping of file text for insertion into markup.

const AMP = 38;
const LT = 60;
const GT = 62;
const QUOTE = 34;

function entity(code: number): string {
  return code === AMP ? '&amp;' : code === LT ? '&lt;' : code === GT ? '&gt;' : '&quot;';
}

/** Replaces &, <, > and the double quote by entities, in one pass. The apostrophe is kept. */
export function escapeHtml(text: string): string {
  return escapeRange(text, 0, text.length);
}

/** `escapeHtml` of `text.slice(start, end)`, without the slice when nothing needs escaping. */
export function escapeRange(text: string, start: number, end: number): string {
  let out = '';
  let from = start;
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    if (code <= GT && (code === AMP || code === LT || code === GT || code === QUOTE)) {
      out += text.slice(from, i) + entity(code);
      from = i + 1;
    }
  }
  return from === start ? text.slice(start, end) : out + text.slice(from, end);
}
