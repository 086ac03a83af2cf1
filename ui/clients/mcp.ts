// Read-only MCP client for the development server's endpoint (Streamable HTTP). Every message is
// one JSON-RPC POST; replies may be plain JSON or an event stream. A server that keeps sessions
// hands one out with `initialize`, and the client sends it back on every later request.
import { httpRequest } from '../bridge/bridge';
import { isJsonObject } from '../core/json';
import { parseMcpBody } from './mcp-stream';
import { unwrapToolResult } from './mcp-result';
import {
  member,
  replyHead,
  searchHitList,
  withoutTrailingSlashes,
  type HttpTransport,
} from './wire';

export type { HttpTransport } from './wire';
export { parseMcpBody } from './mcp-stream';
export { unwrapToolResult } from './mcp-result';

export const MCP_PATH = '/__dev/mcp';
export const PROTOCOL_VERSION = '2025-06-18';
/** Every protocol version this client speaks, the one it asks for first. */
export const SUPPORTED_VERSIONS: readonly string[] = Object.freeze([
  PROTOCOL_VERSION,
  '2025-03-26',
  '2024-11-05',
]);
const SESSION_HEADER = 'Mcp-Session-Id';
const VERSION_HEADER = 'MCP-Protocol-Version';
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

/** Lets the caller stop waiting: see `withDeadline`. */
export interface CallOptions {
  signal?: AbortSignal;
}

/**
 * The endpoint for a configured URL: a bare server address gets "/__dev/mcp"; a URL with any
 * other path is the endpoint itself, as a server prints it (SDK examples serve "/mcp").
 */
export function endpointFor(base: string): string {
  const trimmed = withoutTrailingSlashes(base);
  let path = '';
  try {
    path = new URL(trimmed).pathname;
  } catch {
    // Not a URL: the request will fail with the relay's own message.
  }
  return path === '' || path === '/' ? trimmed + MCP_PATH : trimmed;
}

function errorDetail(error: unknown): string {
  const message = member(error, 'message');
  if (message !== undefined && message !== null && message !== '') return String(message);
  return JSON.stringify(error);
}

export function unsupportedVersionMessage(answered: unknown): string {
  return (
    `the server answered protocol version ${JSON.stringify(answered)}, which this client does ` +
    `not speak (it asked for ${PROTOCOL_VERSION}; it speaks ${SUPPORTED_VERSIONS.join(', ')})`
  );
}

export class McpClient {
  /** The URL as configured, without trailing "/". */
  readonly base: string;
  readonly endpoint: string;
  /** The last request id used; each request takes the next one before it is sent. */
  _id = 0;
  serverInfo: ServerInfo | null = null;
  tools: McpTool[] = [];
  /** The session the server handed out with `initialize`; null for a server without sessions. */
  sessionId: string | null = null;
  /** The version the server answered to `initialize`; sent with every later request. */
  protocolVersion: string | null = null;
  private readonly send: HttpTransport;
  /** A running renewal of an ended session, shared by every request that met the end. */
  #renewal: Promise<void> | null = null;

  constructor(base: string, transport: HttpTransport = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.endpoint = endpointFor(base);
    this.send = transport;
  }

  #headers(): Record<string, string> {
    const headers: Record<string, string> = { Accept: ACCEPT };
    if (this.sessionId !== null) headers[SESSION_HEADER] = this.sessionId;
    if (this.protocolVersion !== null) headers[VERSION_HEADER] = this.protocolVersion;
    return headers;
  }

  private post(envelope: Record<string, unknown>, signal?: AbortSignal) {
    return this.send({
      method: 'POST',
      url: this.endpoint,
      body: JSON.stringify(envelope),
      headers: this.#headers(),
      ...(signal ? { signal } : {}),
    });
  }

  async _rpc(
    method: string,
    params: Record<string, unknown> = {},
    { signal }: CallOptions = {},
  ): Promise<unknown> {
    const session = this.sessionId;
    let id = ++this._id;
    let reply = await this.post({ jsonrpc: '2.0', id, method, params }, signal);
    if (reply.status === 404 && session !== null) {
      // The server ended the session: start a new one once and ask again.
      await this.#renewSession(session, signal);
      id = ++this._id;
      reply = await this.post({ jsonrpc: '2.0', id, method, params }, signal);
    }
    if (reply.status < 200 || reply.status >= 300) {
      throw new Error(`MCP ${method} -> HTTP ${reply.status}: ${replyHead(reply.body)}`);
    }
    const message = parseMcpBody(reply.body, id);
    const error = member(message, 'error');
    if (error !== undefined && error !== null) {
      throw new Error(`MCP ${method} error: ${errorDetail(error)}`);
    }
    return member(message, 'result');
  }

  /** `initialize` and the initialized notification; keeps the session and version it got. */
  async #handshake(signal?: AbortSignal): Promise<void> {
    this.sessionId = null;
    this.protocolVersion = null;
    const id = ++this._id;
    const envelope = {
      jsonrpc: '2.0',
      id,
      method: 'initialize',
      params: {
        protocolVersion: PROTOCOL_VERSION,
        capabilities: {},
        clientInfo: { ...CLIENT_INFO },
      },
    };
    const reply = await this.post(envelope, signal);
    if (reply.status < 200 || reply.status >= 300) {
      throw new Error(`MCP initialize -> HTTP ${reply.status}: ${replyHead(reply.body)}`);
    }
    const message = parseMcpBody(reply.body, id);
    const error = member(message, 'error');
    if (error !== undefined && error !== null) {
      throw new Error(`MCP initialize error: ${errorDetail(error)}`);
    }
    const init = member(message, 'result');
    this.sessionId = reply.headers?.['mcp-session-id'] || null;
    const version = member(init, 'protocolVersion');
    if (version !== undefined && !SUPPORTED_VERSIONS.includes(version as string)) {
      void this.close();
      throw new Error(unsupportedVersionMessage(version));
    }
    this.protocolVersion = (version as string | undefined) ?? null;
    const serverInfo = member(init, 'serverInfo');
    this.serverInfo = isJsonObject(serverInfo) ? serverInfo : null;

    try {
      await this.post({ jsonrpc: '2.0', method: 'notifications/initialized', params: {} }, signal);
    } catch {
      // A notification has no answer to wait for; servers that reject it still serve tools.
    }
  }

  #renewSession(ended: string, signal?: AbortSignal): Promise<void> {
    if (this.sessionId !== ended) return Promise.resolve(); // Already renewed by another call.
    this.#renewal ??= this.#handshake(signal).finally(() => (this.#renewal = null));
    return this.#renewal;
  }

  /** Handshake, then the server's tools reduced to the read-only allow-list. */
  async connect({ signal }: CallOptions = {}): Promise<McpConnection> {
    await this.#handshake(signal);
    // Only the first page: a continuation cursor is not followed.
    const listed = member(await this._rpc('tools/list', {}, { signal }), 'tools');
    this.tools = (Array.isArray(listed) ? listed : []).filter((tool): tool is McpTool =>
      READ_ONLY_TOOLS.includes(member(tool, 'name') as string),
    );
    return { serverInfo: this.serverInfo, tools: this.tools };
  }

  /** Ends the session, if the server keeps one; whatever the server answers is ignored. */
  async close(): Promise<void> {
    if (this.sessionId === null) return;
    const headers = this.#headers();
    this.sessionId = null;
    try {
      await this.send({ method: 'DELETE', url: this.endpoint, headers });
    } catch {
      // The session ends with the server anyway.
    }
  }

  /** Calls an allow-listed tool; the check is against the fixed list, not the server's. */
  async call(
    name: string,
    args: Record<string, unknown> = {},
    options: CallOptions = {},
  ): Promise<unknown> {
    if (!READ_ONLY_TOOLS.includes(name)) {
      throw new Error(`Refusing to call non-read-only tool "${name}" from the reviewer.`);
    }
    return unwrapToolResult(await this._rpc('tools/call', { name, arguments: args }, options));
  }

  overview(options?: CallOptions): Promise<unknown> {
    return this.call('project_overview', {}, options);
  }

  routes(options?: CallOptions): Promise<unknown> {
    return this.call('route_list', {}, options);
  }

  orm(options?: CallOptions): Promise<unknown> {
    return this.call('orm_describe', {}, options);
  }

  migrations(options?: CallOptions): Promise<unknown> {
    return this.call('migration_status', {}, options);
  }

  search(
    query: string,
    limit: number = DEFAULT_SEARCH_LIMIT,
    options?: CallOptions,
  ): Promise<unknown> {
    return this.call('index_search', { query, limit }, options);
  }
}

/**
 * The hits of an `index_search` result: a list, or an object holding it as the retrieval
 * service's replies do (`results`, `hits` or `matches`); null when it holds no list.
 */
export function indexSearchHits(result: unknown): unknown[] | null {
  const list = searchHitList(result);
  return Array.isArray(list) ? list : null;
}
