// Store and view tests build their stores here: a bridge that serves a project from memory,
// records every call in order and answers the writes as the desktop host does (an empty root is
// refused, an absent one is a missing key; any operation can be replaced per test), and the one
// store factory. Every live line and review.json handed to the bridge is checked against the
// published schemas.
import { afterEach } from 'vitest';
import { assertValidLiveLine, assertValidReviewJson } from '../../tests/schema/handoff-schemas.mjs';
import { folderRef, httpRequest } from '../bridge/bridge';
import type {
  BundleWriteResult,
  HttpReply,
  HttpRequest,
  ProjectRef,
  ProjectRoot,
  TreeEntry,
  WriteResult,
} from '../bridge/bridge';
import type {
  ChangeBatch,
  FileDiff,
  GitStatus,
  SearchBatch,
  SearchRequest,
} from '../bridge/bridge';
import { searchTexts } from '../bridge/search-match';
import type { StartConfig } from './config';
import { createReviewModel } from './review';
import { WorkspaceStore, type StoreBridge, type StoreOptions } from './store';
import { treeEntryFor } from './tree';

export type Call = [operation: string, ...args: unknown[]];

export interface FakeBridge extends StoreBridge {
  calls: Call[];
  /** The names of the recorded operations, in call order. */
  names(): string[];
  /** The lines handed to appendLive, in call order. */
  liveLines(): string[];
  /** Tells the store's change watch that `paths` changed, or with `overflow` that too many did. */
  changed(paths: string[], overflow?: boolean): void;
  /** Tells the store's change watch that the repository's state changed, with `paths` if any. */
  repositoryChanged(paths?: string[]): void;
  /** Whether a change watch is running (started and not stopped). */
  watching(): boolean;
}

/** Tree entries for paths; a path ending in "/" is a folder. */
export function treeOf(...paths: string[]): TreeEntry[] {
  return paths.map((raw) =>
    raw.endsWith('/') ? treeEntryFor(raw.slice(0, -1), false) : treeEntryFor(raw, true),
  );
}

/** A project at `root` whose files are `files`; the tree lists them and any `extraTree` rows. */
export function fakeBridge(
  project: {
    root?: string;
    label?: string;
    files?: Record<string, string>;
    tree?: TreeEntry[];
  } = {},
  overrides: Partial<StoreBridge> = {},
): FakeBridge {
  const root = project.root ?? '/work/shop';
  const files = project.files ?? {};
  // Without a tree of its own, the project's tree is its files as they are at each scan.
  const treeNow = () => project.tree ?? treeOf(...Object.keys(files));
  const calls: Call[] = [];
  const watch = changeWatch();
  const refuse = (command: string, given: ProjectRoot | undefined): void => {
    if (given === undefined) throw `command ${command} missing required key root`;
    if (given === '') throw 'no project root open';
  };
  const bridge: StoreBridge = {
    isDesktop: true,
    folderRef,
    async pickFolder(): Promise<ProjectRef | null> {
      return { root, label: project.label ?? root.split('/').pop() ?? root };
    },
    async readTree(): Promise<TreeEntry[]> {
      return treeNow().map((entry) => ({ ...entry }));
    },
    async readFile(_root: ProjectRoot, relPath: string): Promise<string> {
      if (!Object.prototype.hasOwnProperty.call(files, relPath))
        throw 'No such file or directory (os error 2)';
      return files[relPath];
    },
    async writeBundle(
      given: ProjectRoot,
      bundle: Record<string, string>,
    ): Promise<BundleWriteResult> {
      refuse('write_bundle', given);
      return {
        written: Object.keys(bundle).length,
        mode: 'file',
        dir: `${String(given)}/.quarn/review`,
      };
    },
    async appendLive(given: ProjectRoot): Promise<WriteResult> {
      refuse('append_live', given);
      return null;
    },
    async writeFile(given: ProjectRoot): Promise<WriteResult> {
      refuse('write_file', given);
      return null;
    },
    async setAsideReview(given: ProjectRoot, stamp: string): Promise<string> {
      refuse('set_aside_review', given);
      const from = '.quarn/review/review.json';
      if (!Object.prototype.hasOwnProperty.call(files, from))
        throw 'No such file or directory (os error 2)';
      const to = `.quarn/review/review.unreadable-${stamp}.json`;
      files[to] = files[from];
      delete files[from];
      return to;
    },
    async httpRequest(request: HttpRequest): Promise<HttpReply> {
      throw `relay refused ${request.url}`;
    },
    // The project's files searched in memory, answered as one finished batch.
    async searchText(
      _root: ProjectRoot,
      request: SearchRequest,
      onBatch: (batch: SearchBatch) => void,
    ): Promise<void> {
      const found = searchTexts(Object.entries(files), request, request.maxResults ?? 2000);
      onBatch({ ...found, done: true, cancelled: false });
    },
    async cancelSearch(): Promise<void> {},
    // No repository unless a test gives one.
    async gitStatus(): Promise<GitStatus> {
      return { repo: false };
    },
    async gitDiff(): Promise<FileDiff> {
      throw 'not a git repository';
    },
    watchChanges: (_root: ProjectRoot, cursor: string | null) => watch.ask(cursor),
    stopWatching: async () => watch.stop(),
    ...overrides,
  };
  const recorded = { calls } as FakeBridge;
  for (const [key, value] of Object.entries(bridge)) {
    if (typeof value !== 'function') {
      (recorded as unknown as Record<string, unknown>)[key] = value;
      continue;
    }
    (recorded as unknown as Record<string, unknown>)[key] = (...args: unknown[]) => {
      calls.push([key, ...args]);
      checkHandoff(key, args);
      return (value as (...a: unknown[]) => unknown)(...args);
    };
  }
  recorded.names = () => calls.map(([name]) => name);
  recorded.changed = (paths, overflow = false) => watch.record(paths, overflow);
  recorded.repositoryChanged = (paths = []) => watch.record(paths, false, true);
  recorded.watching = () => watch.running;
  recorded.liveLines = () =>
    calls.filter(([name]) => name === 'appendLive').map(([, , line]) => line as string);
  return recorded;
}

/**
 * The host's change watch in memory: a call with a cursor waits until something is recorded
 * after it (answering at once when something already was); stopping answers the waiting call
 * with nothing. Unlike the host it does not wait to coalesce: each record answers at once.
 */
function changeWatch() {
  let generation = 0;
  const history: { generation: number; paths: string[]; overflow: boolean; repository: boolean }[] =
    [];
  let waiter: { cursor: string; resolve: (batch: ChangeBatch) => void } | null = null;
  const since = (cursor: string): ChangeBatch | null => {
    const after = history.filter((entry) => entry.generation > Number(cursor));
    if (after.length === 0) return null;
    const overflow = after.some((entry) => entry.overflow);
    const paths = overflow ? [] : [...new Set(after.flatMap((entry) => entry.paths))];
    const batch: ChangeBatch = { cursor: String(generation), paths, overflow };
    if (!overflow && after.some((entry) => entry.repository)) batch.repository = true;
    return batch;
  };
  const state = {
    running: false,
    ask(cursor: string | null): Promise<ChangeBatch> {
      state.running = true;
      if (cursor === null)
        return Promise.resolve({ cursor: String(generation), paths: [], overflow: false });
      const batch = since(cursor);
      if (batch) return Promise.resolve(batch);
      waiter?.resolve({ cursor: waiter.cursor, paths: [], overflow: false });
      return new Promise((resolve) => (waiter = { cursor, resolve }));
    },
    stop(): void {
      state.running = false;
      const waiting = waiter;
      waiter = null;
      waiting?.resolve({ cursor: waiting.cursor, paths: [], overflow: false });
    },
    record(paths: string[], overflow: boolean, repository = false): void {
      generation += 1;
      history.push({ generation, paths, overflow, repository });
      const waiting = waiter;
      const batch = waiting && since(waiting.cursor);
      if (!waiting || !batch) return;
      waiter = null;
      waiting.resolve(batch);
    },
  };
  return state;
}

/** Schema failures of this test; the store swallows a failed live append, so they are reported here. */
const schemaFailures: unknown[] = [];

afterEach(() => {
  const failures = schemaFailures.splice(0);
  if (failures.length > 0) throw failures[0];
});

/** The hand-off texts a write carries, checked against their schemas. */
function checkHandoff(operation: string, args: unknown[]): void {
  try {
    if (operation === 'appendLive') assertValidLiveLine(args[1] as string);
    if (operation === 'writeBundle') {
      const json = (args[1] as Record<string, string>)['.quarn/review/review.json'];
      if (json !== undefined) assertValidReviewJson(json);
    }
  } catch (error) {
    schemaFailures.push(error);
    throw error;
  }
}

/** Start-up settings of test stores: no folder, and service addresses that nothing answers at. */
export const TEST_CONFIG: StartConfig = {
  mcpUrl: 'http://127.0.0.1:7145',
  ragUrl: 'http://rag.test:11438',
  folder: null,
};

/**
 * A store over `bridge` with a review model of its own, started with `TEST_CONFIG` and `config`,
 * and the other store `options` given.
 */
export function testStore(
  bridge: StoreBridge = fakeBridge(),
  config: Partial<StartConfig> = {},
  options: Omit<StoreOptions, 'config' | 'review'> = {},
): WorkspaceStore {
  return new WorkspaceStore(bridge, {
    config: { ...TEST_CONFIG, ...config },
    review: createReviewModel(),
    ...options,
  });
}

/** Nothing listens on the discard port: a service a test does not give answers nothing. */
const NOBODY = 'http://127.0.0.1:9';

/**
 * A store whose HTTP goes straight out, as in browser mode, to the services in `config` (the
 * other one at an address where nothing listens), over a project holding `files`.
 */
export function directStore(
  config: { mcpUrl?: string; ragUrl?: string },
  files?: Record<string, string>,
  options: Omit<StoreOptions, 'config' | 'review'> = {},
): WorkspaceStore {
  return testStore(
    fakeBridge({ files }, { httpRequest }),
    { mcpUrl: NOBODY, ragUrl: NOBODY, ...config },
    options,
  );
}

/** A promise with its settle functions, for actions that must overlap. */
export function deferred<T>(): {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
} {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A JSON-RPC development server answering through the relay, with the given server information and tools. */
export function mcpServer(serverInfo: Record<string, unknown> | undefined, toolNames: string[]) {
  return async (request: HttpRequest): Promise<HttpReply> => {
    const message = JSON.parse(request.body ?? '{}') as {
      id?: number;
      method: string;
      params?: { name?: string };
    };
    if (message.id === undefined) return { status: 202, body: '' };
    const reply = (result: unknown): HttpReply => ({
      status: 200,
      body: JSON.stringify({ jsonrpc: '2.0', id: message.id, result }),
    });
    switch (message.method) {
      case 'initialize':
        return reply({
          protocolVersion: '2025-06-18',
          capabilities: {},
          ...(serverInfo ? { serverInfo } : {}),
        });
      case 'tools/list':
        return reply({ tools: toolNames.map((name) => ({ name })) });
      case 'tools/call':
        if (message.params?.name === 'route_list') return { status: 500, body: 'routes exploded' };
        return reply({
          content: [{ type: 'text', text: JSON.stringify({ tool: message.params?.name }) }],
        });
      default:
        return { status: 404, body: 'no such method' };
    }
  };
}

/**
 * Waits for the store's next question and answers it (`null` stops, a text goes ahead: the name
 * for a question with a field); yields the question's message. Fails when none is asked.
 */
export async function answerQuestion(
  store: WorkspaceStore,
  answer: string | null = '',
): Promise<string> {
  for (let tries = 0; tries < 20 && store.questions.current.peek() === null; tries++)
    await new Promise((resolve) => setTimeout(resolve, 0));
  const question = store.questions.current.peek();
  if (question === null) throw new Error('no question was asked');
  store.questions.answer(answer);
  return question.message;
}
