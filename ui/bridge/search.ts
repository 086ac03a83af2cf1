// Project search through the bridge. In the desktop host the search is the host's ripgrep run:
// `search_text` with `stream` answers the first lines as soon as there are any, and each further
// `search_text` with the search's number and a cursor (`from`) answers the lines after it as
// soon as there are more, until one says `done`; the host answers every call once, so results
// arrive as a chain of short waits. In a browser the search runs in a Web Worker over the
// directory handles; the worker posts its batches itself.
import type { SearchBatch, SearchRequest } from './search-types';
import type { DirectoryHandle, ProjectRoot } from './types';

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

interface HostBatch extends SearchBatch {
  search: number;
}

/** Runs a search in the host; `onBatch` gets each step, the last one with `done`. */
export async function hostSearch(
  invoke: Invoke,
  root: ProjectRoot,
  request: SearchRequest,
  onBatch: (batch: SearchBatch) => void,
): Promise<void> {
  let reply = (await invoke('search_text', { root, ...request, stream: true })) as HostBatch;
  let received = reply.matches.length;
  onBatch(reply);
  while (!reply.done) {
    reply = (await invoke('search_text', {
      root,
      search: reply.search,
      from: received,
    })) as HostBatch;
    received += reply.matches.length;
    onBatch(reply);
  }
}

let worker: Worker | null = null;
/** Settles the running search's promise when it is ended from outside. */
let settleRunning: (() => void) | null = null;

/** Ends the browser's running search, if any; its promise settles without a last batch. */
export function browserCancelSearch(): void {
  worker?.terminate();
  worker = null;
  settleRunning?.();
  settleRunning = null;
}

/** Runs a search in a fresh worker, ending the one before; settles when the last batch came. */
export function browserSearch(
  root: DirectoryHandle,
  request: SearchRequest,
  onBatch: (batch: SearchBatch) => void,
): Promise<void> {
  browserCancelSearch();
  const own = new Worker(new URL('./search-worker.js', import.meta.url), { type: 'module' });
  worker = own;
  return new Promise((resolve, reject) => {
    settleRunning = resolve;
    own.onmessage = (event: MessageEvent) => {
      const data = event.data as { batch?: SearchBatch; error?: string };
      if (data.error !== undefined) reject(new Error(data.error));
      else if (data.batch) onBatch(data.batch);
      if (data.error !== undefined || data.batch?.done) {
        own.terminate();
        if (worker === own) {
          worker = null;
          settleRunning = null;
        }
        resolve();
      }
    };
    own.onerror = (event) => {
      event.preventDefault();
      if (worker === own) {
        worker = null;
        settleRunning = null;
      }
      reject(new Error(event.message || 'the search worker failed to start'));
    };
    own.postMessage({ root, request });
  });
}
