// The store with remembered settings: opened folders become recent projects, each project gets
// the service addresses it was reviewed with (unless the app was started with its own), and a
// recent folder that is gone is dropped.
import { describe, expect, it } from 'vitest';
import type { ProjectRef } from '../bridge/bridge';
import { AppSettings, MEMORY_ONLY } from './settings';
import type { SettingsBackend } from './settings';
import { TEST_CONFIG, fakeBridge, testStore } from './store.fake-bridge';
import type { StartConfig } from './config';

const SHOP: ProjectRef = { root: '/work/shop', label: 'shop' };
const BLOG: ProjectRef = { root: '/work/blog', label: 'blog' };

function setup(
  options: {
    stored?: Record<string, unknown>;
    config?: Partial<StartConfig>;
    backend?: Partial<SettingsBackend>;
  } = {},
) {
  let next: ProjectRef = SHOP;
  const bridge = fakeBridge(
    { files: { 'app.py': 'x\n' } },
    {
      pickFolder: async () => next,
      readTree: async (root) => {
        if (root === '/work/gone') throw '/work/gone is not a directory';
        return [{ path: 'app.py', name: 'app.py', dir: '', isFile: true }];
      },
    },
  );
  const settings = new AppSettings({
    ...MEMORY_ONLY,
    readSettings: async () => ({ path: '/cfg/settings.json', settings: options.stored ?? null }),
    recallFolder: async (recent) => bridge.folderRef(recent.root),
    isMissingFolder: (error, ref) => error === `${String(ref.root)} is not a directory`,
    ...options.backend,
  });
  const store = testStore(bridge, options.config, { settings });
  const open = async (ref: ProjectRef) => {
    next = ref;
    await store.openFolder();
  };
  return { store, settings, open };
}

describe('recent projects', () => {
  it('puts each opened folder first, but never the demo', async () => {
    const { store, settings, open } = setup({
      stored: { recentProjects: [{ root: '/old', label: 'old' }] },
    });
    await open(SHOP);
    await open(BLOG);
    store.loadDemo();
    await open(SHOP);
    expect(settings.recentProjects.value.map((r) => r.label)).toEqual(['shop', 'blog', 'old']);
  });

  it('opens a recent folder, and drops one that is no longer there, saying so', async () => {
    const { store, settings } = setup({
      stored: {
        recentProjects: [
          { root: '/work/gone', label: 'gone' },
          { root: '/work/blog', label: 'blog' },
        ],
      },
    });
    await settings.ready;
    await store.openRecent({ root: '/work/blog', label: 'blog' });
    expect(store.rootRef.value).toEqual(BLOG);
    expect(settings.recentProjects.value.map((r) => r.label)).toEqual(['blog', 'gone']);

    await store.openRecent({ root: '/work/gone', label: 'gone' });
    expect(store.statusMsg.value).toBe(
      'Open folder failed: /work/gone no longer exists; it was taken off the recent projects',
    );
    expect(store.rootRef.value).toEqual(BLOG);
    expect(settings.recentProjects.value.map((r) => r.label)).toEqual(['blog']);
  });

  it('asks before leaving unexported comments for a recent folder', async () => {
    const { store, open } = setup();
    await open(SHOP);
    await store.openFile('app.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'keep me', tags: [] });
    const staying = store.openRecent({ root: '/work/blog', label: 'blog' });
    expect(store.questions.current.value?.confirm).toBe('Open another project');
    store.questions.answer(null);
    await staying;
    expect(store.rootRef.value).toEqual(SHOP);
    const leaving = store.openRecent({ root: '/work/blog', label: 'blog' });
    store.questions.answer('');
    await leaving;
    expect(store.rootRef.value).toEqual(BLOG);
  });
});

describe('service addresses per project', () => {
  it('brings back the MCP address typed for a project when it opens again', async () => {
    const { store, settings, open } = setup();
    await open(SHOP);
    store.setMcpUrl('http://127.0.0.1:8001');
    await open(BLOG);
    // A project with nothing remembered keeps the address in use.
    expect(store.mcpUrl.value).toBe('http://127.0.0.1:8001');
    store.setMcpUrl('http://127.0.0.1:8002');
    await open(SHOP);
    expect(store.mcpUrl.value).toBe('http://127.0.0.1:8001');
    expect(settings.addressesFor('/work/blog')).toEqual({
      mcpUrl: 'http://127.0.0.1:8002',
      ragUrl: TEST_CONFIG.ragUrl,
    });
  });

  it('restores remembered addresses unless the app was started with its own', async () => {
    const stored = {
      addresses: { '/work/shop': { mcpUrl: 'http://127.0.0.1:8001', ragUrl: 'http://rag.kept:1' } },
    };
    const plain = setup({ stored });
    await plain.open(SHOP);
    expect([plain.store.mcpUrl.value, plain.store.ragUrl.value]).toEqual([
      'http://127.0.0.1:8001',
      'http://rag.kept:1',
    ]);

    const given = setup({
      stored,
      config: { mcpUrl: 'http://127.0.0.1:9999', given: { mcpUrl: true, ragUrl: false } },
    });
    await given.open(SHOP);
    expect([given.store.mcpUrl.value, given.store.ragUrl.value]).toEqual([
      'http://127.0.0.1:9999',
      'http://rag.kept:1',
    ]);
  });
});
