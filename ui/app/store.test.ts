import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_DRAFT } from './store';
import {
  answerQuestion,
  deferred,
  fakeBridge,
  mcpServer,
  testStore,
  treeOf,
} from './store.fake-bridge';

const PYTHON_SHOP = {
  'app.py': 'app = App()\n',
  'requirements.txt': 'quarn-python==3.1\n',
  'src/routes/users.py': 'a\nb\n',
  'README.md': '# shop',
};

async function openedShop(files: Record<string, string> = PYTHON_SHOP) {
  const bridge = fakeBridge({
    files,
    tree: treeOf('src/', 'src/routes/', 'src/orm/', ...Object.keys(files)),
  });
  const store = testStore(bridge);
  await store.openFolder();
  return { bridge, store };
}

let errors: ReturnType<typeof vi.spyOn>;
let warnings: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('initial state', () => {
  it('starts empty with the welcome text and the configured service URLs', () => {
    const store = testStore(fakeBridge(), {
      mcpUrl: 'http://localhost:9000',
      ragUrl: 'http://rag.local:1/',
    });
    expect(store.statusMsg.value).toBe('Open a Quarn project folder to begin.');
    expect([
      store.rootRef.value,
      store.currentPath.value,
      store.selection.value,
      store.planPath.value,
    ]).toEqual([null, null, null, null]);
    expect([store.busy.value, store.treeFilter.value, store.planText.value]).toEqual(['', '', '']);
    expect([
      store.paneMode.value,
      store.mcpStatus.value,
      store.liveHandoff.value,
      store.planDirty.value,
    ]).toEqual(['files', 'disconnected', false, false]);
    expect(store.tree.value).toEqual([]);
    expect(store.expanded.value.size).toBe(0);
    expect(store.mcpUrl.value).toBe('http://localhost:9000');
    expect(store.ragClient().base).toBe('http://rag.local:1');
  });
});

describe('openFolder', () => {
  it('cancelling the chooser leaves the status line and clears busy', async () => {
    const store = testStore(fakeBridge({}, { pickFolder: async () => null }));
    const opening = store.openFolder();
    expect(store.busy.value).toBe('Opening folder…');
    await opening;
    expect(store.busy.value).toBe('');
    expect(store.statusMsg.value).toBe('Open a Quarn project folder to begin.');
    expect(store.rootRef.value).toBeNull();
  });

  it('scans, reads root manifests one after another in order and publishes the descriptor', async () => {
    const gate = deferred<string>();
    const files = {
      'package.json': '{"dependencies":{"quarnjs":"1"}}',
      'requirements.txt': 'quarn\n',
      'app.py': '',
    };
    const bridge = fakeBridge(
      {
        files,
        tree: treeOf('package.json', 'src/', 'src/orm/', 'app.py', 'requirements.txt', 'Gemfile'),
      },
      {
        readFile: async (_root, path) => {
          if (path === 'requirements.txt') return gate.promise;
          if (path === 'Gemfile') throw 'Permission denied (os error 13)';
          return files[path as keyof typeof files];
        },
      },
    );
    const store = testStore(bridge);
    const opening = store.openFolder();
    await vi.waitFor(() => expect(bridge.names()).toContain('readFile'));
    // The next manifest is not requested before the first has answered.
    expect(bridge.calls.filter(([name]) => name === 'readFile').map(([, , path]) => path)).toEqual([
      'requirements.txt',
    ]);
    expect(store.statusMsg.value).toBe('Scanning shop…');
    gate.resolve('quarn\n');
    await opening;
    expect(bridge.calls.filter(([name]) => name === 'readFile').map(([, , path]) => path)).toEqual([
      'requirements.txt',
      'Gemfile',
      'package.json',
    ]);
    expect(store.review.project.value).toEqual({
      label: 'shop',
      stack: 'python',
      stackLabel: 'quarn-python',
      language: 'python',
      confidence: 0.9,
      evidence: [
        'layout marker matched',
        'quarn dependency declared',
        'found app.py',
        'found requirements.txt',
      ],
      layoutRoots: [{ kind: 'orm', path: 'src/orm' }],
    });
    expect(store.statusMsg.value).toBe('Detected quarn-python (90% confident).');
    expect(errors).not.toHaveBeenCalled(); // The unreadable Gemfile is passed over silently.
  });

  it('reads no manifest that lies below the root', async () => {
    const bridge = fakeBridge({
      files: { 'web/package.json': '{"dependencies":{"quarnjs":"1"}}' },
    });
    const store = testStore(bridge);
    await store.openFolder();
    const reads = bridge.names().filter((name) => name !== 'watchChanges');
    expect(reads).toEqual(['pickFolder', 'readTree', 'gitStatus']);
    expect(store.review.project.value?.stack).toBeNull();
    expect(store.statusMsg.value).toBe('Opened shop. Could not confidently detect a Quarn stack.');
  });

  it('asks before another project replaces unexported work, then gives it a review of its own', async () => {
    const { bridge, store } = await openedShop();
    await store.openFile('src/routes/users.py');
    store.selection.value = { start: 1, end: 2 };
    store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] });
    store.review.audit.value = {
      serverInfo: null,
      overview: 1,
      routes: null,
      orm: null,
      migrations: null,
    };
    store.draft.value = { severity: 'note', body: 'half', tags: [], editing: null };
    store.newPlan();
    store.treeFilter.value = 'users';
    const picks = bridge.names().filter((name) => name === 'pickFolder').length;

    const kept = store.openFolder();
    expect(await answerQuestion(store, null)).toBe(
      '1 review comment has not been exported and would be lost. The plan plan/new-plan.md has unsaved changes that would be lost.',
    );
    await kept;
    expect(bridge.names().filter((name) => name === 'pickFolder')).toHaveLength(picks);
    expect(store.review.comments.value).toHaveLength(1);

    const switched = store.openFolder();
    await answerQuestion(store);
    await switched;
    expect([store.currentPath.value, store.currentLines.value, store.selection.value]).toEqual([
      null,
      [],
      null,
    ]);
    expect([store.review.comments.value, store.review.audit.value, store.draft.value]).toEqual([
      [],
      null,
      EMPTY_DRAFT,
    ]);
    expect([store.planPath.value, store.planText.value, store.planDirty.value]).toEqual([
      null,
      '',
      false,
    ]);
    // What is not the project's own stays: the filter and the pane mode.
    expect([store.treeFilter.value, store.paneMode.value]).toEqual(['users', 'plans']);
    await store.exportBundle();
    expect(store.statusMsg.value).toBe('No comments yet — add at least one before exporting.');
    // With nothing to lose, another project opens without a question.
    await store.openFolder();
    expect(store.questions.current.value).toBeNull();
  });

  it('reports a failed scan with the host text and stays on the previous project', async () => {
    const picks = [
      { root: '/work/shop', label: 'shop' },
      { root: '/gone', label: 'gone' },
    ];
    const bridge = fakeBridge(
      { files: PYTHON_SHOP },
      {
        pickFolder: async () => picks.shift() ?? null,
        readTree: async (root) => {
          if (root === '/gone') throw 'No such file or directory (os error 2)';
          return treeOf('src/', 'src/routes/', ...Object.keys(PYTHON_SHOP));
        },
      },
    );
    const store = testStore(bridge);
    await store.openFolder();
    const [root, tree, project] = [
      store.rootRef.value,
      store.tree.value,
      store.review.project.value,
    ];
    await store.openFolder();
    expect(store.statusMsg.value).toBe(
      'Open folder failed: No such file or directory (os error 2)',
    );
    expect(errors).toHaveBeenCalledWith(
      'Open folder failed',
      'No such file or directory (os error 2)',
    );
    expect(store.busy.value).toBe('');
    // The tree and badge on screen still describe the previous folder, so reads and writes go there too.
    expect([store.rootRef.value, store.tree.value, store.review.project.value]).toEqual([
      root,
      tree,
      project,
    ]);
    await store.openFile('src/routes/users.py');
    expect(bridge.calls.at(-1)).toEqual(['readFile', '/work/shop', 'src/routes/users.py']);
  });

  it('reports an error record by its message (a browser picker dismissed)', async () => {
    const abort = new DOMException('The user aborted a request.', 'AbortError');
    const store = testStore(fakeBridge({}, { pickFolder: async () => Promise.reject(abort) }));
    await store.openFolder();
    expect(store.statusMsg.value).toBe('Open folder failed: The user aborted a request.');
    expect(errors).toHaveBeenCalledWith('Open folder failed', abort);
  });

  it('opens a folder handed over at start exactly as a chosen one', async () => {
    const bridge = fakeBridge({ root: '/home/me/shop', files: PYTHON_SHOP });
    const store = testStore(bridge, { folder: '/home/me/shop' });
    expect(store.busy.value).toBe('Opening folder…');
    await vi.waitFor(() => expect(store.busy.value).toBe(''));
    expect(bridge.calls.slice(0, 2)).toEqual([
      ['folderRef', '/home/me/shop'],
      ['readTree', '/home/me/shop'],
    ]);
    expect(bridge.names()).not.toContain('pickFolder');
    expect(store.rootRef.value).toEqual({ root: '/home/me/shop', label: 'shop' });
    expect(store.statusMsg.value).toBe('Detected quarn-python (100% confident).');

    const missing = testStore(
      fakeBridge({}, { readTree: async () => Promise.reject('Not a directory (os error 20)') }),
      {
        folder: '/etc/passwd',
      },
    );
    await vi.waitFor(() =>
      expect(missing.statusMsg.value).toBe('Open folder failed: Not a directory (os error 20)'),
    );
  });
});

describe('openFile', () => {
  it.each([
    ['a\nb\n', ['a', 'b', ''], 3],
    ['a\r\nb\r\n', ['a', 'b', ''], 3],
    ['a\rb', ['a', 'b'], 2],
    ['a\r\n\nb\r\r\n', ['a', '', 'b', '', ''], 5],
    ['', [''], 1],
  ])('splits %j into lines', async (text, lines, count) => {
    const { store } = await openedShop({ 'f.txt': text });
    await store.openFile('f.txt');
    expect(store.currentLines.value).toEqual(lines);
    expect(store.statusMsg.value).toBe(`f.txt — ${count} lines`);
  });

  it('clears the selection and keeps the pane mode', async () => {
    const { store } = await openedShop();
    await store.openFile('README.md');
    store.selection.value = { start: 1, end: 1 };
    store.paneMode.value = 'plans';
    await store.openFile('src/routes/users.py');
    expect(store.selection.value).toBeNull();
    expect(store.paneMode.value).toBe('plans');
  });

  it('keeps the previous file shown when a read fails', async () => {
    const { store } = await openedShop();
    await store.openFile('README.md');
    await store.openFile('missing.py');
    expect(store.currentPath.value).toBe('README.md');
    expect(store.statusMsg.value).toBe(
      'Open missing.py failed: No such file or directory (os error 2)',
    );
    expect(store.busy.value).toBe('');
  });

  it('does nothing without a project, clearing busy', async () => {
    const bridge = fakeBridge();
    const store = testStore(bridge);
    store.busy.value = 'Running audit…';
    await store.openFile('README.md');
    expect(bridge.calls).toEqual([]);
    expect([store.currentPath.value, store.busy.value]).toEqual([null, '']);
  });
});

describe('tree, language and snippets', () => {
  it('toggleDir stores a new set every time, forcing open without closing', () => {
    const store = testStore(fakeBridge());
    const seen: ReadonlySet<string>[] = [];
    store.toggleDir('src');
    seen.push(store.expanded.value);
    store.toggleDir('src', true);
    seen.push(store.expanded.value);
    store.toggleDir('src');
    seen.push(store.expanded.value);
    expect(seen.map((set) => [...set])).toEqual([['src'], ['src'], []]);
    expect(new Set(seen).size).toBe(3);
  });

  it('currentLanguage uses the extension, then the project language, then "text"', async () => {
    const store = testStore(fakeBridge());
    expect(store.currentLanguage()).toBe('text');
    store.currentPath.value = 'Makefile';
    expect(store.currentLanguage()).toBe('text');
    const { store: shop } = await openedShop({ ...PYTHON_SHOP, Makefile: 'all:\n' });
    await shop.openFile('Makefile');
    expect(shop.currentLanguage()).toBe('python');
    await shop.openFile('README.md');
    expect(shop.currentLanguage()).toBe('markdown');
  });

  it('snippetFor joins the lines of a range, leaving out lines past the end', async () => {
    const { store } = await openedShop({ 'f.py': 'one\ntwo\nthree' });
    await store.openFile('f.py');
    expect(store.snippetFor(2, 3)).toBe('two\nthree');
    expect(store.snippetFor(3, 9)).toBe('three');
    expect(store.snippetFor(5, 9)).toBe('');
  });
});

describe('comments and the live stream', () => {
  it('yields none and adds nothing without a selection or an open file', async () => {
    const { store } = await openedShop();
    store.selection.value = { start: 1, end: 1 };
    expect(store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] })).toBeNull();
    await store.openFile('src/routes/users.py');
    expect(store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] })).toBeNull();
    expect(store.review.comments.value).toEqual([]);
  });

  it('adds the selected lines with the file language and keeps the selection', async () => {
    const { store } = await openedShop();
    await store.openFile('src/routes/users.py');
    store.selection.value = { start: 1, end: 2 };
    const comment = store.addCommentForSelection({
      severity: 'must-fix',
      body: 'paginate',
      tags: ['orm'],
    });
    expect(comment).toMatchObject({
      file: 'src/routes/users.py',
      language: 'python',
      range: { start: 1, end: 2 },
      snippet: 'a\nb',
      severity: 'must-fix',
      body: 'paginate',
      tags: ['orm'],
    });
    expect(store.review.comments.value).toEqual([comment]);
    expect(store.selection.value).toEqual({ start: 1, end: 2 });
  });

  it('appends comments and plan saves in action order only while live hand-off is on', async () => {
    const { bridge, store } = await openedShop();
    await store.openFile('src/routes/users.py');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'off', tags: [] });
    store.newPlan();
    await store.savePlan();
    expect(bridge.liveLines()).toEqual([]);

    store.liveHandoff.value = true;
    const first = store.addCommentForSelection({
      severity: 'note',
      body: 'line one\nline two',
      tags: [],
    });
    await store.savePlan();
    const second = store.addCommentForSelection({ severity: 'should', body: 'third', tags: [] });
    await vi.waitFor(() => expect(bridge.liveLines()).toHaveLength(3));
    const events = bridge.liveLines().map((line) => JSON.parse(line) as Record<string, unknown>);
    expect(events.map((e) => [e.type, e.id ?? e.file])).toEqual([
      ['comment', first?.id],
      ['plan', 'plan/new-plan.md'],
      ['comment', second?.id],
    ]);
    expect(Object.keys(events[0]).slice(0, 4)).toEqual(['type', 'at', 'project', 'id']);
    expect(events[1]).toEqual({
      type: 'plan',
      at: events[1].at,
      project: 'shop',
      file: 'plan/new-plan.md',
      action: 'saved',
    });
    expect(bridge.liveLines().every((line) => !line.includes('\n'))).toBe(true);
    expect(
      bridge.calls
        .filter(([name]) => name === 'appendLive')
        .every(([, root]) => root === '/work/shop'),
    ).toBe(true);
  });

  it('a failed append only warns on the console', async () => {
    const bridge = fakeBridge(
      { files: PYTHON_SHOP },
      { appendLive: async () => Promise.reject('Disk quota exceeded (os error 122)') },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('README.md');
    store.liveHandoff.value = true;
    store.selection.value = { start: 1, end: 1 };
    const status = store.statusMsg.value;
    await store.streamLive(
      'comment',
      store.addCommentForSelection({ severity: 'note', body: '', tags: [] })!,
    );
    expect(warnings).toHaveBeenCalledWith(
      'live stream append failed',
      'Disk quota exceeded (os error 122)',
    );
    expect(store.statusMsg.value).toBe(status);
    expect(store.review.comments.value).toHaveLength(1);
  });
});

describe('MCP actions', () => {
  it('names a server without a name "Quarn Dev Tools" and counts only read-only tools', async () => {
    const bridge = fakeBridge(
      {},
      { httpRequest: mcpServer(undefined, ['route_list', 'db_write', 'orm_describe']) },
    );
    const store = testStore(bridge, { mcpUrl: 'http://127.0.0.1:7145/' });
    const connecting = store.connectMcp();
    expect([store.mcpStatus.value, store.busy.value]).toEqual([
      'connecting',
      'Connecting to http://127.0.0.1:7145/__dev/mcp…',
    ]);
    const connection = await connecting;
    expect(connection?.tools.map((t) => t.name)).toEqual(['route_list', 'orm_describe']);
    expect(store.mcpStatus.value).toBe('connected');
    expect(store.statusMsg.value).toBe(
      'MCP connected: Quarn Dev Tools (2 read tools) at http://127.0.0.1:7145/__dev/mcp.',
    );
    expect(store.busy.value).toBe('');
    expect(bridge.calls[0][1]).toMatchObject({ url: 'http://127.0.0.1:7145/__dev/mcp' });
  });

  it('refuses the audit and the search after a failed connect, sending nothing', async () => {
    const bridge = fakeBridge({}, { httpRequest: async () => ({ status: 503, body: 'down' }) });
    const store = testStore(bridge);
    expect(await store.connectMcp()).toBeNull();
    expect(store.mcpStatus.value).toBe('error');
    expect(store.statusMsg.value).toBe('MCP connect failed: MCP initialize -> HTTP 503: down');
    const sent = bridge.calls.length;
    store.busy.value = 'Grounding against Quarn RAG…';
    expect(await store.runAudit()).toBeNull();
    expect(store.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    expect(store.busy.value).toBe('Grounding against Quarn RAG…');
    expect(await store.mcpSearch('users')).toBeNull();
    expect(store.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    expect(bridge.calls).toHaveLength(sent);
  });

  it('captures an audit with a null part for the failing call', async () => {
    const store = testStore(
      fakeBridge({}, { httpRequest: mcpServer({ name: 'shop-dev' }, ['route_list']) }),
    );
    await store.connectMcp();
    const snapshot = await store.runAudit();
    expect(snapshot).toEqual({
      serverInfo: { name: 'shop-dev' },
      overview: { tool: 'project_overview' },
      routes: null,
      orm: { tool: 'orm_describe' },
      migrations: { tool: 'migration_status' },
    });
    expect(store.review.audit.value).toBe(snapshot);
    expect(store.statusMsg.value).toBe('Audit snapshot captured into the review bundle.');
    expect(await store.mcpSearch('users')).toEqual({ tool: 'index_search' });
  });
});

describe('grounding', () => {
  const ragReply = (hits: unknown) => async () => ({
    status: 200,
    body: JSON.stringify({ results: hits }),
  });

  it('searches with the project language and attaches the hits', async () => {
    const bridge = fakeBridge({ files: PYTHON_SHOP }, { httpRequest: ragReply(['use limit()']) });
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('README.md');
    store.selection.value = { start: 1, end: 1 };
    const comment = store.addCommentForSelection({ severity: 'note', body: 'b', tags: [] })!;
    const hits = await store.groundComment(comment.id, 'b\n# shop');
    expect(hits).toEqual([{ text: 'use limit()', source: '', score: null, language: '' }]);
    expect(store.review.comments.value[0].ragContext).toEqual(hits);
    expect(store.statusMsg.value).toBe('Attached 1 grounded snippet(s).');
    const request = bridge.calls.find(([name]) => name === 'httpRequest')![1] as {
      url: string;
      body: string;
    };
    expect(request.url).toBe('http://rag.test:11438/v1/search');
    expect(JSON.parse(request.body)).toEqual({ query: 'b\n# shop', k: 5, language: 'python' });
  });

  it('sends no language without a project and reports a failure with an empty result', async () => {
    const bridge = fakeBridge({}, { httpRequest: async () => ({ status: 500, body: 'boom' }) });
    const store = testStore(bridge);
    expect(await store.groundComment('c1-rld', 'q')).toEqual([]);
    expect(store.statusMsg.value).toBe('RAG search failed: RAG /v1/search -> HTTP 500: boom');
    expect(store.busy.value).toBe('');
    expect(JSON.parse((bridge.calls[0][1] as { body: string }).body)).toEqual({ query: 'q', k: 5 });
  });

  it('replaces the cached client only when ragUrl really changes', () => {
    const store = testStore(fakeBridge());
    const first = store.ragClient();
    store.ragUrl.value = 'http://rag.test:11438///';
    expect(store.ragClient()).toBe(first);
    store.ragUrl.value = 'http://rag.other:11438';
    expect(store.ragClient().base).toBe('http://rag.other:11438');
  });
});

describe('plans', () => {
  it('"+ New" twice shows the fresh template, dropping edits, without a project', () => {
    const store = testStore(fakeBridge());
    store.newPlan();
    store.planText.value = '# edited';
    store.newPlan();
    expect(store.planText.value).toBe('# new-plan\n\n## Goal\n\n## Steps\n\n1. \n');
    expect([store.planPath.value, store.planDirty.value, store.paneMode.value]).toEqual([
      'plan/new-plan.md',
      true,
      'plans',
    ]);
    expect(store.statusMsg.value).toBe('New plan draft: plan/new-plan.md (unsaved)');
  });

  it('saving a new plan adds one tree entry; saving again adds nothing', async () => {
    const { bridge, store } = await openedShop();
    store.newPlan();
    store.planText.value = '# new-plan\n\n1. Paginate\n';
    const saving = store.savePlan();
    expect(store.busy.value).toBe('Saving plan…');
    await saving;
    expect(bridge.calls.at(-1)).toEqual([
      'writeFile',
      '/work/shop',
      'plan/new-plan.md',
      '# new-plan\n\n1. Paginate\n',
    ]);
    expect([store.planDirty.value, store.statusMsg.value, store.busy.value]).toEqual([
      false,
      'Saved plan/new-plan.md',
      '',
    ]);
    expect(store.tree.value.at(-1)).toEqual({
      path: 'plan/new-plan.md',
      name: 'new-plan.md',
      dir: 'plan',
      isFile: true,
    });
    expect(store.planFiles().map((e) => e.path)).toEqual(['plan/new-plan.md']);
    const tree = store.tree.value;
    await store.savePlan();
    expect(store.tree.value).toBe(tree);
  });

  it('lists, opens and saves an upper-case TODO.MD', async () => {
    const { bridge, store } = await openedShop({ ...PYTHON_SHOP, 'TODO.MD': '- ship\n' });
    expect(store.planFiles().map((e) => e.path)).toEqual(['TODO.MD']);
    await store.openPlan('TODO.MD');
    expect([store.planPath.value, store.planText.value, store.planDirty.value]).toEqual([
      'TODO.MD',
      '- ship\n',
      false,
    ]);
    expect([store.paneMode.value, store.statusMsg.value]).toEqual([
      'plans',
      'Editing plan: TODO.MD',
    ]);
    const size = store.tree.value.length;
    await store.savePlan();
    expect(bridge.calls.at(-1)?.slice(0, 3)).toEqual(['writeFile', '/work/shop', 'TODO.MD']);
    expect(store.tree.value).toHaveLength(size);
  });

  it('opening a plan with no project does nothing', async () => {
    const bridge = fakeBridge();
    const store = testStore(bridge);
    await store.openPlan('plan/x.md');
    expect(bridge.calls).toEqual([]);
    expect([store.planPath.value, store.paneMode.value]).toEqual([null, 'files']);
  });

  it('a failed open or save keeps the plan state and reports the host text', async () => {
    const { store } = await openedShop();
    store.newPlan('plan/a.md');
    const opening = store.openPlan('plan/missing.md');
    await answerQuestion(store);
    await opening;
    expect(store.statusMsg.value).toBe(
      'Open plan plan/missing.md failed: No such file or directory (os error 2)',
    );
    expect([store.planPath.value, store.planDirty.value]).toEqual(['plan/a.md', true]);

    const refused = testStore(
      fakeBridge(
        {},
        { writeFile: async () => Promise.reject('only .md (plan) files may be written') },
      ),
    );
    await refused.openFolder();
    refused.newPlan('notes.txt');
    refused.liveHandoff.value = true;
    const tree = refused.tree.value;
    await refused.savePlan();
    expect(refused.statusMsg.value).toBe('Save plan failed: only .md (plan) files may be written');
    expect([refused.planDirty.value, refused.busy.value]).toEqual([true, '']);
    expect(refused.tree.value).toBe(tree);
  });

  it('saving with no project hands the host an absent root and reports its refusal', async () => {
    const bridge = fakeBridge();
    const store = testStore(bridge);
    await store.savePlan(); // No plan: nothing at all.
    expect([bridge.calls, store.busy.value]).toEqual([[], '']);
    store.newPlan();
    await store.savePlan();
    expect(bridge.calls).toEqual([
      ['writeFile', undefined, 'plan/new-plan.md', '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n'],
    ]);
    expect(store.statusMsg.value).toBe(
      'Save plan failed: command write_file missing required key root',
    );
  });
});

describe('exportBundle', () => {
  it('with no comments refuses without calling the host or touching busy', async () => {
    const { bridge, store } = await openedShop();
    const before = bridge.calls.length;
    store.busy.value = 'Running audit…';
    await store.exportBundle();
    expect(store.statusMsg.value).toBe('No comments yet — add at least one before exporting.');
    expect(store.busy.value).toBe('Running audit…');
    expect(bridge.calls).toHaveLength(before);
  });

  it.each([
    ['file', 'Wrote review.md (root) + .quarn/review/review.json into the project.'],
    ['download', 'Downloaded review.json + review.md (browser mode).'],
  ])('reports the "%s" mode', async (mode, status) => {
    const bridge = fakeBridge(
      { files: PYTHON_SHOP },
      { writeBundle: async () => ({ written: 2, mode }) },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('README.md');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] });
    await store.exportBundle();
    expect(store.statusMsg.value).toBe(status);
    const [, root, files] = bridge.calls.at(-1)!;
    expect(root).toBe('/work/shop');
    expect(Object.keys(files as object)).toEqual(['review.md', '.quarn/review/review.json']);
    const json = JSON.parse((files as Record<string, string>)['.quarn/review/review.json']) as {
      generatedAt: string;
    };
    expect(json.generatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('reports a refused write with the context "Export failed"', async () => {
    const store = testStore(
      fakeBridge(
        { files: PYTHON_SHOP },
        { writeBundle: async () => Promise.reject('unsafe path component in ../x') },
      ),
    );
    await store.openFolder();
    await store.openFile('README.md');
    store.selection.value = { start: 1, end: 1 };
    store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] });
    await store.exportBundle();
    expect([store.statusMsg.value, store.busy.value]).toEqual([
      'Export failed: unsafe path component in ../x',
      '',
    ]);
  });
});

describe('busy', () => {
  it('is one slot: the last action to start shows, the first to end clears it', async () => {
    const slowFile = deferred<string>();
    const slowRag = deferred<{ status: number; body: string }>();
    const bridge = fakeBridge(
      { files: PYTHON_SHOP },
      {
        httpRequest: () => slowRag.promise,
        readFile: (_root, path) => (path === 'README.md' ? slowFile.promise : Promise.resolve('')),
      },
    );
    const store = testStore(bridge);
    await store.openFolder();
    const opening = store.openFile('README.md');
    expect(store.busy.value).toBe('Opening README.md…');
    const grounding = store.groundComment('c1-rld', 'q');
    expect(store.busy.value).toBe('Grounding against Quarn RAG…');
    slowFile.resolve('# shop');
    await opening;
    expect(store.busy.value).toBe('');
    slowRag.resolve({ status: 200, body: '[]' });
    await grounding;
    expect(store.busy.value).toBe('');
    expect(store.statusMsg.value).toBe('Attached 0 grounded snippet(s).');
  });
});
