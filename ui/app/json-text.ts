// JSON text of the hand-off files ("review.json", live.jsonl lines).

import { wellFormedDeep } from '../core/unicode';

/** Line separators that some line readers split on, although JSON allows them raw in text. */
const UNICODE_LINE_ENDS = /[\u0085\u2028\u2029]/g;

/**
 * JSON.stringify's layout (two-space indented with `indent` 2, compact without),
 * with lone surrogates written as U+FFFD and U+0085, U+2028 and U+2029 as \u
 * escapes (lower-case hex), so that no reader splits a record on them. Those three
 * characters occur only inside strings, so replacing them in the text is exact.
 */
export function jsonText(value: unknown, indent?: number): string {
  const text = JSON.stringify(wellFormedDeep(value), null, indent);
  return text.replace(
    UNICODE_LINE_ENDS,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}
