// The store's MCP and RAG actions in real Chromium: the bridge's direct fetch from the served
// interface's origin to the stand-in services on other loopback ports, so every request
// crosses origins and needs the services' CORS answers.
import { WRITE_TOOL } from '../../servers/mcp-dev-server.mjs';
import { startStatefulMcpServer, startSilentServer } from '../../servers/mcp-peers.mjs';
import { appUrl, expect, openWithScript, pageScript, test } from './harness';

let storeScript = '';

type PageStore = typeof import('./page-store');
declare global {
  interface Window {
    __services: PageStore;
    __store?: ReturnType<PageStore['pageStore']>;
    __connecting?: Promise<unknown>;
  }
}

test.beforeAll(async () => {
  storeScript = await pageScript({ entry: 'tests/e2e/browser/page-store.ts' }, '__services');
});

test.beforeEach(({ mcp }) => {
  // Every audit here meets a migration tool that fails.
  mcp.settings.failTool = 'migration_status';
});

const openWithStore = (page: Parameters<typeof openWithScript>[0]) =>
  openWithScript(page, storeScript);

for (const jsonResponse of [false, true]) {
  test(`connects, audits and searches over MCP with ${jsonResponse ? 'JSON' : 'event-stream'} replies`, async ({
    page,
    mcp,
  }) => {
    mcp.settings.jsonResponse = jsonResponse;
    await openWithStore(page);
    const outcome = await page.evaluate(
      async ({ mcpUrl }) => {
        const store = window.__services.pageStore({ mcpUrl });
        await store.connectMcp();
        const connected = [store.mcpStatus.value, store.statusMsg.value];
        const audit = await store.runAudit();
        const audited = store.statusMsg.value;
        const hits = await store.mcpSearch('checkout');
        return { connected, audit, audited, hitCount: Array.isArray(hits) ? hits.length : -1 };
      },
      { mcpUrl: mcp.url },
    );

    expect(outcome.connected).toEqual([
      'connected',
      `MCP connected: quarn-dev-mcp (5 read tools) at ${mcp.endpoint}.`,
    ]);
    expect(outcome.audited).toBe('Audit snapshot captured into the review bundle.');
    expect(outcome.audit).toMatchObject({
      serverInfo: { name: 'quarn-dev-mcp' },
      overview: { name: 'shop-api' },
      migrations: null,
    });
    expect(outcome.hitCount).toBe(20);
    // The stateless stand-in's wire sequence: no session, so no session header and no DELETE.
    expect(mcp.messages.slice(0, 3).map((m) => [m.method, m.id])).toEqual([
      ['initialize', 1],
      ['notifications/initialized', undefined],
      ['tools/list', 2],
    ]);
    const origin = new URL(appUrl()).origin;
    expect(
      mcp.messages.every((m) => m.origin === origin && m.contentType === 'application/json'),
    ).toBe(true);
    expect(mcp.toolRuns.map((run) => run.name)).not.toContain(WRITE_TOOL);
  });
}

for (const jsonResponse of [false, true]) {
  test(`connects, audits and searches the official SDK server with sessions (${jsonResponse ? 'JSON' : 'event-stream'} replies)`, async ({
    page,
  }) => {
    const sdk = await startStatefulMcpServer({ jsonResponse });
    try {
      await openWithStore(page);
      const outcome = await page.evaluate(async (mcpUrl) => {
        const store = window.__services.pageStore({ mcpUrl });
        await store.connectMcp();
        const connected = store.statusMsg.value;
        const audit = await store.runAudit();
        const search = await store.indexSearch('checkout');
        return {
          connected,
          routes: Array.isArray(audit?.routes) ? audit.routes.length : -1,
          overview: audit?.overview,
          hits: search.state === 'answered' ? search.hits?.length : search.state,
        };
      }, sdk.endpoint);
      expect(outcome).toMatchObject({
        connected: `MCP connected: sdk-stateful-mcp (5 read tools) at ${sdk.endpoint}.`,
        routes: 8,
        overview: { name: 'shop-api' },
        hits: 20,
      });
      // The page could read the session id only because the server's CORS exposes it.
      const [session] = sdk.sessions();
      expect(sdk.requests.slice(1).every((r) => r.session === session)).toBe(true);
    } finally {
      await sdk.close();
    }
  });
}

test('a server that never answers: the connect times out, and a later one is cancelled', async ({
  page,
}) => {
  const silent = await startSilentServer();
  try {
    await openWithStore(page);
    const timedOut = await page.evaluate(async (mcpUrl) => {
      const store = window.__services.pageStore({ mcpUrl }, { timeoutMs: 500 });
      await store.connectMcp();
      return [store.mcpStatus.value, store.statusMsg.value];
    }, silent.endpoint);
    expect(timedOut).toEqual([
      'error',
      `MCP connect failed: no answer from ${silent.endpoint} within 0.5 s`,
    ]);

    // The cancel comes once the request has reached the server, long before any time-out.
    const asked = silent.requests.length;
    await page.evaluate((mcpUrl) => {
      const store = window.__services.pageStore({ mcpUrl }, { timeoutMs: 60_000 });
      window.__store = store;
      window.__connecting = store.connectMcp();
    }, silent.endpoint);
    await expect.poll(() => silent.requests.length).toBeGreaterThan(asked);
    const cancelled = await page.evaluate(async () => {
      const store = window.__store!;
      store.cancel('connect');
      await window.__connecting;
      return [store.mcpStatus.value, store.statusMsg.value];
    });
    expect(cancelled).toEqual(['disconnected', 'MCP connect cancelled.']);
  } finally {
    await silent.close();
  }
});

test('an unreachable server is reported in words a user can act on', async ({ page }) => {
  await openWithStore(page);
  const status = await page.evaluate(async () => {
    const store = window.__services.pageStore();
    await store.connectMcp();
    return store.statusMsg.value;
  });
  expect(status).toBe(
    'MCP connect failed: http://127.0.0.1:9/__dev/mcp: the server did not answer this page, or ' +
      'did not allow its origin (CORS); the desktop app is not subject to CORS',
  );
});

test('grounds a comment over RAG, keeping its hits when the service then fails', async ({
  page,
  rag,
}) => {
  await openWithStore(page);
  const first = await page.evaluate(async (ragUrl) => {
    const store = window.__services.pageStore({ ragUrl });
    window.__store = store;
    store.loadDemo();
    const comment = store.review.addComment({ file: 'app.py', start: 1, body: 'Use a service' });
    const hits = await store.groundComment(comment.id, 'Use a service\napp = App()');
    return { id: comment.id, hits, status: store.statusMsg.value };
  }, rag.url);

  expect(first.status).toBe('Attached 3 grounded snippet(s).');
  expect(first.hits.map((h) => h.source)).toEqual([
    'docs/quarn-python/views.md',
    'examples/orders/models.py',
    'docs/quarn-python/transactions.md',
  ]);
  expect(rag.requests[0]!.json).toEqual({
    query: 'Use a service\napp = App()',
    k: 5,
    language: 'python',
  });

  rag.setReply('/v1/search', { status: 503, body: 'index rebuilding' });
  const second = await page.evaluate(async (id) => {
    const store = window.__store!;
    await store.groundComment(id, 'again');
    const kept = store.review.comments.value.find((c) => c.id === id)!.ragContext;
    return { kept, status: store.statusMsg.value };
  }, first.id);
  expect(second.status).toBe('RAG search failed: RAG /v1/search -> HTTP 503: index rebuilding');
  expect(second.kept).toEqual(first.hits);
});
