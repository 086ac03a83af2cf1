// Read-only MCP client for the development server's /__dev/mcp endpoint. Every message is one
// self-contained JSON-RPC POST: no session is kept, and replies may be plain JSON or an event
// stream.
import { httpRequest } from '../bridge/bridge';
import { isJsonObject } from '../core/json';
import { member, replyHead, withoutTrailingSlashes, type HttpTransport } from './wire';

export type { HttpTransport } from './wire';

export const MCP_PATH = '/__dev/mcp';
export const PROTOCOL_VERSION = '2025-06-18';
export const CLIENT_INFO = { name: 'quarn-code-viewer', version: __QUARN_VERSION__ };
const ACCEPT = 'application/json, text/event-stream';
const DEFAULT_SEARCH_LIMIT = 20;

/** The only tools the reviewer ever calls; anything else could change the project. */
export const READ_ONLY_TOOLS: readonly string[] = Object.freeze([
  'project_overview',
  'route_list',
  'swagger_spec',
  'orm_describe',
  'database_tables',
  'database_columns',
  'migration_status',
  'queue_status',
  'cache_stats',
  'session_list',
  'index_search',
  'index_overview',
  'index_file',
  'docs_list',
  'git_status',
  'deps_list',
  'env_list',
  'log_tail',
  'error_log',
  'plan_current',
  'plan_list',
  'plan_read',
  'file_read',
  'file_list',
]);

/** What the server says of itself when a connection starts. */
export interface ServerInfo {
  name?: string;
  version?: string;
  [member: string]: unknown;
}

/** A tool description from `tools/list`. */
export interface McpTool {
  name: string;
  [member: string]: unknown;
}

export interface McpConnection {
  serverInfo: ServerInfo | null;
  tools: McpTool[];
}

const NO_MESSAGE = 'No JSON-RPC message in MCP response';

/**
 * One JSON-RPC message from a reply body: the whole body when it is JSON, otherwise the last
 * parseable `data:` line of an event stream. Each data line must carry a whole message.
 */
export function parseMcpBody(body: string): unknown {
  const text = body.trim();
  if (text.startsWith('{')) return JSON.parse(text);
  let found: unknown;
  for (const rawLine of text.split('\n')) {
    const line = rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine;
    if (!line.startsWith('data:')) continue;
    const data = line.slice('data:'.length).replace(/^\s/, '');
    if (data.trim() === '') continue;
    try {
      found = JSON.parse(data);
    } catch {
      // A broken line does not hide a good message before or after it.
    }
  }
  if (found === undefined || found === null || found === false || found === 0 || found === '') {
    throw new Error(NO_MESSAGE);
  }
  return found;
}

function textOf(item: unknown): string {
  const text = member(item, 'text');
  return typeof text === 'string' ? text : '';
}

/**
 * The value of a `tools/call` result: its text contents joined with line feeds, parsed as
 * JSON when they form JSON. An error-flagged result fails with its texts.
 */
export function unwrapToolResult(result: unknown): unknown {
  if (result === null || result === undefined) return null;
  const content = member(result, 'content');
  const items = Array.isArray(content) ? content : [];
  if (member(result, 'isError')) {
    const message = items.map(textOf).join('\n');
    throw new Error(message === '' ? 'tool reported an error' : message);
  }
  const text = items
    .filter((item) => member(item, 'type') === 'text')
    .map(textOf)
    .join('\n');
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function errorDetail(error: unknown): string {
  const message = member(error, 'message');
  if (message !== undefined && message !== null && message !== '') return String(message);
  return JSON.stringify(error);
}

export class McpClient {
  readonly base: string;
  readonly endpoint: string;
  /** The last request id used; each request takes the next one before it is sent. */
  _id = 0;
  serverInfo: ServerInfo | null = null;
  tools: McpTool[] = [];
  private readonly send: HttpTransport;

  constructor(base: string, transport: HttpTransport = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.endpoint = this.base + MCP_PATH;
    this.send = transport;
  }

  private post(envelope: Record<string, unknown>) {
    return this.send({
      method: 'POST',
      url: this.endpoint,
      body: JSON.stringify(envelope),
      headers: { Accept: ACCEPT },
    });
  }

  async _rpc(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    const id = ++this._id;
    const reply = await this.post({ jsonrpc: '2.0', id, method, params });
    if (reply.status < 200 || reply.status >= 300) {
      throw new Error(`MCP ${method} -> HTTP ${reply.status}: ${replyHead(reply.body)}`);
    }
    const message = parseMcpBody(reply.body);
    const error = member(message, 'error');
    if (error !== undefined && error !== null) {
      throw new Error(`MCP ${method} error: ${errorDetail(error)}`);
    }
    return member(message, 'result');
  }

  /** Handshake, then the server's tools reduced to the read-only allow-list. */
  async connect(): Promise<McpConnection> {
    const init = await this._rpc('initialize', {
      protocolVersion: PROTOCOL_VERSION,
      capabilities: {},
      clientInfo: { ...CLIENT_INFO },
    });
    const serverInfo = member(init, 'serverInfo');
    this.serverInfo = isJsonObject(serverInfo) ? serverInfo : null;

    try {
      await this.post({ jsonrpc: '2.0', method: 'notifications/initialized', params: {} });
    } catch {
      // A notification has no answer to wait for; servers that reject it still serve tools.
    }

    // Only the first page: a continuation cursor is not followed.
    const listed = member(await this._rpc('tools/list', {}), 'tools');
    this.tools = (Array.isArray(listed) ? listed : []).filter((tool): tool is McpTool =>
      READ_ONLY_TOOLS.includes(member(tool, 'name') as string),
    );
    return { serverInfo: this.serverInfo, tools: this.tools };
  }

  /** Calls an allow-listed tool; the check is against the fixed list, not the server's. */
  async call(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (!READ_ONLY_TOOLS.includes(name)) {
      throw new Error(`Refusing to call non-read-only tool "${name}" from the reviewer.`);
    }
    return unwrapToolResult(await this._rpc('tools/call', { name, arguments: args }));
  }

  overview(): Promise<unknown> {
    return this.call('project_overview');
  }

  routes(): Promise<unknown> {
    return this.call('route_list');
  }

  orm(): Promise<unknown> {
    return this.call('orm_describe');
  }

  migrations(): Promise<unknown> {
    return this.call('migration_status');
  }

  search(query: string, limit: number = DEFAULT_SEARCH_LIMIT): Promise<unknown> {
    return this.call('index_search', { query, limit });
  }
}
