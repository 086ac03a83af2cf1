// The store follows the project folder: the tree, the open file, the comments, the changes and
// the plan in the editor follow what another process writes, told through the bridge's change
// watch (here the fake bridge's, which answers each change at once).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { repoBridge } from './changes.testkit';
import { RETRY_MS } from './project-watch';
import { fakeBridge, testStore, treeOf, type FakeBridge } from './store.fake-bridge';
import type { WorkspaceStore } from './store';
import { createReviewModel } from './review';

const AT = '2026-12-15T09:30:00.000Z';

const APP = ['import os', 'def f():', '    return 1', '', 'def g():', '    return 2'].join('\n');

function shop(files: Record<string, string> = {}): Record<string, string> {
  return {
    'app.py': APP,
    'lib/util.py': 'def util():\n    pass\n',
    'plan/next.md': '# Next\n',
    ...files,
  };
}

async function opened(files = shop()): Promise<{ bridge: FakeBridge; store: WorkspaceStore }> {
  const bridge = fakeBridge({ files });
  const store = testStore(bridge);
  await store.openFolder();
  await vi.waitFor(() => expect(bridge.watching()).toBe(true));
  return { bridge, store };
}

/** How many times the store read the tree since the project opened. */
function treeReads(bridge: FakeBridge): number {
  return bridge.names().filter((name) => name === 'readTree').length - 1;
}

function liveComments(bridge: FakeBridge): { id: string; range: object; outdated?: true }[] {
  return bridge
    .liveLines()
    .map((line) => JSON.parse(line))
    .filter((event) => event.type === 'comment');
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the tree follows the folder', () => {
  it('takes in a created file with folders, filter and focus kept, and keeps its array when no entry came or went', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    store.toggleDir('lib');
    store.treeFilter.value = 'util';
    const expanded = store.expanded.value;
    const before = store.tree.value;

    files['app.py'] = `${APP}\n# edited`;
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(treeReads(bridge)).toBe(1));
    expect(store.tree.value).toBe(before);

    files['lib/extra.py'] = 'x = 1\n';
    bridge.changed(['lib/extra.py']);
    await vi.waitFor(() => expect(store.tree.value.map((e) => e.path)).toContain('lib/extra.py'));
    expect(store.expanded.value).toBe(expanded);
    expect(store.treeFilter.value).toBe('util');
  });

  it('refreshes the changes of a git repository with each change', async () => {
    const bridge = repoBridge();
    const store = testStore(bridge);
    await store.openFolder();
    await vi.waitFor(() => expect(bridge.watching()).toBe(true));
    const asked = () => bridge.names().filter((name) => name === 'gitStatus').length;
    const before = asked();
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(asked()).toBe(before + 1));
  });
});

describe('the open file follows the folder', () => {
  it('reloads with the selection following its lines, kept while its lines exist, and cleared once they are gone', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openFile('app.py');
    store.selection.value = { start: 5, end: 6 };

    files['app.py'] = `# header\n${APP}`;
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(store.currentLines.value[0]).toBe('# header'));
    expect(store.selection.value).toEqual({ start: 6, end: 7 });
    expect(store.statusMsg.value).toBe('app.py changed on disk — reloaded, 7 lines.');

    // Its lines rewritten in place: the selection stays on those line numbers.
    files['app.py'] = `# header\n${APP.replace('def g():', 'def g(x):')}`;
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(store.currentLines.value[5]).toBe('def g(x):'));
    expect(store.selection.value).toEqual({ start: 6, end: 7 });

    files['app.py'] = 'import os';
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(store.currentLines.value).toEqual(['import os']));
    expect(store.selection.value).toBeNull();
  });

  it('keeps the text of a file deleted while open on screen, read-only, until it comes back', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openFile('app.py');
    store.selection.value = { start: 2, end: 2 };
    const input = { severity: 'should', body: 'why', tags: [] };
    store.addCommentForSelection(input);
    const lines = store.currentLines.value;

    delete files['app.py'];
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(store.fileGone.value).toBe('app.py'));
    expect(store.currentLines.value).toBe(lines);
    expect(store.isReadOnly()).toBe(true);
    expect(store.addCommentForSelection(input)).toBeNull();
    expect(store.review.comments.value.map((c) => c.outdated)).toEqual([true]);
    expect(store.statusMsg.value).toBe(
      'app.py was deleted on disk. Its last text stays on screen, read-only. Comments follow their code — app.py: 1 comment outdated.',
    );

    files['app.py'] = APP;
    bridge.changed(['app.py']);
    await vi.waitFor(() => expect(store.fileGone.value).toBeNull());
    expect(store.isReadOnly()).toBe(false);
    expect(store.review.comments.value.map((c) => c.outdated)).toEqual([undefined]);
  });

  it('rereads the open file and every commented file on an overflow, and a renamed folder takes its files along', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openFile('lib/util.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: '', tags: [] });
    await store.openFile('app.py');

    files['app.py'] = `#\n${APP}`;
    files['lib/util.py'] = `#\n#\ndef util():\n    pass\n`;
    bridge.changed([], true);
    await vi.waitFor(() => expect(store.currentLines.value[0]).toBe('#'));
    await vi.waitFor(() => expect(store.review.comments.value[0]!.range.start).toBe(3));

    // Only the folder is named when it is renamed or deleted: its files went with it.
    delete files['lib/util.py'];
    bridge.changed(['lib']);
    await vi.waitFor(() => expect(store.review.comments.value[0]!.outdated).toBe(true));
  });
});

describe('comments follow their code', () => {
  it('moves a comment whose lines moved and outdates one whose lines were replaced, streaming each under its id', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    store.liveHandoff.value = true;
    await store.openFile('app.py');
    store.selection.value = { start: 2, end: 3 };
    const f = store.addCommentForSelection({ severity: 'should', body: 'f', tags: [] })!;
    store.selection.value = { start: 5, end: 5 };
    const g = store.addCommentForSelection({ severity: 'note', body: 'g', tags: [] })!;
    await store.exportBundle();
    expect(store.pendingWork().comments).toBe(0);

    files['app.py'] = [
      'import os',
      'import re',
      '',
      'def f():',
      '    return 1',
      '',
      'def h():',
    ].join('\n');
    bridge.changed(['app.py']);
    await vi.waitFor(() =>
      expect(store.review.comments.value[0]!.range).toEqual({ start: 4, end: 5 }),
    );
    const [moved, outdated] = store.review.comments.value;
    expect([moved!.movedFrom, moved!.outdated]).toEqual([{ start: 2, end: 3 }, undefined]);
    expect([outdated!.range, outdated!.outdated]).toEqual([{ start: 5, end: 5 }, true]);
    expect(store.statusMsg.value).toBe(
      'app.py changed on disk — reloaded, 7 lines. Comments follow their code — app.py: 1 comment moved, 1 outdated.',
    );
    // Both changed since the export: leaving now would lose them.
    expect(store.pendingWork().comments).toBe(2);
    await vi.waitFor(() => expect(liveComments(bridge)).toHaveLength(4));
    const [, , movedLine, outdatedLine] = liveComments(bridge);
    expect([movedLine!.id, movedLine!.range, 'outdated' in movedLine!]).toEqual([
      f.id,
      { start: 4, end: 5 },
      false,
    ]);
    expect([outdatedLine!.id, outdatedLine!.outdated]).toEqual([g.id, true]);
  });

  it('follows a commented file that is not open, and leaves alone the comments of files that did not change', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openFile('lib/util.py');
    store.selection.value = { start: 2, end: 2 };
    store.addCommentForSelection({ severity: 'should', body: '', tags: [] });
    await store.openFile('app.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'should', body: '', tags: [] });
    const appComment = store.review.comments.value[1];

    files['lib/util.py'] = 'def util():\n    """Does nothing."""\n    pass\n';
    bridge.changed(['lib/util.py']);
    await vi.waitFor(() => expect(store.review.comments.value[0]!.range.start).toBe(3));
    expect(store.review.comments.value[1]).toBe(appComment);
    expect(store.currentPath.value).toBe('app.py');
  });

  it('places the comments of a resumed review in their files as they are now', async () => {
    const earlier = createReviewModel();
    earlier.addComment({ file: 'app.py', start: 2, end: 3, snippet: 'def f():\n    return 1' });
    earlier.addComment({ file: 'lib/util.py', start: 1, snippet: 'def util():' });
    earlier.addComment({ file: 'gone.py', start: 1, snippet: 'x' });
    const files = shop({
      'app.py': `# moved down\n${APP}`,
      '.quarn/review/review.json': earlier.toBundle(AT)['.quarn/review/review.json']!,
    });
    const { store } = await opened(files);
    expect(store.review.comments.value.map((c) => [c.file, c.range.start, c.outdated])).toEqual([
      ['app.py', 3, undefined],
      ['gone.py', 1, true],
      ['lib/util.py', 1, undefined],
    ]);
    expect(store.statusMsg.value).toBe(
      `Resumed 3 comments from the review exported ${AT}. Comments follow their code — app.py: 1 comment moved; gone.py: 1 comment outdated.`,
    );
    expect(store.pendingWork().comments).toBe(2);
  });
});

describe('the plan in the editor follows its file', () => {
  it('reloads a plan without unsaved changes, and keeps unsaved text, saying so, until the reviewer reloads', async () => {
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openPlan('plan/next.md');

    files['plan/next.md'] = '# Next\n\n- agent step\n';
    bridge.changed(['plan/next.md']);
    await vi.waitFor(() => expect(store.planText.value).toBe('# Next\n\n- agent step\n'));
    expect([store.planDirty.value, store.planOnDisk.value]).toEqual([false, null]);

    store.planText.value = '# Mine\n';
    store.planDirty.value = true;
    files['plan/next.md'] = '# Theirs\n';
    bridge.changed(['plan/next.md']);
    await vi.waitFor(() =>
      expect(store.planOnDisk.value).toEqual({ path: 'plan/next.md', state: 'changed' }),
    );
    expect([store.planText.value, store.planDirty.value]).toEqual(['# Mine\n', true]);
    expect(store.statusMsg.value).toBe('plan/next.md changed on disk. Your unsaved text is kept.');

    await store.reloadPlanFromDisk();
    expect([store.planText.value, store.planDirty.value, store.planOnDisk.value]).toEqual([
      '# Theirs\n',
      false,
      null,
    ]);
  });

  it("takes the viewer's own save for no change, even while the reviewer types on", async () => {
    const files = shop();
    const bridge = fakeBridge(
      { files },
      {
        writeFile: async (_root, path, text) => {
          files[path] = text;
          return null;
        },
      },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await store.openPlan('plan/next.md');
    store.planText.value = '# Saved\n';
    await store.savePlan();
    store.planText.value = '# Saved\n\nand more';
    store.planDirty.value = true;
    const reads = bridge.names().length;
    bridge.changed(['plan/next.md']);
    await vi.waitFor(() => expect(bridge.names().slice(reads)).toContain('readFile'));
    await vi.waitFor(() => expect(bridge.watching()).toBe(true));
    expect(store.planOnDisk.value).toBeNull();
    expect(store.planText.value).toBe('# Saved\n\nand more');
  });
});

describe('the watch itself', () => {
  it('stops when the project is left, and a new project is watched afresh', async () => {
    const { bridge, store } = await opened();
    store.loadDemo();
    await vi.waitFor(() => expect(bridge.watching()).toBe(false));
    expect(bridge.calls.filter(([name]) => name === 'stopWatching')).toEqual([
      ['stopWatching', '/work/shop'],
    ]);
    await store.openFolder();
    await vi.waitFor(() => expect(bridge.watching()).toBe(true));
  });

  it('takes a burst of a thousand writes in a few refreshes', async () => {
    vi.useFakeTimers();
    const files = shop();
    const { bridge, store } = await opened(files);
    await store.openFile('app.py');
    const reads = () => bridge.names().filter((name) => name === 'readFile').length;
    const before = reads();
    // A formatter rewriting a thousand files over a second, the open one last.
    for (let i = 0; i < 1000; i++) {
      const path = i === 999 ? 'app.py' : `gen/f${i}.py`;
      files[path] = `x = ${i}\n`;
      bridge.changed([path]);
      await vi.advanceTimersByTimeAsync(1);
    }
    await vi.advanceTimersByTimeAsync(2000);
    expect(store.currentLines.value[0]).toBe('x = 999');
    expect(store.tree.value.length).toBe(1002);
    expect(treeReads(bridge)).toBeGreaterThanOrEqual(2);
    expect(treeReads(bridge)).toBeLessThanOrEqual(6);
    expect(reads() - before).toBe(1);
  });

  it('pauses after empty answers that come back at once (another call took its place), never spinning', async () => {
    vi.useFakeTimers();
    const bridge = fakeBridge(
      { files: shop(), tree: treeOf('app.py') },
      {
        watchChanges: async (_root, cursor) => ({
          cursor: cursor ?? '1',
          paths: [],
          overflow: false,
        }),
      },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await vi.advanceTimersByTimeAsync(10_000);
    const calls = bridge.names().filter((name) => name === 'watchChanges').length;
    // The first call, then one a second.
    expect(calls).toBe(2 + 10);
    expect(treeReads(bridge)).toBe(0);
  });

  it('says once that watching failed, then retries with growing pauses, never in a tight loop', async () => {
    vi.useFakeTimers();
    const bridge = fakeBridge(
      { files: shop(), tree: treeOf('app.py') },
      {
        watchChanges: async () => {
          throw 'Too many open files (os error 24)';
        },
      },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await vi.advanceTimersByTimeAsync(60_000);
    const calls = bridge.names().filter((name) => name === 'watchChanges').length;
    // 1 s, 2 s, 5 s, 10 s, then every 30 s.
    const expected = 1 + RETRY_MS.slice(0, 4).length + Math.floor((60_000 - 18_000) / 30_000);
    expect(calls).toBe(expected);
    expect(store.statusMsg.value).toBe(
      'Watching for changes failed: Too many open files (os error 24)',
    );
    expect(
      vi
        .mocked(console.error)
        .mock.calls.filter(([context]) => context === 'Watching for changes failed'),
    ).toHaveLength(1);
  });
});
