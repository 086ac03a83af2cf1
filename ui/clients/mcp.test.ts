import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { httpRequest, type HttpReply, type HttpRequest } from '../bridge/bridge';
import {
  McpClient,
  READ_ONLY_TOOLS,
  parseMcpBody,
  unwrapToolResult,
  type HttpTransport,
} from './mcp';
import {
  DEFAULT_MIGRATIONS,
  WRITE_TOOL,
  startMcpServer,
  type RunningMcpServer,
} from '../../tests/servers/mcp-dev-server.mjs';

/** A transport answering from a function, recording what the client sent. */
function fakeTransport(answer: (request: HttpRequest) => HttpReply | Promise<HttpReply>) {
  const sent: HttpRequest[] = [];
  const transport: HttpTransport = async (request) => {
    sent.push(request);
    return answer(request);
  };
  return { sent, transport };
}

const jsonReply = (value: unknown): HttpReply => ({ status: 200, body: JSON.stringify(value) });

function jsonReaderMessage(text: string): string {
  try {
    JSON.parse(text);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('expected broken JSON');
}

describe('parseMcpBody', () => {
  const message = { jsonrpc: '2.0', id: 1, result: { ok: true } };
  const second = { jsonrpc: '2.0', id: 2, result: { ok: 2 } };

  it.each([
    ['plain JSON', JSON.stringify(message), message],
    ['JSON after white space and a line break', `  \n\t${JSON.stringify(message)}\n`, message],
    ['one event', `event: message\ndata: ${JSON.stringify(message)}\n\n`, message],
    [
      'an event with CR LF line ends',
      `event: message\r\ndata: ${JSON.stringify(message)}\r\n\r\n`,
      message,
    ],
    ['data without a space after the colon', `data:${JSON.stringify(message)}\n`, message],
    [
      'two data lines: the last wins',
      `data: ${JSON.stringify(message)}\n\ndata: ${JSON.stringify(second)}\n`,
      second,
    ],
    [
      'broken data then a good one',
      `data: {"jsonrpc":\n\ndata: ${JSON.stringify(second)}\n`,
      second,
    ],
    ['a good one then broken data', `data: ${JSON.stringify(message)}\n\ndata: {"id":\n`, message],
    [
      'a message split over two data lines',
      'data: {"jsonrpc":"2.0",\ndata: "id":1}\n\n',
      { jsonrpc: '2.0', id: 1 },
    ],
    ['lines ended by CR alone', `data: ${JSON.stringify(message)}\r\r`, message],
    [
      'ids, comments and blank data lines around it',
      `: ping\nid: 7\ndata:\ndata: ${JSON.stringify(message)}\n`,
      message,
    ],
  ])('reads %s', (_name, body, expected) => {
    expect(parseMcpBody(body)).toEqual(expected);
  });

  it.each([
    ['an empty body', ''],
    ['an event stream without data lines', 'event: message\nid: 1\n\n'],
    ['only broken data', 'data: {"jsonrpc":"2.0",\n'],
    [
      'two messages in one event',
      `data: ${JSON.stringify(message)}\ndata: ${JSON.stringify(second)}\n`,
    ],
    ['a last message that is null', `data: {"id":1}\ndata: null\n`],
    ['a last message that is zero', 'data: 0\n'],
    ['plain text', 'Internal Server Error'],
  ])('fails on %s', (_name, body) => {
    expect(() => parseMcpBody(body)).toThrow(new Error('No JSON-RPC message in MCP response'));
  });

  it('fails with the JSON reader message on a body that starts like JSON but is broken', () => {
    const body = '{"jsonrpc": "2.0", "id": 1,';
    expect(() => parseMcpBody(` ${body}`)).toThrow(jsonReaderMessage(body));
  });
});

describe('unwrapToolResult', () => {
  const text = (t: string) => ({ type: 'text', text: t });

  it.each([
    ['no result', null, null],
    ['an absent result', undefined, null],
    ['a JSON text', { content: [text('{"routes":[1,2]}')] }, { routes: [1, 2] }],
    ['a text that is not JSON', { content: [text('3 pending')] }, '3 pending'],
    [
      'two JSON texts, as the list of their values',
      { content: [text('{"a":1}'), text('{"b":2}')] },
      [{ a: 1 }, { b: 2 }],
    ],
    [
      'two texts of which one is not JSON, joined',
      { content: [text('{"a":1}'), text('done')] },
      '{"a":1}\ndone',
    ],
    [
      'structured content before any text',
      { content: [text('ignored')], structuredContent: { routes: [1] } },
      { routes: [1] },
    ],
    [
      'structured content wrapping a list as its one member "result"',
      { content: [text('1'), text('2')], structuredContent: { result: [1, 2] } },
      [1, 2],
    ],
    [
      'texts beside other content',
      { content: [{ type: 'image', data: 'AAAA' }, text('[1]')] },
      [1],
    ],
    ['no text items at all', { content: [] }, ''],
    ['the JSON literal null', { content: [text('null')] }, null],
  ])('returns the value of %s', (_name, result, expected) => {
    expect(unwrapToolResult(result)).toEqual(expected);
  });

  it.each([
    [
      'its texts joined',
      { isError: true, content: [text('no database'), { type: 'text' }, text('retry')] },
      'no database\n\nretry',
    ],
    ['"tool reported an error" without content', { isError: true }, 'tool reported an error'],
    [
      '"tool reported an error" when every text is empty',
      { isError: true, content: [text('')] },
      'tool reported an error',
    ],
  ])('fails an error-flagged result with %s', (_name, result, message) => {
    expect(() => unwrapToolResult(result)).toThrow(new Error(message));
  });
});

describe('McpClient requests', () => {
  it('keeps the base without trailing slashes and posts the envelope with only the Accept header', async () => {
    const { sent, transport } = fakeTransport(() =>
      jsonReply({ jsonrpc: '2.0', id: 1, result: { x: 1 } }),
    );
    const client = new McpClient('http://127.0.0.1:7145///', transport);
    expect(client.base).toBe('http://127.0.0.1:7145');
    expect(client.endpoint).toBe('http://127.0.0.1:7145/__dev/mcp');

    expect(await client._rpc('ping')).toEqual({ x: 1 });
    expect(sent).toEqual([
      {
        method: 'POST',
        url: 'http://127.0.0.1:7145/__dev/mcp',
        body: '{"jsonrpc":"2.0","id":1,"method":"ping","params":{}}',
        headers: { Accept: 'application/json, text/event-stream' },
      },
    ]);
  });

  it('fails on a status outside 2xx quoting the first 200 characters of the body', async () => {
    const body = `<html>${'x'.repeat(300)}</html>`;
    const { transport } = fakeTransport(() => ({ status: 502, body }));
    await expect(new McpClient('http://h', transport)._rpc('tools/list')).rejects.toThrow(
      new Error(`MCP tools/list -> HTTP 502: ${body.slice(0, 200)}`),
    );
  });

  it.each([
    ['its message', { code: -32601, message: 'Method not found' }, 'Method not found'],
    [
      'the error as JSON when the message is empty',
      { code: -32603, message: '' },
      '{"code":-32603,"message":""}',
    ],
    ['the error as JSON when the message is missing', { code: 7 }, '{"code":7}'],
  ])('reports a JSON-RPC error with %s', async (_name, error, detail) => {
    const { transport } = fakeTransport(() => jsonReply({ jsonrpc: '2.0', id: 1, error }));
    await expect(new McpClient('http://h', transport)._rpc('tools/call')).rejects.toThrow(
      new Error(`MCP tools/call error: ${detail}`),
    );
  });

  it('ignores a failing initialized notification without spending an id on it', async () => {
    const { sent, transport } = fakeTransport((request) => {
      const message = JSON.parse(request.body!);
      if (message.method === 'notifications/initialized') throw new Error('connection reset');
      if (message.method === 'initialize') return jsonReply({ id: message.id, result: {} });
      return jsonReply({
        id: message.id,
        result: { tools: [{ name: 'route_list' }, { name: 'db_reset' }] },
      });
    });
    const client = new McpClient('http://h', transport);
    expect(await client.connect()).toEqual({ serverInfo: null, tools: [{ name: 'route_list' }] });
    expect(sent.map((r) => JSON.parse(r.body!).id)).toEqual([1, undefined, 2]);
  });
});

describe.each([
  ['event-stream', false],
  ['JSON', true],
])('McpClient against the SDK development server (%s replies)', (_mode, jsonResponse) => {
  let server: RunningMcpServer;
  const sentStatuses: number[] = [];
  const transport: HttpTransport = async (request) => {
    const reply = await httpRequest(request);
    sentStatuses.push(reply.status);
    return reply;
  };

  beforeAll(async () => {
    server = await startMcpServer({ jsonResponse });
  });
  afterAll(() => server.close());

  it('handshakes with ids 1 and 2 around an id-less notification and keeps only read-only tools', async () => {
    server.messages.length = 0;
    sentStatuses.length = 0;
    const client = new McpClient(server.url, transport);
    const connection = await client.connect();

    expect(connection.serverInfo).toMatchObject({ name: 'quarn-dev-mcp' });
    expect(connection.tools.map((t) => t.name)).toEqual([
      'project_overview',
      'route_list',
      'orm_describe',
      'migration_status',
      'index_search',
    ]);
    expect(client.tools).toBe(connection.tools);
    expect(server.messages.map((m) => [m.method, m.hasId, m.id])).toEqual([
      ['initialize', true, 1],
      ['notifications/initialized', false, undefined],
      ['tools/list', true, 2],
    ]);
    expect(server.messages[0]!.keys).toEqual(['jsonrpc', 'id', 'method', 'params']);
    expect(server.messages[0]!.params).toEqual({
      protocolVersion: '2025-06-18',
      capabilities: {},
      clientInfo: { name: 'quarn-code-viewer', version: __QUARN_VERSION__ },
    });
    expect(server.messages[1]!.keys).toEqual(['jsonrpc', 'method', 'params']);
    expect(server.messages.every((m) => m.accept === 'application/json, text/event-stream')).toBe(
      true,
    );
    expect(sentStatuses).toEqual([200, 202, 200]);
  });

  it('reads the audit tools and the index search', async () => {
    const client = new McpClient(server.url, transport);
    await client.connect();
    const [overview, routes, orm, migrations] = await Promise.all([
      client.overview(),
      client.routes(),
      client.orm(),
      client.migrations(),
    ]);
    expect(overview).toMatchObject({ name: 'shop-api', stack: 'quarn-python' });
    expect(routes).toHaveLength(8);
    expect(orm).toMatchObject({
      models: [{ name: 'Product' }, { name: 'Order' }, { name: 'Customer' }],
    });
    expect(migrations).toEqual(DEFAULT_MIGRATIONS);

    const hits = (await client.search('order total')) as { path: string; score: number }[];
    expect(hits).toHaveLength(20);
    expect(hits[0]).toMatchObject({ path: 'catalog/views.py', score: 0.95 });
    expect(server.toolRuns.at(-1)).toEqual({
      name: 'index_search',
      args: { query: 'order total', limit: 20 },
    });
    expect(await client.search('order', 3)).toHaveLength(3);
  });

  it('gives each of several calls in flight its own id', async () => {
    const client = new McpClient(server.url, transport);
    server.messages.length = 0;
    await Promise.all([client.overview(), client.routes(), client.orm(), client.migrations()]);
    expect(server.messages.map((m) => m.id).sort()).toEqual([1, 2, 3, 4]);
  });

  it('refuses a tool outside the allow-list before anything reaches the server', async () => {
    const client = new McpClient(server.url, transport);
    await client.connect();
    const before = server.messages.length;
    expect(READ_ONLY_TOOLS).not.toContain(WRITE_TOOL);
    await expect(client.call(WRITE_TOOL)).rejects.toThrow(
      new Error(`Refusing to call non-read-only tool "${WRITE_TOOL}" from the reviewer.`),
    );
    expect(server.messages.length).toBe(before);
    expect(server.toolRuns.map((run) => run.name)).not.toContain(WRITE_TOOL);
  });

  it('fails the one tool the server reports as failed', async () => {
    server.settings.failTool = 'route_list';
    try {
      const client = new McpClient(server.url, transport);
      await expect(client.routes()).rejects.toThrow(/route_list: database connection refused/);
      await expect(client.overview()).resolves.toMatchObject({ name: 'shop-api' });
    } finally {
      server.settings.failTool = null;
    }
  });

  it('connects through a base URL with trailing slashes', async () => {
    const client = new McpClient(`${server.url}//`, transport);
    expect(client.endpoint).toBe(server.endpoint);
    await expect(client.connect()).resolves.toMatchObject({
      serverInfo: { name: 'quarn-dev-mcp' },
    });
  });

  it('uses a URL with a path as the endpoint itself', async () => {
    const client = new McpClient(server.endpoint, transport);
    expect(client.endpoint).toBe(server.endpoint);
    await expect(client.connect()).resolves.toMatchObject({
      serverInfo: { name: 'quarn-dev-mcp' },
    });
    const elsewhere = new McpClient(`${server.url}/mcp/`, transport);
    expect(elsewhere.endpoint).toBe(`${server.url}/mcp`);
    await expect(elsewhere.connect()).rejects.toThrow(/^MCP initialize -> HTTP 404: /);
  });
});
