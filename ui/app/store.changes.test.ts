import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GitStatus } from '../bridge/bridge';
import { CHANGES_NEED_DESKTOP } from '../bridge/bridge';
import { deferred, fakeBridge, testStore } from './store.fake-bridge';
import { CHANGED, DIFFS, FORK, HEAD, memory, repoBridge, repoStatus } from './changes.testkit';
import type { StoreBridge } from './store';
import { PROJECT_REFRESH_MEASURE } from './project-watch';

function storeOver(bridge: StoreBridge, bases = memory()) {
  return testStore(bridge, {}, { baseMemory: bases });
}

async function opened(bridge = repoBridge(), bases = memory()) {
  const store = storeOver(bridge, bases);
  await store.openFolder();
  await vi.waitFor(() => expect(store.changes.phase.value).toBe('ready'));
  return store;
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('changes of an opened project', () => {
  it('loads against the base remembered for the project, and remembers a new one', async () => {
    const bases = memory();
    bases.saved.set('/work/shop', 'main');
    const bridge = repoBridge();
    const store = await opened(bridge, bases);
    expect(bridge.calls.find(([name]) => name === 'gitStatus')).toEqual([
      'gitStatus',
      '/work/shop',
      'main',
    ]);
    expect(store.changes.repo()?.base.commit).toBe(FORK);

    await store.setChangesBase('  ');
    expect(store.changes.base.value).toBe('HEAD');
    expect(bases.saved.get('/work/shop')).toBe('HEAD');
    expect(store.changes.repo()?.base.ref).toBe('HEAD');
  });

  it('drops the late answer of a base that was replaced, and shows a failure as text', async () => {
    const slow = deferred<GitStatus>();
    let calls = 0;
    const store = await opened(
      repoBridge({
        gitStatus: async (_root, base) => {
          calls++;
          if (base === 'slow') return slow.promise;
          if (base === 'nope') throw 'base nope is not a branch, tag or commit';
          return repoStatus(base);
        },
      }),
    );
    const first = store.setChangesBase('slow');
    await store.setChangesBase('nope');
    expect(store.changes.phase.value).toBe('failed');
    expect(store.changes.error.value).toBe('base nope is not a branch, tag or commit');
    slow.resolve(repoStatus('slow'));
    await first;
    expect(store.changes.status.value).toBeNull();
    expect(calls).toBe(3);
  });

  it('says that changes need the desktop app where the repository cannot be read', async () => {
    const store = storeOver(
      fakeBridge({}, { gitStatus: () => Promise.reject(new Error(CHANGES_NEED_DESKTOP)) }),
    );
    await store.openFolder();
    await vi.waitFor(() => expect(store.changes.phase.value).toBe('failed'));
    expect(store.changes.error.value).toBe('Changes need the desktop app');
  });
});

describe('a changed file in the code view', () => {
  it('opens with the marks of its diff, and comments attach to its lines as before', async () => {
    const store = await opened();
    await store.openFile('app.py');
    const changes = store.currentFileChanges();
    expect(changes?.status).toBe('modified');
    expect([...changes!.changes.marks]).toEqual([[2, 'mod']]);
    expect([...changes!.changes.removed]).toEqual([[1, ['app = Old()']]]);
    store.selection.value = { start: 2, end: 2 };
    const comment = store.addCommentForSelection({ severity: 'must-fix', body: 'why?', tags: [] });
    expect(comment?.snippet).toBe('app = App()');
  });

  it('opens a deleted file as its old text, read-only and without comments', async () => {
    const bridge = repoBridge();
    const store = await opened(bridge);
    await store.openFile('old.py');
    expect(store.currentLines.value).toEqual(['def gone():', '    pass']);
    expect(store.isReadOnly()).toBe(true);
    expect(bridge.names()).not.toContain('readFile');
    expect(store.statusMsg.value).toBe('old.py — deleted; 2 lines as they were in HEAD, read-only');
    store.selection.value = { start: 1, end: 1 };
    expect(store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] })).toBeNull();
    expect(store.review.comments.value).toEqual([]);

    // A change answer that names everything leaves it shown from the base.
    await vi.waitFor(() => expect(bridge.watching()).toBe(true));
    const refreshes = () => performance.getEntriesByName(PROJECT_REFRESH_MEASURE).length;
    const before = refreshes();
    bridge.changed([], true);
    await vi.waitFor(() => expect(refreshes()).toBe(before + 1));
    expect([store.fileGone.value, store.currentLines.value]).toEqual([
      null,
      ['def gone():', '    pass'],
    ]);
  });

  it('follows another base: the open file takes the marks of its diff against it', async () => {
    const store = await opened(
      repoBridge({
        gitStatus: async (_root, base) =>
          repoStatus(
            base,
            base === 'HEAD' ? [] : [{ path: 'app.py', status: 'modified', added: 1, removed: 1 }],
          ),
      }),
    );
    await store.openFile('app.py');
    expect(store.currentFileChanges()).toBeNull();
    await store.setChangesBase('main');
    expect([...store.currentFileChanges()!.changes.marks]).toEqual([[2, 'mod']]);
    await store.setChangesBase('HEAD');
    expect(store.fileChanges.value).toBeNull();
  });

  it('still opens a file whose diff fails, and says why its changes are not shown', async () => {
    const store = await opened(
      repoBridge({ gitDiff: () => Promise.reject('file too large to view (>4 MB)') }),
    );
    await store.openFile('app.py');
    expect(store.currentLines.value[1]).toBe('app = App()');
    expect(store.currentFileChanges()).toBeNull();
    expect(store.statusMsg.value).toBe(
      'app.py — 3 lines (changes not shown: file too large to view (>4 MB))',
    );
  });
});

describe('the repository changed outside the viewer', () => {
  it("refreshes the changes and the open file's marks on a commit, reading no file or tree", async () => {
    let files = CHANGED;
    const bridge = repoBridge({
      gitStatus: async (_root, base) => repoStatus(base, files),
      gitDiff: async (_root, path) =>
        files.some((file) => file.path === path) ? DIFFS[path]! : { hunks: [], binary: false },
    });
    const store = await opened(bridge);
    await store.openFile('app.py');
    expect([...store.currentFileChanges()!.changes.marks]).toEqual([[2, 'mod']]);
    await vi.waitFor(() => expect(bridge.watching()).toBe(true));
    const asked = bridge.calls.length;

    // The agent commits: nothing in the project changed, only the repository's state.
    files = [];
    bridge.repositoryChanged();
    await vi.waitFor(() => expect(store.changes.repo()?.files).toEqual([]));
    await vi.waitFor(() => expect(store.fileChanges.value).toBeNull());
    const after = bridge.calls.slice(asked).map(([name]) => name);
    expect(after).toContain('gitStatus');
    expect(after).not.toContain('readTree');
    expect(after).not.toContain('readFile');
  });
});

describe('export of a repository', () => {
  it('records the branch, commits and base in review.json and one line under the title', async () => {
    const bridge = repoBridge();
    const store = await opened(bridge);
    await store.setChangesBase('main');
    store.review.addComment({ file: 'app.py', start: 2, body: 'check' });
    await store.exportBundle();

    const bundle = bridge.calls.find(([name]) => name === 'writeBundle')![2] as Record<
      string,
      string
    >;
    const json = JSON.parse(bundle['.quarn/review/review.json']!) as Record<string, unknown>;
    expect(Object.keys(json).at(-1)).toBe('git');
    expect(json.git).toEqual({
      branch: 'feature/login',
      commit: HEAD,
      base: 'main',
      baseCommit: FORK,
    });
    const md = bundle['review.md']!.split('\n');
    expect(md.slice(0, 4)).toEqual([
      '# Quarn code review \u2014 shop',
      '',
      'Changes reviewed against main (bbbbbbb)',
      '',
    ]);
  });
});
