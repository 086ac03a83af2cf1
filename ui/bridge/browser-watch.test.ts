import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserStopWatching, browserWatchChanges, observedPaths } from './browser-watch';
import { ChangeJournal } from './change-journal';
import type { DirectoryHandle, FileHandle } from './types';
import { COALESCE_MS, POLL_INTERVAL_MS, type ChangeBatch } from './watch-types';

// ---- An in-memory folder that can be changed between walks ----

interface FakeFile {
  size: number;
  lastModified: number;
}
type FakeNode = FakeFile | FakeDir;
interface FakeDir {
  children: Map<string, FakeNode>;
}

let listings = 0;

function dir(entries: Record<string, FakeNode> = {}): FakeDir {
  return { children: new Map(Object.entries(entries)) };
}
function file(size = 1, lastModified = 1000): FakeFile {
  return { size, lastModified };
}
function isDir(node: FakeNode): node is FakeDir {
  return 'children' in node;
}

function handleOf(name: string, node: FakeDir): DirectoryHandle {
  return {
    kind: 'directory',
    name,
    async *values() {
      listings++;
      for (const [childName, child] of [...node.children]) {
        if (isDir(child)) yield handleOf(childName, child);
        else yield fileHandle(childName, child);
      }
    },
    getDirectoryHandle: () => Promise.reject(new Error('not used')),
    getFileHandle: () => Promise.reject(new Error('not used')),
  };
}

function fileHandle(name: string, node: FakeFile): FileHandle {
  return {
    kind: 'file',
    name,
    getFile: async () => ({ size: node.size, lastModified: node.lastModified }) as File,
  };
}

/** Settles the promise with what it gave, or 'waiting' while it has not settled. */
async function peek(promise: Promise<ChangeBatch>): Promise<ChangeBatch | 'waiting'> {
  let result: ChangeBatch | 'waiting' = 'waiting';
  void promise.then((batch) => (result = batch));
  await vi.advanceTimersByTimeAsync(0);
  return result;
}

/** One walk and the coalescing wait after the changes it found. */
function nextWalk(): Promise<unknown> {
  return vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS + COALESCE_MS);
}

const roots: DirectoryHandle[] = [];
function watched(tree: FakeDir): DirectoryHandle {
  const root = handleOf('project', tree);
  roots.push(root);
  return root;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  for (const root of roots.splice(0)) browserStopWatching(root);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('walking every two seconds', () => {
  it('reports changed, new, deleted and moved files and new folders, skipping ignored folders', async () => {
    const src = dir({ 'app.py': file(), 'old.py': file(), 'gone.py': file() });
    const modules = dir({ 'lib.js': file() });
    const tree = dir({ src, node_modules: modules, '.git': dir({ HEAD: file() }) });
    const root = watched(tree);
    const start = await browserWatchChanges(root, null);
    expect(start.paths).toEqual([]);
    expect(start.overflow).toBe(false);

    const waiting = browserWatchChanges(root, start.cursor);
    src.children.set('app.py', file(1, 2000)); // touched, same size
    src.children.set('new.py', file());
    src.children.delete('gone.py');
    src.children.set('renamed.py', src.children.get('old.py')!);
    src.children.delete('old.py');
    tree.children.set('docs', dir({ 'a.md': file() }));
    modules.children.set('more.js', file());
    (tree.children.get('.git') as FakeDir).children.set('index', file());
    expect(await peek(waiting)).toBe('waiting');

    await nextWalk();
    const batch = await waiting;
    expect(batch.overflow).toBe(false);
    expect(batch.cursor).not.toBe(start.cursor);
    expect([...batch.paths].sort()).toEqual([
      'docs',
      'docs/a.md',
      'src/app.py',
      'src/gone.py',
      'src/new.py',
      'src/old.py',
      'src/renamed.py',
    ]);
  });

  it('stays quiet while nothing changes, and answers a file written later', async () => {
    const tree = dir({ 'a.txt': file() });
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    const waiting = browserWatchChanges(root, cursor);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await peek(waiting)).toBe('waiting');
    tree.children.set('a.txt', file(2));
    await nextWalk();
    expect((await peek(waiting)) as ChangeBatch).toMatchObject({ paths: ['a.txt'] });
  });

  it('answers at once a cursor that changes have already passed', async () => {
    const tree = dir({ 'a.txt': file() });
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    tree.children.set('b.txt', file());
    await nextWalk();
    const batch = await peek(browserWatchChanges(root, cursor));
    expect(batch).toMatchObject({ paths: ['b.txt'], overflow: false });
    // With the newest cursor nothing has changed yet.
    expect(await peek(browserWatchChanges(root, (batch as ChangeBatch).cursor))).toBe('waiting');
  });

  it('answers an unknown cursor at once with an overflow and the current cursor', async () => {
    const root = watched(dir({ 'a.txt': file() }));
    const first = await browserWatchChanges(root, null);
    browserStopWatching(root);
    for (const stale of [first.cursor, 'garbage', '', `${first.cursor}0`]) {
      const batch = await peek(browserWatchChanges(root, stale));
      expect(batch).toMatchObject({ paths: [], overflow: true });
      expect((batch as ChangeBatch).cursor).not.toBe(stale);
    }
    // The overflow answer's cursor is a current one: the next call waits.
    const current = (await browserWatchChanges(root, null)).cursor;
    expect(await peek(browserWatchChanges(root, current))).toBe('waiting');
  });

  it('answers a waiting call with its own cursor and no paths when a newer one comes', async () => {
    const tree = dir({ 'a.txt': file() });
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    const older = browserWatchChanges(root, cursor);
    const newer = browserWatchChanges(root, cursor);
    expect(await peek(older)).toEqual({ cursor, paths: [], overflow: false });
    tree.children.set('b.txt', file());
    await nextWalk();
    expect(await peek(newer)).toMatchObject({ paths: ['b.txt'] });
  });

  it('stops walking when told, answering the waiting call with no paths', async () => {
    const tree = dir({ 'a.txt': file() });
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    const waiting = browserWatchChanges(root, cursor);
    browserStopWatching(root);
    expect(await peek(waiting)).toEqual({ cursor, paths: [], overflow: false });
    const before = listings;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(listings).toBe(before);
  });

  it('overflows when more files changed than can be listed', async () => {
    const tree = dir();
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    for (let i = 0; i < 1001; i++) tree.children.set(`f${i}.txt`, file());
    await nextWalk();
    expect(await peek(browserWatchChanges(root, cursor))).toMatchObject({
      paths: [],
      overflow: true,
    });
  });

  it('overflows on a change in a folder larger than one walk covers', async () => {
    const files: Record<string, FakeFile> = {};
    for (let i = 0; i < 20_001; i++) files[`f${i}`] = file();
    const tree = dir(files);
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    const waiting = browserWatchChanges(root, cursor);
    await nextWalk();
    expect(await peek(waiting)).toBe('waiting'); // unchanged: no overflow every two seconds
    tree.children.set('f0', file(5));
    await nextWalk();
    expect(await peek(waiting)).toMatchObject({ paths: [], overflow: true });
  });
});

// ---- The browser's own change notifications ----

type Records = Parameters<typeof observedPaths>[0];

class FakeObserver {
  static last: FakeObserver | null = null;
  static refuse = false;
  connected = false;
  constructor(readonly callback: (records: Records) => void) {
    FakeObserver.last = this;
  }
  observe(): Promise<void> {
    if (FakeObserver.refuse) return Promise.reject(new Error('not allowed'));
    this.connected = true;
    return Promise.resolve();
  }
  disconnect(): void {
    this.connected = false;
  }
}

function record(type: string, path: string, movedFrom?: string, kind = 'file') {
  return {
    type,
    relativePathComponents: path === '' ? [] : path.split('/'),
    relativePathMovedFrom: movedFrom === undefined ? null : movedFrom.split('/'),
    changedHandle: { kind },
  };
}

describe('with FileSystemObserver', () => {
  beforeEach(() => {
    FakeObserver.last = null;
    FakeObserver.refuse = false;
    vi.stubGlobal('FileSystemObserver', FakeObserver);
  });

  it.each([
    ['modified', [record('modified', 'src/a.py')], ['src/a.py']],
    ['appeared', [record('appeared', 'b.py')], ['b.py']],
    ['disappeared', [record('disappeared', 'c/d.py')], ['c/d.py']],
    ['moved', [record('moved', 'new.py', 'src/old.py')], ['new.py', 'src/old.py']],
    ['inside node_modules', [record('modified', 'node_modules/x/i.js')], []],
    ['a hidden folder', [record('appeared', '.cache', undefined, 'directory')], []],
    ['a hidden file', [record('modified', 'web/.env')], ['web/.env']],
    [
      'the .quarn folder',
      [record('modified', '.quarn/review/review.json')],
      ['.quarn/review/review.json'],
    ],
    ['an unknown record', [record('modified', 'a'), record('unknown', '')], null],
    ['an errored record', [record('errored', '')], null],
    ['the root itself', [record('disappeared', '', undefined, 'directory')], null],
  ])('maps a record %s', (_name, records, paths) => {
    expect(observedPaths(records)).toEqual(paths);
  });

  it('answers the waiting call with the changes of 100 ms together, then disconnects on stop', async () => {
    const root = watched(dir());
    const { cursor } = await browserWatchChanges(root, null);
    const observer = FakeObserver.last!;
    expect(observer.connected).toBe(true);
    const waiting = browserWatchChanges(root, cursor);
    expect(await peek(waiting)).toBe('waiting');
    observer.callback([record('modified', 'a.py')]);
    await vi.advanceTimersByTimeAsync(50);
    observer.callback([record('appeared', 'b.py'), record('modified', 'a.py')]);
    expect(await peek(waiting)).toBe('waiting');
    await vi.advanceTimersByTimeAsync(50);
    expect(await peek(waiting)).toMatchObject({ paths: ['a.py', 'b.py'], overflow: false });
    browserStopWatching(root);
    expect(observer.connected).toBe(false);
  });

  it('answers an unknown record with an overflow', async () => {
    const root = watched(dir());
    const { cursor } = await browserWatchChanges(root, null);
    const waiting = browserWatchChanges(root, cursor);
    expect(await peek(waiting)).toBe('waiting');
    FakeObserver.last!.callback([record('unknown', '')]);
    await vi.advanceTimersByTimeAsync(100);
    expect(await peek(waiting)).toMatchObject({ paths: [], overflow: true });
  });

  it('falls back to walking when the handle cannot be observed', async () => {
    FakeObserver.refuse = true;
    const tree = dir();
    const root = watched(tree);
    const { cursor } = await browserWatchChanges(root, null);
    tree.children.set('walked.txt', file());
    await nextWalk();
    expect(await peek(browserWatchChanges(root, cursor))).toMatchObject({ paths: ['walked.txt'] });
  });
});

describe('change journal', () => {
  it('forgets the oldest changes beyond its history, answering their cursors with an overflow', () => {
    const journal = new ChangeJournal(4);
    const start = journal.cursor;
    journal.record(['a', 'b']);
    const middle = journal.cursor;
    journal.record(['c', 'd', 'e']);
    expect(journal.since(start)).toMatchObject({ overflow: true, paths: [] });
    expect(journal.since(middle)).toEqual({
      cursor: journal.cursor,
      paths: ['c', 'd', 'e'],
      overflow: false,
    });
    expect(journal.since(journal.cursor)).toBeNull();
  });

  it('lists a path changed twice once', () => {
    const journal = new ChangeJournal();
    const start = journal.cursor;
    journal.record(['a', 'b']);
    journal.record(['a']);
    journal.record([]);
    expect(journal.since(start)?.paths).toEqual(['a', 'b']);
  });
});
