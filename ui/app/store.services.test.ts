// The store's MCP and RAG actions against the real stand-in services on loopback, with the
// bridge's own HTTP path (direct fetch, as in browser mode).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_MIGRATIONS,
  WRITE_TOOL,
  startMcpServer,
  type RunningMcpServer,
} from '../../tests/servers/mcp-dev-server.mjs';
import {
  SAMPLE_HITS,
  startRagServer,
  type RunningRagServer,
} from '../../tests/servers/rag-server.mjs';
import type { WorkspaceStore } from './store';
import { answerQuestion, directStore } from './store.fake-bridge';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe.each([
  ['event-stream', false],
  ['JSON', true],
])('MCP actions against the SDK development server (%s replies)', (_mode, jsonResponse) => {
  let server: RunningMcpServer;

  beforeAll(async () => {
    server = await startMcpServer({ jsonResponse });
  });
  beforeEach(() => {
    server.messages.length = 0;
    server.toolRuns.length = 0;
    server.settings.failTool = null;
  });
  afterAll(() => server.close());

  it('connects with the handshake on the wire and counts only the read-only tools', async () => {
    const store = directStore({ mcpUrl: `${server.url}/` });
    const connecting = store.connectMcp();
    expect([store.mcpStatus.value, store.busy.value]).toEqual([
      'connecting',
      `Connecting to ${server.endpoint}…`,
    ]);

    const connection = await connecting;
    expect(connection?.tools.map((t) => t.name)).not.toContain(WRITE_TOOL);
    expect(store.mcpStatus.value).toBe('connected');
    expect(store.statusMsg.value).toBe(
      `MCP connected: quarn-dev-mcp (5 read tools) at ${server.endpoint}.`,
    );
    expect(store.busy.value).toBe('');
    expect(server.messages.map((m) => [m.method, m.id])).toEqual([
      ['initialize', 1],
      ['notifications/initialized', undefined],
      ['tools/list', 2],
    ]);
  });

  it('refuses the audit and the search before a connect, sending nothing', async () => {
    const store = directStore({ mcpUrl: server.url });
    expect(await store.runAudit()).toBeNull();
    expect(store.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    store.statusMsg.value = 'unchanged';
    expect(await store.mcpSearch('orders')).toBeNull();
    expect(store.statusMsg.value).toBe('unchanged');
    expect(server.messages).toEqual([]);
  });

  it('captures the audit with the four calls in flight together, a failing one giving null', async () => {
    const store = directStore({ mcpUrl: server.url });
    await store.connectMcp();
    server.settings.failTool = 'orm_describe';
    const auditing = store.runAudit();
    expect(store.busy.value).toBe('Running audit…');
    const snapshot = await auditing;

    expect(snapshot).toEqual({
      serverInfo: { name: 'quarn-dev-mcp', version: '3.4.1' },
      overview: expect.objectContaining({ name: 'shop-api' }),
      routes: expect.arrayContaining([expect.objectContaining({ path: '/api/orders' })]),
      orm: null,
      migrations: DEFAULT_MIGRATIONS,
    });
    expect(store.review.audit.value).toBe(snapshot);
    expect(store.statusMsg.value).toBe('Audit snapshot captured into the review bundle.');
    expect(store.busy.value).toBe('');
    const calls = server.messages.filter((m) => m.method === 'tools/call');
    expect(calls.map((m) => m.id).sort()).toEqual([3, 4, 5, 6]);
    expect(server.toolRuns.map((run) => run.name).sort()).toEqual([
      'migration_status',
      'orm_describe',
      'project_overview',
      'route_list',
    ]);
  });

  it('searches the index with a limit of 20 and reports a failing search', async () => {
    const store = directStore({ mcpUrl: server.url });
    await store.connectMcp();
    const hits = await store.mcpSearch('checkout');
    expect(hits).toHaveLength(20);
    expect(server.toolRuns).toEqual([
      { name: 'index_search', args: { query: 'checkout', limit: 20 } },
    ]);

    server.settings.failTool = 'index_search';
    expect(await store.mcpSearch('checkout')).toBeNull();
    expect(store.statusMsg.value).toBe(
      'index_search failed: index_search: database connection refused',
    );
    expect(server.toolRuns.map((run) => run.name)).not.toContain(WRITE_TOOL);
  });

  it('fails the connect with the server status when the URL names another path', async () => {
    const store = directStore({ mcpUrl: `${server.url}/mcp` });
    expect(await store.connectMcp()).toBeNull();
    expect(store.mcpStatus.value).toBe('error');
    expect(store.statusMsg.value).toMatch(/^MCP connect failed: MCP initialize -> HTTP 404: /);
    expect(store.busy.value).toBe('');
    expect(await store.runAudit()).toBeNull();
    expect(store.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
  });
});

describe('groundComment against the retrieval stand-in', () => {
  let server: RunningRagServer;
  const QUERY = 'Move the query into a service\nproducts = Product.objects.all()';

  beforeAll(async () => {
    server = await startRagServer();
  });
  beforeEach(() => {
    server.resetReplies();
    server.requests.length = 0;
  });
  afterAll(() => server.close());

  async function pythonProjectStore() {
    const store = directStore(
      { ragUrl: server.url },
      { 'requirements.txt': 'quarn-python==3.1\n', 'app.py': 'app = App()\n' },
    );
    await store.openFolder();
    const comment = store.review.addComment({ file: 'app.py', start: 1, body: 'Move the query' });
    return { store, id: comment.id };
  }

  const ragContextOf = (store: WorkspaceStore, id: string) =>
    store.review.comments.value.find((c) => c.id === id)?.ragContext;

  it('attaches the hits, then replaces them on a second grounding', async () => {
    const { store, id } = await pythonProjectStore();
    const grounding = store.groundComment(id, QUERY);
    expect(store.busy.value).toBe('Grounding against Quarn RAG…');
    const hits = await grounding;

    expect(hits).toHaveLength(SAMPLE_HITS.length);
    expect(ragContextOf(store, id)).toEqual(hits);
    expect(hits[1]).toEqual({
      text: SAMPLE_HITS[1]!.content,
      source: 'examples/orders/models.py',
      score: 0.274,
      language: 'python',
    });
    expect(store.statusMsg.value).toBe('Attached 3 grounded snippet(s).');
    expect(store.busy.value).toBe('');
    expect(server.requests[0]!.json).toEqual({ query: QUERY, k: 5, language: 'python' });

    server.setReply('/v1/search', { body: { hits: ['only this'] } });
    await store.groundComment(id, QUERY);
    expect(ragContextOf(store, id)).toEqual([
      { text: 'only this', source: '', score: null, language: '' },
    ]);
    expect(store.statusMsg.value).toBe('Attached 1 grounded snippet(s).');
  });

  it('keeps earlier hits when the service fails, and reports its status and body head', async () => {
    const { store, id } = await pythonProjectStore();
    const earlier = await store.groundComment(id, QUERY);
    const body = `<h1>503 Service Unavailable</h1>${'.'.repeat(300)}`;
    server.setReply('/v1/search', { status: 503, body });

    expect(await store.groundComment(id, QUERY)).toEqual([]);
    expect(ragContextOf(store, id)).toEqual(earlier);
    expect(store.statusMsg.value).toBe(
      `RAG search failed: RAG /v1/search -> HTTP 503: ${body.slice(0, 200)}`,
    );
    expect(store.busy.value).toBe('');
  });

  it('reports a reply that is not JSON and keeps the earlier snippets', async () => {
    const { store, id } = await pythonProjectStore();
    const earlier = await store.groundComment(id, QUERY);
    server.setReply('/v1/search', { body: 'Service warming up' });

    expect(await store.groundComment(id, QUERY)).toEqual([]);
    expect(ragContextOf(store, id)).toEqual(earlier);
    expect(store.statusMsg.value).toBe(
      'RAG search failed: RAG reply was not JSON: Service warming up',
    );
  });

  it('sends no language without a project and "text" for an undetected stack', async () => {
    const store = directStore({ ragUrl: server.url }, { 'notes.txt': 'hello\n' });
    const { id } = store.review.addComment({ file: 'notes.txt', start: 1, body: 'x' });
    await store.groundComment(id, 'q');
    const opening = store.openFolder();
    await answerQuestion(store); // The unexported comment goes with the project it was made in.
    await opening;
    expect(store.review.project.value?.stack).toBeNull();
    await store.groundComment(id, 'q');
    expect(server.requests.map((r) => r.body)).toEqual([
      '{"query":"q","k":5}',
      '{"query":"q","k":5,"language":"text"}',
    ]);
  });

  it('reuses the client while the URL differs only by a trailing slash', async () => {
    const store = directStore({ ragUrl: server.url });
    const first = store.ragClient();
    store.ragUrl.value = `${server.url}/`;
    expect(store.ragClient()).toBe(first);
    store.ragUrl.value = 'http://127.0.0.1:9/rag';
    expect(store.ragClient()).not.toBe(first);
    expect(store.ragClient().base).toBe('http://127.0.0.1:9/rag');
  });
});
