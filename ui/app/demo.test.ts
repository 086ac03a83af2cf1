import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEMO_LABEL, DEMO_TEXTS, demoDescriptor, demoTree, isDemoRef } from './demo';
import { describeProject } from './store-project';
import { treeEntryFor } from './tree';
import type { WorkspaceStore } from './store';
import { answerQuestion, fakeBridge, testStore } from './store.fake-bridge';
import type { FakeBridge } from './store.fake-bridge';

function demoStore(bridge: FakeBridge = fakeBridge()): WorkspaceStore {
  const store = testStore(bridge);
  store.loadDemo();
  return store;
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('demo data', () => {
  it('is a tree as a scan lists it: each entry after its folder, named after its path', () => {
    const rows = demoTree();
    const seen = new Set<string>();
    for (const row of rows) {
      expect(row).toEqual(treeEntryFor(row.path, row.isFile));
      if (row.dir !== '') expect(seen.has(row.dir)).toBe(true);
      expect(seen.has(row.path)).toBe(false);
      seen.add(row.path);
    }
    for (const path of DEMO_TEXTS.keys()) expect(rows).toContainEqual(treeEntryFor(path, true));
  });

  it('describes the project as detection describes a folder of the same files', () => {
    const manifest = { 'pyproject.toml': '[project]\ndependencies = ["quarn-python"]\n' };
    const detected = describeProject(DEMO_LABEL, demoTree(), manifest);
    const { stack, stackLabel, language, layoutRoots } = demoDescriptor();
    expect({ stack, stackLabel, language, layoutRoots }).toEqual({
      stack: detected.stack,
      stackLabel: detected.stackLabel,
      language: detected.language,
      layoutRoots: detected.layoutRoots,
    });
  });

  it('marks only an open project with an empty root as the demo', () => {
    expect([
      isDemoRef(null),
      isDemoRef({ root: '', label: 'x' }),
      isDemoRef({ root: '/p', label: 'p' }),
    ]).toEqual([false, true, false]);
  });
});

describe('loadDemo', () => {
  it('publishes the project, tree, descriptor and status without touching the host', () => {
    const bridge = fakeBridge();
    const store = demoStore(bridge);
    expect(store.rootRef.value).toEqual({ root: '', label: 'demo-quarn-python' });
    expect(store.tree.value).toEqual(demoTree());
    expect(store.review.project.value).toEqual(demoDescriptor());
    expect(store.statusMsg.value).toBe(
      'Loaded demo quarn-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.',
    );
    expect(store.busy.value).toBe('');
    expect(store.planFiles().map((e) => e.path)).toEqual(['plan/v3-roadmap.md']);
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ['src/routes/users.py', 17, 'from quarn_python.router import get, post'],
    ['src/orm/user.py', 11, 'from quarn_python.orm import ORM, IntegerField, StringField'],
    ['src/routes/auth.py', 6, '# src/routes/auth.py'],
    ['app.py', 6, '# app.py'],
    ['CLAUDE.md', 6, '# CLAUDE.md'],
  ])('opens %s from memory as %i lines', async (path, count, first) => {
    const bridge = fakeBridge();
    const store = demoStore(bridge);
    await store.openFile(path);
    expect(store.currentLines.value).toHaveLength(count);
    expect(store.currentLines.value[0]).toBe(first);
    expect(store.statusMsg.value).toBe(`${path} — ${count} lines`);
    expect(bridge.calls).toEqual([]);
  });

  it('opens the roadmap plan without a host call', async () => {
    const bridge = fakeBridge();
    const store = demoStore(bridge);
    await store.openPlan('plan/v3-roadmap.md');
    expect(store.planText.value).toBe(DEMO_TEXTS.get('plan/v3-roadmap.md'));
    expect([store.paneMode.value, store.planDirty.value]).toEqual(['plans', false]);
    expect(bridge.calls).toEqual([]);
  });

  it('asks before replacing a real project, starts the demo clean, and a real folder reads from the host again', async () => {
    const bridge = fakeBridge({ files: { 'main.py': 'print(1)\n', 'app.py': 'real app\n' } });
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('main.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'kept', tags: [] });
    store.toggleDir('src');
    const demo = store.openDemo();
    expect(await answerQuestion(store)).toBe(
      '1 review comment has not been exported and would be lost.',
    );
    await demo;
    expect([store.currentPath.value, store.selection.value]).toEqual([null, null]);
    expect(store.review.comments.value).toHaveLength(0);
    expect(store.expanded.value.size).toBe(0);
    const calls = bridge.calls.length;
    await store.openFile('app.py');
    expect(store.currentLines.value[0]).toBe('# app.py');
    expect(bridge.calls).toHaveLength(calls);
    await store.openFolder();
    await store.openFile('app.py');
    expect(store.currentLines.value[0]).toBe('real app');
  });

  it('gives "twig" for index.twig and comments on users.py the language "python"', async () => {
    const store = demoStore();
    await store.openFile('src/templates/index.twig');
    expect(store.currentLanguage()).toBe('twig');
    await store.openFile('src/routes/users.py');
    store.selection.value = { start: 7, end: 7 };
    const comment = store.addCommentForSelection({ severity: 'should', body: 'limit', tags: [] });
    expect(comment?.language).toBe('python');
    expect(comment?.snippet).toBe(
      '    users = User().select()   # unbounded: no limit, no pagination',
    );
  });

  it('has every write refused by the desktop host, each with its own context', async () => {
    const bridge = fakeBridge();
    const store = demoStore(bridge);
    const warn = vi.mocked(console.warn);
    store.liveHandoff.value = true;
    await store.openFile('src/routes/users.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] });
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('live stream append failed', 'no project root open'),
    );
    expect(store.statusMsg.value).toBe('src/routes/users.py — 17 lines');

    await store.openPlan('plan/v3-roadmap.md');
    await store.savePlan();
    expect([store.statusMsg.value, store.planDirty.value]).toEqual([
      'Save plan failed: no project root open',
      false,
    ]);
    store.planText.value += '4. More.\n';
    store.planDirty.value = true;
    await store.savePlan();
    expect(store.planDirty.value).toBe(true);

    await store.exportBundle();
    expect(store.statusMsg.value).toBe('Export failed: no project root open');
    expect(bridge.calls.map(([name, root]) => [name, root])).toEqual([
      ['appendLive', ''],
      ['writeFile', ''],
      ['writeFile', ''],
      ['writeBundle', ''],
    ]);
  });
});
