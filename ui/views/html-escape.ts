// Escaping of file text for insertion into markup.

const ENTITY_OF: (string | undefined)[] = [];
ENTITY_OF['&'.charCodeAt(0)] = '&amp;';
ENTITY_OF['<'.charCodeAt(0)] = '&lt;';
ENTITY_OF['>'.charCodeAt(0)] = '&gt;';
ENTITY_OF['"'.charCodeAt(0)] = '&quot;';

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
    if (code <= 62) {
      const entity = ENTITY_OF[code];
      if (entity !== undefined) {
        out += text.slice(from, i) + entity;
        from = i + 1;
      }
    }
  }
  return from === start ? text.slice(start, end) : out + text.slice(from, end);
}
