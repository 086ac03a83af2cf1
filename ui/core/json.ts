// The two rules every layer applies to untyped JSON: what counts as an object, and which
// values count as empty.

/** A JSON object: neither null nor a list. */
export function isJsonObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Absent, null, false, zero and the empty text; an empty list or object is not empty. */
export function isEmptyValued(value: unknown): boolean {
  return value === undefined || value === null || value === false || value === 0 || value === '';
}
