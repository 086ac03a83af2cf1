import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchBatch, SearchRequest } from '../bridge/bridge';
import type { WorkspaceStore } from './store';
import { deferred, fakeBridge, testStore } from './store.fake-bridge';
import type { FakeBridge } from './store.fake-bridge';
import {
  groupByFile,
  SEARCH_DRAW_MS,
  SEARCH_PAUSE_MS,
  splitGlobs,
  summaryText,
} from './project-search';

const FILES = {
  'app.py': 'from shop import orders\norders.list()\n',
  'shop/orders.py': 'def list():\n    return orders\n',
  'README.md': 'Orders are listed.\n',
};

async function openProject(bridge: FakeBridge): Promise<WorkspaceStore> {
  const store = testStore(bridge);
  await store.openFolder();
  return store;
}

const hit = (path: string, line: number) => ({ path, line, column: 1, text: 'x', ranges: [] });

describe('project search', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('searches once typing pauses, not on every keystroke', async () => {
    const bridge = fakeBridge({ files: FILES });
    const store = await openProject(bridge);
    for (const text of ['o', 'or', 'ord']) store.search.type(text);
    expect(bridge.names()).not.toContain('searchText');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
    const searches = bridge.calls.filter(([name]) => name === 'searchText');
    expect(searches).toHaveLength(1);
    expect(searches[0]![2]).toEqual({
      query: 'ord',
      regex: false,
      wholeWord: false,
      caseSensitive: null,
    } satisfies SearchRequest);
    const state = store.search.state.value;
    expect([state.phase, state.total, state.files]).toEqual(['done', 4, 3]);
  });

  it('passes the toggles and restarts at once when one changes', async () => {
    const bridge = fakeBridge({ files: FILES });
    const store = await openProject(bridge);
    store.search.query.value = 'Orders';
    store.search.setToggle('caseSensitive', true);
    store.search.setToggle('wholeWord', true);
    await vi.advanceTimersByTimeAsync(0);
    const last = bridge.calls.filter(([name]) => name === 'searchText').pop()!;
    expect(last[2]).toMatchObject({ caseSensitive: true, wholeWord: true, regex: false });
    expect(store.search.ordered.value.map((m) => `${m.path}:${m.line}`)).toEqual(['README.md:1']);
  });

  it('sends the include and exclude globs and searches again once their typing pauses', async () => {
    const bridge = fakeBridge({ files: FILES });
    const store = await openProject(bridge);
    store.search.query.value = 'orders';
    store.search.typeGlobs('include', '*.py, ');
    store.search.typeGlobs('exclude', 'shop/**');
    expect(bridge.names()).not.toContain('searchText');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
    const searches = bridge.calls.filter(([name]) => name === 'searchText');
    expect(searches).toHaveLength(1);
    expect(searches[0]![2]).toMatchObject({ include: ['*.py'], exclude: ['shop/**'] });
    expect(store.search.ordered.value.map((m) => `${m.path}:${m.line}`)).toEqual([
      'app.py:1',
      'app.py:2',
    ]);
    // Emptied fields send no globs at all.
    store.search.typeGlobs('include', ' ');
    store.search.typeGlobs('exclude', '');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
    const last = bridge.calls.filter(([name]) => name === 'searchText').pop()!;
    expect(Object.keys(last[2] as object)).not.toContain('include');
    expect(Object.keys(last[2] as object)).not.toContain('exclude');
  });

  it('shows batches as they stream in and drops those of a superseded search', async () => {
    const feeds: ((batch: SearchBatch) => void)[] = [];
    const ends = [deferred<void>(), deferred<void>()];
    const bridge = fakeBridge(
      { files: FILES },
      {
        searchText: (_root, _request, onBatch) => {
          feeds.push(onBatch);
          return ends[feeds.length - 1]!.promise;
        },
      },
    );
    const store = await openProject(bridge);
    store.search.query.value = 'a';
    void store.search.run();
    const batch = (matches: ReturnType<typeof hit>[], total: number, done = false) => ({
      matches,
      truncated: false,
      files: 1,
      total,
      done,
      cancelled: false,
    });
    feeds[0]!(batch([hit('a.py', 1)], 1));
    expect(store.search.state.value).toMatchObject({ phase: 'running', total: 1 });
    expect(store.search.ordered.value).toHaveLength(1);
    // Batches close together are drawn together, a moment later.
    feeds[0]!(batch([hit('a.py', 2)], 2));
    feeds[0]!(batch([hit('a.py', 3)], 3));
    expect(store.search.ordered.value).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(SEARCH_DRAW_MS);
    expect(store.search.ordered.value.map((m) => m.line)).toEqual([1, 2, 3]);
    expect(store.search.state.value.total).toBe(3);

    store.search.query.value = 'b';
    void store.search.run();
    feeds[0]!(batch([hit('a.py', 4)], 4, true)); // the first search's late batch
    expect(store.search.state.value).toMatchObject({ query: 'b', phase: 'running', total: 0 });
    feeds[1]!(batch([hit('b.py', 3)], 1, true));
    ends[1]!.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.search.state.value).toMatchObject({ query: 'b', phase: 'done', total: 1 });
    expect(store.search.ordered.value.map((m) => m.path)).toEqual(['b.py']);
  });

  it('stops a running search and keeps what it found', async () => {
    const end = deferred<void>();
    const bridge = fakeBridge(
      { files: FILES },
      {
        searchText: (_root, _request, onBatch) => {
          onBatch({
            matches: [hit('a.py', 1)],
            truncated: false,
            files: 1,
            total: 1,
            done: false,
            cancelled: false,
          });
          return end.promise;
        },
      },
    );
    const store = await openProject(bridge);
    store.search.query.value = 'a';
    void store.search.run();
    await store.search.stop();
    expect(bridge.names()).toContain('cancelSearch');
    expect(store.search.state.value).toMatchObject({ phase: 'stopped', total: 1 });
    expect(store.search.ordered.value).toHaveLength(1);
  });

  it('reports a failing search in the pane and on the status line', async () => {
    const bridge = fakeBridge(
      { files: FILES },
      {
        searchText: async () =>
          Promise.reject('regex parse error:\n    (\n    ^\nerror: unclosed group'),
      },
    );
    const store = await openProject(bridge);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    store.search.query.value = '(';
    await store.search.run();
    expect(store.search.state.value.phase).toBe('failed');
    expect(store.search.state.value.error).toContain('unclosed group');
    expect(store.statusMsg.value).toMatch(/^Search failed: regex parse error/);
  });

  it('moves through results in the order shown and opens one at its line', async () => {
    const bridge = fakeBridge({ files: FILES });
    const store = await openProject(bridge);
    store.search.query.value = 'orders';
    await store.search.run();
    const shown = store.search.ordered.value.map((m) => `${m.path}:${m.line}`);
    expect(shown).toEqual(['app.py:1', 'app.py:2', 'shop/orders.py:2', 'README.md:1']);
    store.search.move(-1);
    expect(store.search.active.value).toBe(3); // up from nothing: the last
    store.search.move(1);
    expect(store.search.active.value).toBe(3); // stays within the results
    store.search.move(-2);
    await store.search.open();
    expect(store.currentPath.value).toBe('app.py');
    expect(store.selection.value).toEqual({ start: 2, end: 2 });
    await store.search.open(2);
    expect(store.currentPath.value).toBe('shop/orders.py');
    expect(store.selection.value).toEqual({ start: 2, end: 2 });
  });

  it('searches the demo project in memory without the host', async () => {
    const bridge = fakeBridge();
    const store = testStore(bridge);
    store.loadDemo();
    store.search.query.value = 'def ';
    await store.search.run();
    expect(bridge.names()).not.toContain('searchText');
    expect(store.search.state.value.phase).toBe('done');
    expect(store.search.state.value.total).toBeGreaterThan(0);
  });
});

describe('splitGlobs', () => {
  it.each<[string, string[]]>([
    ['', []],
    ['*.py', ['*.py']],
    [' src/** , *.md,,', ['src/**', '*.md']],
    ['*.{ts,tsx}, docs/{a,b}/*.md', ['*.{ts,tsx}', 'docs/{a,b}/*.md']],
    ['a}, b', ['a}', 'b']],
  ])('%j', (text, globs) => {
    expect(splitGlobs(text)).toEqual(globs);
  });
});

describe('groupByFile and summaryText', () => {
  it('groups in order of first arrival, with the position of each group', () => {
    const groups = groupByFile([hit('b', 1), hit('b', 2), hit('a', 1)]);
    expect(groups.map((g) => [g.path, g.matches.length, g.first])).toEqual([
      ['b', 2, 0],
      ['a', 1, 2],
    ]);
  });

  it.each([
    [1, 1, false, 1, '1 result in 1 file'],
    [5000, 40, true, 2000, '5000 results in 40 files — first 2000 shown'],
  ])('%i results in %i files (truncated %s)', (total, files, truncated, kept, text) => {
    const matches = Array.from({ length: kept }, (_, i) => hit('a', i));
    expect(
      summaryText({ query: 'q', matches, files, total, truncated, phase: 'done', error: '' }),
    ).toBe(text);
  });
});
