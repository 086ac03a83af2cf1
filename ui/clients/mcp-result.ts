// The value of a `tools/call` result, whichever of the shapes servers use it comes in.
import { isJsonObject } from '../core/json';
import { member } from './wire';

function textOf(item: unknown): string {
  const text = member(item, 'text');
  return typeof text === 'string' ? text : '';
}

/** Each text as JSON, or undefined as soon as one is not JSON. */
function everyAsJson(texts: string[]): unknown[] | undefined {
  const values: unknown[] = [];
  for (const text of texts) {
    try {
      values.push(JSON.parse(text));
    } catch {
      return undefined;
    }
  }
  return values;
}

/**
 * Structured content as the tool meant it. Structured content is always an object, so
 * servers wrap any other value (a list of routes, say) as the one member `result`.
 */
function structuredValue(structured: unknown): unknown {
  if (isJsonObject(structured)) {
    const keys = Object.keys(structured);
    if (keys.length === 1 && keys[0] === 'result') return structured.result;
  }
  return structured;
}

/**
 * The value of a `tools/call` result: its structured content when it has one; else, when it
 * has several text items that are each JSON, the list of their values; else its texts joined
 * with line feeds, parsed as JSON when they form JSON. An error-flagged result fails with its
 * texts.
 */
export function unwrapToolResult(result: unknown): unknown {
  if (result === null || result === undefined) return null;
  const content = member(result, 'content');
  const items = Array.isArray(content) ? content : [];
  if (member(result, 'isError')) {
    const message = items.map(textOf).join('\n');
    throw new Error(message === '' ? 'tool reported an error' : message);
  }
  const structured = member(result, 'structuredContent');
  if (structured !== undefined && structured !== null) return structuredValue(structured);
  const texts = items.filter((item) => member(item, 'type') === 'text').map(textOf);
  if (texts.length > 1) {
    const values = everyAsJson(texts);
    if (values) return values;
  }
  const text = texts.join('\n');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
