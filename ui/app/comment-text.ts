// What the reviewer types for a comment, read for the model: its tags and the query that
// grounds it against the retrieval service.

/** How much of the quoted lines a grounding query carries. */
export const GROUNDING_SNIPPET_LIMIT = 400;

/** Comma-separated tags, trimmed, blanks dropped, in their order. */
export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

/** Query for grounding: the body, a line feed, then the start of the quoted lines. */
export function groundingQuery(body: string, snippet: string): string {
  return `${body}\n${snippet.slice(0, GROUNDING_SNIPPET_LIMIT)}`;
}
