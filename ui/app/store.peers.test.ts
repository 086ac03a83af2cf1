// The store's MCP actions against servers built the way other projects build them: the official
// SDK with sessions, a Python-SDK-shaped server, one that never answers, one that speaks another
// protocol version. Requests go over the bridge's own HTTP path (direct fetch, as in a browser).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  UNKNOWN_VERSION,
  startPythonStyleMcpServer,
  startSilentServer,
  startStatefulMcpServer,
  startVersionMismatchServer,
  type RunningPeer,
  type SessionPeer,
} from '../../tests/servers/mcp-peers.mjs';
import { directStore } from './store.fake-bridge';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe.each([
  ['event-stream', false],
  ['JSON', true],
])('the official SDK server with sessions (%s replies)', (_mode, jsonResponse) => {
  let server: SessionPeer;

  beforeAll(async () => {
    server = await startStatefulMcpServer({ jsonResponse });
  });
  beforeEach(() => {
    server.messages.length = 0;
    server.requests.length = 0;
  });
  afterAll(() => server.close());

  it('connects, audits and searches with the session and version on every later request', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    await store.connectMcp();
    expect(store.statusMsg.value).toBe(
      `MCP connected: sdk-stateful-mcp (5 read tools) at ${server.endpoint}.`,
    );
    const audit = await store.runAudit();
    expect(audit).toMatchObject({ overview: { name: 'shop-api' }, orm: { models: [{}, {}, {}] } });
    expect(audit?.routes).toHaveLength(8);
    const search = await store.indexSearch('orders');
    expect(search).toMatchObject({ state: 'answered' });
    expect(search.state === 'answered' && search.hits).toHaveLength(20);

    const [initialize, ...later] = server.requests;
    expect(initialize).toEqual({ method: 'POST', session: undefined, protocolVersion: undefined });
    const [session] = server.sessions();
    expect(later.length).toBe(7);
    expect(later.every((r) => r.session === session && r.protocolVersion === '2025-06-18')).toBe(
      true,
    );
  });

  it('ends the old session with DELETE on a new connect', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    await store.connectMcp();
    const [first] = server.sessions().slice(-1);
    await store.connectMcp();
    await vi.waitFor(() => expect(server.sessions()).not.toContain(first));
    expect(server.requests).toContainEqual({
      method: 'DELETE',
      session: first,
      protocolVersion: '2025-06-18',
    });
    expect(store.mcpStatus.value).toBe('connected');
  });

  it('starts a new session once when the server has ended the old one, and asks again', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    await store.connectMcp();
    await server.expireSessions();
    server.messages.length = 0;
    expect(await store.mcpSearch('orders')).toHaveLength(20);
    expect(server.messages.map((m) => m.method)).toEqual([
      'tools/call',
      'initialize',
      'notifications/initialized',
      'tools/call',
    ]);
    expect(server.sessions()).toHaveLength(1);
  });
});

describe('a server shaped like a Python SDK server', () => {
  let server: SessionPeer;
  beforeAll(async () => {
    server = await startPythonStyleMcpServer();
  });
  afterAll(() => server.close());

  it('reads lists sent one item per text, structured content, and wrapped search hits', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    await store.connectMcp();
    expect(store.mcpStatus.value).toBe('connected');
    const audit = await store.runAudit();
    expect(audit?.routes).toHaveLength(8);
    expect(audit?.overview).toMatchObject({ name: 'shop-api' });
    const search = await store.indexSearch('orders');
    expect(search.state === 'answered' && search.hits).toHaveLength(4);
  });
});

describe('a server that never answers', () => {
  let server: RunningPeer;
  beforeAll(async () => {
    server = await startSilentServer();
  });
  afterAll(() => server.close());

  it('ends the connect with a clear message when the time is up', async () => {
    const store = directStore({ mcpUrl: server.endpoint }, undefined, { timeoutMs: 400 });
    expect(await store.connectMcp()).toBeNull();
    expect(store.mcpStatus.value).toBe('error');
    expect(store.statusMsg.value).toBe(
      `MCP connect failed: no answer from ${server.endpoint} within 0.4 s`,
    );
    expect(store.busy.value).toBe('');
    expect(store.running.kinds.value).toEqual([]);
  });

  it('is cancelled from the interface while it waits', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    server.requests.length = 0;
    const connecting = store.connectMcp();
    expect(store.running.kinds.value).toEqual(['connect']);
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    store.cancel('connect');
    expect(await connecting).toBeNull();
    expect([store.mcpStatus.value, store.statusMsg.value, store.busy.value]).toEqual([
      'disconnected',
      'MCP connect cancelled.',
      '',
    ]);
    expect(store.running.kinds.value).toEqual([]);
  });
});

describe('a server that answers an unknown protocol version', () => {
  let server: RunningPeer;
  beforeAll(async () => {
    server = await startVersionMismatchServer();
  });
  afterAll(() => server.close());

  it('fails the connect naming both versions and ends the session it was given', async () => {
    const store = directStore({ mcpUrl: server.endpoint });
    expect(await store.connectMcp()).toBeNull();
    expect(store.mcpStatus.value).toBe('error');
    expect(store.statusMsg.value).toBe(
      `MCP connect failed: the server answered protocol version "${UNKNOWN_VERSION}", which this ` +
        'client does not speak (it asked for 2025-06-18; it speaks 2025-06-18, 2025-03-26, 2024-11-05)',
    );
    await vi.waitFor(() =>
      expect(server.requests.map((r) => [r.method, r.session])).toEqual([
        ['POST', undefined],
        ['DELETE', 'old-session'],
      ]),
    );
  });
});
