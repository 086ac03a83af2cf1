// The change watch in an ordinary browser, over the granted directory handle: the browser's
// FileSystemObserver where it has one, else a walk of the handles every two seconds that
// compares each file's size and modification time with the walk before. Either source feeds
// a change journal; at most one call per root waits for it.
import { isIgnoredDir } from './browser';
import { ChangeJournal } from './change-journal';
import type { DirectoryHandle } from './types';
import { COALESCE_MS, POLL_INTERVAL_MS, WALK_CAP, type ChangeBatch } from './watch-types';

/** Where changes come from; `stop` ends its notifications for good. */
interface ChangeSource {
  stop(): void;
}

interface SourceSink {
  changed(paths: string[]): void;
  overflow(): void;
}

interface Waiter {
  cursor: string;
  resolve(batch: ChangeBatch): void;
}

class RootWatch {
  readonly journal = new ChangeJournal();
  /** Settles once the source sees changes, so the first cursor misses none. */
  readonly ready: Promise<void>;
  private _waiter: Waiter | null = null;
  private _flushTimer: ReturnType<typeof setTimeout> | null = null;
  private _source: ChangeSource | null = null;
  private _stopped = false;

  constructor(root: DirectoryHandle) {
    const sink: SourceSink = {
      changed: (paths) => this._note(() => this.journal.record(paths)),
      overflow: () => this._note(() => this.journal.overflow()),
    };
    this.ready = startSource(root, sink).then((source) => {
      if (this._stopped) source.stop();
      else this._source = source;
    });
  }

  /** The answer to a call holding `cursor`: at once when something changed, else when it does. */
  ask(cursor: string): Promise<ChangeBatch> {
    const batch = this.journal.since(cursor);
    if (batch) return Promise.resolve(batch);
    this._release();
    return new Promise((resolve) => (this._waiter = { cursor, resolve }));
  }

  stop(): void {
    this._stopped = true;
    this._source?.stop();
    if (this._flushTimer !== null) clearTimeout(this._flushTimer);
    this._release();
  }

  // Answers the waiting call, if any, with its own cursor and nothing changed.
  private _release(): void {
    const waiter = this._waiter;
    this._waiter = null;
    waiter?.resolve({ cursor: waiter.cursor, paths: [], overflow: false });
  }

  private _note(record: () => void): void {
    if (this._stopped) return;
    record();
    if (this._flushTimer !== null || !this._waiter) return;
    this._flushTimer = setTimeout(() => this._flush(), COALESCE_MS);
  }

  private _flush(): void {
    this._flushTimer = null;
    const waiter = this._waiter;
    const batch = waiter && this.journal.since(waiter.cursor);
    if (!waiter || !batch) return;
    this._waiter = null;
    waiter.resolve(batch);
  }
}

const watches = new Map<DirectoryHandle, RootWatch>();

export async function browserWatchChanges(
  root: DirectoryHandle,
  cursor: string | null,
): Promise<ChangeBatch> {
  let watch = watches.get(root);
  if (!watch) {
    watch = new RootWatch(root);
    watches.set(root, watch);
  }
  await watch.ready;
  if (watches.get(root) !== watch) return { cursor: cursor ?? '', paths: [], overflow: false };
  if (cursor === null) return { cursor: watch.journal.cursor, paths: [], overflow: false };
  return watch.ask(cursor);
}

export function browserStopWatching(root: DirectoryHandle): void {
  watches.get(root)?.stop();
  watches.delete(root);
}

async function startSource(root: DirectoryHandle, sink: SourceSink): Promise<ChangeSource> {
  const observed = await startObserver(root, sink);
  return observed ?? startPolling(root, sink);
}

// ---- FileSystemObserver ----

interface ObserverRecord {
  type: string;
  relativePathComponents: string[];
  relativePathMovedFrom?: string[] | null;
  changedHandle?: { kind: string } | null;
}

interface FileSystemObserverLike {
  observe(handle: DirectoryHandle, options: { recursive: boolean }): Promise<void>;
  disconnect(): void;
}

type ObserverConstructor = new (
  callback: (records: ObserverRecord[]) => void,
) => FileSystemObserverLike;

/** The observer's records as changed paths; null when one of them cannot be listed. */
export function observedPaths(records: readonly ObserverRecord[]): string[] | null {
  const paths: string[] = [];
  for (const record of records) {
    if (record.type === 'unknown' || record.type === 'errored') return null;
    const isDir = record.changedHandle?.kind === 'directory';
    const names = [record.relativePathComponents];
    if (record.relativePathMovedFrom) names.push(record.relativePathMovedFrom);
    for (const components of names) {
      // The root itself appeared, vanished or moved: nothing short of a reread covers that.
      if (components.length === 0) return null;
      if (insideIgnored(components, isDir)) continue;
      paths.push(components.join('/'));
    }
  }
  return paths;
}

function insideIgnored(components: readonly string[], isDir: boolean): boolean {
  const folders = isDir ? components : components.slice(0, -1);
  return folders.some(isIgnoredDir);
}

async function startObserver(
  root: DirectoryHandle,
  sink: SourceSink,
): Promise<ChangeSource | null> {
  if (!('FileSystemObserver' in globalThis)) return null;
  const Observer = (globalThis as { FileSystemObserver?: ObserverConstructor })
    .FileSystemObserver as ObserverConstructor;
  const observer = new Observer((records) => {
    const paths = observedPaths(records);
    if (paths === null) sink.overflow();
    else if (paths.length > 0) sink.changed(paths);
  });
  try {
    await observer.observe(root, { recursive: true });
  } catch {
    // This handle cannot be observed (some browsers limit it): the walk still works.
    observer.disconnect();
    return null;
  }
  return { stop: () => observer.disconnect() };
}

// ---- Walking ----

/** Each path walked: "size:modified" for a file, "/" for a folder. */
interface Walk {
  stamps: Map<string, string>;
  /** The walk stopped at the cap, or a folder could not be read: not everything was seen. */
  partial: boolean;
}

export async function walkStamps(root: DirectoryHandle, cap: number = WALK_CAP): Promise<Walk> {
  const walk: Walk = { stamps: new Map(), partial: false };
  await walkInto(root, '', walk, cap);
  return walk;
}

async function walkInto(dir: DirectoryHandle, dirPath: string, walk: Walk, cap: number) {
  try {
    for await (const child of dir.values()) {
      if (walk.stamps.size >= cap) {
        walk.partial = true;
        return;
      }
      const path = dirPath === '' ? child.name : `${dirPath}/${child.name}`;
      if (child.kind === 'directory') {
        if (isIgnoredDir(child.name)) continue;
        walk.stamps.set(path, '/');
        await walkInto(child, path, walk, cap);
      } else {
        const file = await child.getFile().catch(() => null);
        // Gone between the listing and the read: the next walk sees it deleted.
        if (file) walk.stamps.set(path, `${file.size}:${file.lastModified}`);
      }
    }
  } catch {
    walk.partial = true;
  }
}

/** Paths whose stamp differs between two walks, including those only one of them has. */
export function changedBetween(before: Walk, after: Walk): string[] {
  const paths: string[] = [];
  for (const [path, stamp] of after.stamps) {
    if (before.stamps.get(path) !== stamp) paths.push(path);
  }
  for (const path of before.stamps.keys()) {
    if (!after.stamps.has(path)) paths.push(path);
  }
  return paths;
}

async function startPolling(root: DirectoryHandle, sink: SourceSink): Promise<ChangeSource> {
  let last = await walkStamps(root);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  const step = async () => {
    const next = await walkStamps(root);
    if (stopped) return;
    const paths = changedBetween(last, next);
    // Over a partial walk a difference may be only where the walk stopped: reread everything.
    if (paths.length > 0 && (last.partial || next.partial)) sink.overflow();
    else if (paths.length > 0) sink.changed(paths);
    last = next;
    timer = setTimeout(step, POLL_INTERVAL_MS);
  };
  timer = setTimeout(step, POLL_INTERVAL_MS);
  return {
    stop: () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    },
  };
}
