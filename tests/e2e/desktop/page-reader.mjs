// Reads the page of an application that runs without WebDriver, through WebKit's remote
// inspector: started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT, the engine lists its page
// at http://127.0.0.1:PORT/ and evaluates scripts sent over a WebSocket. The inspector only
// reads: input still comes from the real pointer and keyboard, and the page's dialogs keep their
// ordinary handling (a WebDriver session would accept a close confirmation by itself).
import WebSocket from 'ws';
import { waitUntil } from './harness.mjs';

const ANSWER_MS = 10_000;

/**
 * The inspector endpoint of the page the server at `port` lists first, waiting for it.
 * @param {number} port
 * @param {number} timeoutMs
 */
async function pageSocket(port, timeoutMs) {
  let socket = '';
  const listed = await waitUntil(async () => {
    try {
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      socket = /socket\/\d+\/\d+\/WebPage/.exec(listing)?.[0] ?? '';
    } catch {
      // The engine has not started its inspector server yet.
    }
    return socket !== '';
  }, timeoutMs);
  if (!listed) throw new Error(`no inspectable page on port ${port}`);
  return `ws://127.0.0.1:${port}/${socket}`;
}

/**
 * @typedef {object} PageReader
 * @property {(expression: string) => Promise<unknown>} evaluate the expression's value (JSON-able)
 * @property {(expression: string, what: string, timeoutMs?: number) => Promise<void>} waitFor
 *   waits until the expression is truthy; the error names `what`
 * @property {() => void} close
 */

/**
 * Connects to the page of the application whose inspector server listens on `port`.
 * @param {number} port
 * @returns {Promise<PageReader>}
 */
export async function connectToPage(port, timeoutMs = 20_000) {
  const ws = new WebSocket(await pageSocket(port, timeoutMs));
  /** @type {Map<number, { resolve: (value: unknown) => void, reject: (error: Error) => void }>} */
  const pending = new Map();
  let nextId = 1;
  /** @type {string | undefined} */
  let target;

  ws.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.error && pending.has(message.id)) {
      pending.get(message.id)?.reject(new Error(message.error.message));
      pending.delete(message.id);
    } else if (
      message.method === 'Target.targetCreated' &&
      message.params.targetInfo.type === 'page'
    ) {
      target = message.params.targetInfo.targetId;
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const reply = JSON.parse(message.params.message);
      const waiting = pending.get(reply.id);
      if (!waiting) return;
      pending.delete(reply.id);
      if (reply.error) waiting.reject(new Error(reply.error.message));
      else if (reply.result.wasThrown) waiting.reject(new Error(reply.result.result.description));
      else waiting.resolve(reply.result.result.value);
    }
  });
  // A failed connection also closes, and the close fails whatever still waits.
  ws.on('error', () => {});
  ws.on('close', () => {
    for (const waiting of pending.values()) waiting.reject(new Error('the page went away'));
    pending.clear();
  });
  try {
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    // The engine names the page's target as soon as the connection opens.
    if (!(await waitUntil(() => target !== undefined, timeoutMs))) {
      throw new Error(`the inspector on port ${port} named no page`);
    }
  } catch (error) {
    ws.terminate();
    throw error;
  }

  /** @param {string} expression */
  const evaluate = (expression) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      // A page that never answers (stopped, or gone with its process) fails the step.
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`the page did not answer ${expression}`));
      }, ANSWER_MS);
      pending.set(id, {
        resolve: (value) => (clearTimeout(timer), resolve(value)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
      const inner = { id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
      ws.send(
        JSON.stringify({
          id,
          method: 'Target.sendMessageToTarget',
          params: { targetId: target, message: JSON.stringify(inner) },
        }),
      );
    });

  /**
   * @param {string} expression
   * @param {string} what
   */
  const waitFor = async (expression, what, timeoutMs = 15_000) => {
    if (!(await waitUntil(() => evaluate(expression), timeoutMs))) {
      throw new Error(`timed out waiting until ${what}`);
    }
  };
  return { evaluate, waitFor, close: () => ws.close() };
}
