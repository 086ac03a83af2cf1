// Small helpers shared by the service clients for reading untyped JSON replies.
import { httpRequest } from '../bridge/bridge';
import { isEmptyValued, isJsonObject } from '../core/json';

/** How a client sends one HTTP exchange; the bridge's `httpRequest` unless a test gives another. */
export type HttpTransport = typeof httpRequest;

/** Longest part of a reply body quoted in an error message. */
export const ERROR_HEAD_CHARS = 200;

/** The first characters of a reply body, as quoted in error messages. */
export function replyHead(body: string): string {
  let head = '';
  let count = 0;
  // Counted by code point, so a quoted emoji is never cut in half.
  for (const char of body) {
    if (count++ === ERROR_HEAD_CHARS) break;
    head += char;
  }
  return head;
}

/** A base URL without its trailing "/" characters. */
export function withoutTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

/** A member of a JSON object; undefined for anything that is not an object. */
export function member(value: unknown, key: string): unknown {
  if (!isJsonObject(value)) return undefined;
  return Object.hasOwn(value, key) ? value[key] : undefined;
}

const HIT_LIST_MEMBERS = ['results', 'hits', 'matches'] as const;

/**
 * The hit list of a search reply: the first of `results`, `hits`, `matches` that is not
 * empty-valued (an empty list counts, and ends the choice), else the reply itself.
 */
export function searchHitList(reply: unknown): unknown {
  for (const key of HIT_LIST_MEMBERS) {
    const value = member(reply, key);
    if (!isEmptyValued(value)) return value;
  }
  return reply;
}
