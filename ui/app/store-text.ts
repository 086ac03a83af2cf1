// Small text helpers of the workspace store.

/** Cuts a text at every CR LF, lone CR and lone LF; an empty text is one empty line. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

/** Lines `first` to `last` (1-based, inclusive) joined by LF; lines outside the file are left out. */
export function linesBetween(lines: readonly string[], first: number, last: number): string {
  return lines.slice(Math.max(first - 1, 0), Math.max(last, 0)).join('\n');
}

/** The message shown for a failure: the error's own message, or the value itself as text. */
export function messageOf(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const { message } = error as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return String(error);
}

/** The current time as an ISO 8601 UTC timestamp with milliseconds. */
export function isoNow(): string {
  return new Date().toISOString();
}
