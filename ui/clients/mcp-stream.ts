// Reading an MCP reply body: plain JSON, or an event stream read the way browsers read one.
import { isEmptyValued, isJsonObject } from '../core/json';

export const NO_MESSAGE = 'No JSON-RPC message in MCP response';

/**
 * The data of every event in an event-stream text, in order. Lines end at CR LF, LF or CR;
 * the `data:` lines of one event are joined with line feeds; comments and every other field
 * (`event:`, `id:`, `retry:`) are ignored. The body has fully arrived, so a last event that
 * lacks its closing blank line still counts.
 */
export function eventStreamData(text: string): string[] {
  const events: string[] = [];
  let data: string[] | null = null;
  const dispatch = () => {
    if (data !== null) events.push(data.join('\n'));
    data = null;
  };
  for (const line of text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/)) {
    if (line === '') {
      dispatch();
      continue;
    }
    if (line.startsWith(':')) continue;
    const colon = line.indexOf(':');
    const field = colon === -1 ? line : line.slice(0, colon);
    if (field !== 'data') continue;
    const value = colon === -1 ? '' : line.slice(colon + 1);
    (data ??= []).push(value.startsWith(' ') ? value.slice(1) : value);
  }
  dispatch();
  return events;
}

function parsedOrUndefined(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined; // Not a message; the stream may still hold the reply.
  }
}

/** The messages of an event stream: each event's data as JSON, batches opened up. */
export function eventStreamMessages(text: string): unknown[] {
  return eventStreamData(text)
    .map(parsedOrUndefined)
    .flatMap((value) => (Array.isArray(value) ? value : [value]))
    .filter((value) => value !== undefined);
}

/** A response (not a request or notification from the server) to the request with this id. */
function answers(message: unknown, id: number): boolean {
  return (
    isJsonObject(message) &&
    message.id === id &&
    !Object.hasOwn(message, 'method') &&
    (Object.hasOwn(message, 'result') || Object.hasOwn(message, 'error'))
  );
}

/**
 * The JSON-RPC reply in a body. A body that is JSON is the reply itself. In an event stream
 * the reply is the message answering `id`: log notifications and requests the server sends
 * on the way are passed over. Without an `id`, the last message in the stream is taken.
 */
export function parseMcpBody(body: string, id?: number): unknown {
  const text = body.trim(); // trim() also drops a byte-order mark
  if (text.startsWith('{')) return JSON.parse(text);
  const messages = eventStreamMessages(text);
  const reply = id === undefined ? messages.at(-1) : messages.find((m) => answers(m, id));
  if (isEmptyValued(reply)) throw new Error(NO_MESSAGE);
  return reply;
}
