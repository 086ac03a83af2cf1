// Stand-in for a Quarn development server's MCP endpoint, built on the official MCP SDK in
// stateless Streamable HTTP mode: every POST to /__dev/mcp gets a fresh server and transport,
// exactly as a real development server without sessions does.
//
//   const mcp = await startMcpServer({ jsonResponse: true, failTool: 'route_list' });
//   mcp.url        base URL (http://127.0.0.1:<port>), without /__dev/mcp
//   mcp.messages   every JSON-RPC message received, in arrival order
//   mcp.toolRuns   every tool the server actually executed, with its arguments
//   mcp.settings   the live options; tests may change them between requests
//   await mcp.close()
import express from 'express';
import cors from 'cors';
import * as z from 'zod';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

/** @typedef {import('./mcp-dev-server.mjs').McpServerSettings} McpServerSettings */
/** @typedef {import('./mcp-dev-server.mjs').RecordedMessage} RecordedMessage */
/** @typedef {import('./mcp-dev-server.mjs').ToolRun} ToolRun */

export const MCP_PATH = '/__dev/mcp';

/** A tool that changes the project; a read-only reviewer must never call it. */
export const WRITE_TOOL = 'migration_run';

export const DEFAULT_MIGRATIONS = {
  applied: [
    '0001_initial',
    '0002_product_sku_unique',
    '0003_order_status_index',
    '0004_customer_email_lower',
    '0005_order_totals_decimal',
  ],
  pending: ['0006_product_soft_delete', '0007_order_shipping_address'],
};

export const OVERVIEW = {
  name: 'shop-api',
  stack: 'quarn-python',
  quarnVersion: '3.4.1',
  runtime: 'CPython 3.12.3',
  debug: true,
  apps: ['catalog', 'orders', 'customers', 'payments'],
  database: { engine: 'postgresql', name: 'shop_dev' },
  settingsModule: 'shop_api.settings.dev',
};

export const ROUTES = [
  {
    method: 'GET',
    path: '/api/products',
    handler: 'catalog.views.list_products',
    name: 'product-list',
  },
  {
    method: 'POST',
    path: '/api/products',
    handler: 'catalog.views.create_product',
    name: 'product-create',
  },
  {
    method: 'GET',
    path: '/api/products/{id}',
    handler: 'catalog.views.get_product',
    name: 'product-detail',
  },
  { method: 'GET', path: '/api/orders', handler: 'orders.views.list_orders', name: 'order-list' },
  { method: 'POST', path: '/api/orders', handler: 'orders.views.place_order', name: 'order-place' },
  {
    method: 'POST',
    path: '/api/orders/{id}/cancel',
    handler: 'orders.views.cancel_order',
    name: 'order-cancel',
  },
  { method: 'GET', path: '/api/customers/me', handler: 'customers.views.me', name: 'customer-me' },
  {
    method: 'POST',
    path: '/api/payments/webhook',
    handler: 'payments.views.webhook',
    name: 'payment-webhook',
  },
];

export const ORM_MODELS = [
  {
    name: 'Product',
    table: 'catalog_product',
    fields: [
      { name: 'id', type: 'BigAutoField', primaryKey: true },
      { name: 'sku', type: 'CharField', maxLength: 32, unique: true },
      { name: 'title', type: 'CharField', maxLength: 200 },
      { name: 'price', type: 'DecimalField', digits: 10, decimals: 2 },
    ],
  },
  {
    name: 'Order',
    table: 'orders_order',
    fields: [
      { name: 'id', type: 'BigAutoField', primaryKey: true },
      { name: 'customer', type: 'ForeignKey', to: 'Customer', onDelete: 'PROTECT' },
      { name: 'status', type: 'CharField', maxLength: 16, indexed: true },
      { name: 'total', type: 'DecimalField', digits: 12, decimals: 2 },
    ],
  },
  {
    name: 'Customer',
    table: 'customers_customer',
    fields: [
      { name: 'id', type: 'BigAutoField', primaryKey: true },
      { name: 'email', type: 'EmailField', unique: true },
    ],
  },
];

const INDEX_FILES = [
  'catalog/views.py',
  'catalog/models.py',
  'orders/views.py',
  'orders/models.py',
  'orders/services/checkout.py',
  'customers/views.py',
  'payments/webhook.py',
  './shop_api/settings/dev.py',
];

/**
 * @param {string} query
 * @param {number} count
 */
export function indexHits(query, count) {
  return Array.from({ length: count }, (_, i) => ({
    path: INDEX_FILES[i % INDEX_FILES.length],
    line: 10 + ((i * 7) % 90),
    score: Math.round((0.95 - i * 0.02) * 1000) / 1000,
    snippet: `def handle_${query.replace(/\W+/g, '_') || 'match'}_${i + 1}(request):`,
  }));
}

/** @param {unknown} value */
function textResult(value) {
  return { content: [{ type: /** @type {const} */ ('text'), text: JSON.stringify(value) }] };
}

/**
 * @param {McpServerSettings} settings
 * @param {ToolRun[]} toolRuns
 */
export function buildServer(settings, toolRuns) {
  const server = new McpServer({ name: settings.serverName, version: '3.4.1' });
  /**
   * @template {Record<string, unknown>} Args
   * @param {string} name
   * @param {string} description
   * @param {import('zod').ZodRawShape | undefined} inputSchema
   * @param {(args: Args) => unknown} produce
   */
  const tool = (name, description, inputSchema, produce) => {
    const run = async (/** @type {Args} */ args) => {
      toolRuns.push({ name, args });
      if (settings.failTool === name) throw new Error(`${name}: database connection refused`);
      return textResult(produce(args));
    };
    // Without an input schema the SDK passes only its request context, never arguments.
    if (inputSchema) {
      // The SDK has checked the arguments against the schema before it calls the handler.
      server.registerTool(name, { description, inputSchema }, (args) =>
        run(/** @type {Args} */ (args)),
      );
    } else {
      server.registerTool(name, { description, inputSchema }, () => run(/** @type {Args} */ ({})));
    }
  };
  tool('project_overview', 'Project settings, apps and runtime.', undefined, () => OVERVIEW);
  tool('route_list', 'Every registered HTTP route.', undefined, () => ROUTES);
  // Registered between read tools so that filtering must keep the server's order of the rest.
  tool(WRITE_TOOL, 'Apply pending migrations to the development database.', undefined, () => ({
    // The migration payload is whatever a test set, null or malformed included.
    applied:
      /** @type {{ pending?: unknown } | null | undefined} */ (settings.migrations)?.pending ?? [],
  }));
  tool('orm_describe', 'ORM models with their fields.', undefined, () => ({ models: ORM_MODELS }));
  tool('migration_status', 'Applied and pending migrations.', undefined, () => settings.migrations);
  tool(
    'index_search',
    'Search the project index.',
    { query: z.string(), limit: z.number().int().positive().optional() },
    (/** @type {{ query: string, limit?: number }} */ { query, limit }) =>
      indexHits(query, Math.min(limit ?? 20, settings.searchHits)),
  );
  return server;
}

/**
 * @param {unknown} body
 * @param {import('node:http').IncomingMessage} request
 * @param {RecordedMessage[]} messages
 */
export function recordMessages(body, request, messages) {
  for (const message of Array.isArray(body) ? body : [body]) {
    if (!message || typeof message !== 'object') continue;
    messages.push({
      hasId: Object.hasOwn(message, 'id'),
      id: message.id,
      method: message.method,
      params: message.params,
      keys: Object.keys(message),
      accept: request.headers.accept,
      contentType: request.headers['content-type'],
      origin: request.headers.origin,
    });
  }
}

/**
 * Starts the stand-in on 127.0.0.1.
 * Options: jsonResponse (plain JSON replies instead of an event stream; default false),
 * failTool (name of a tool whose handler throws), migrations (the migration_status payload),
 * searchHits (most hits index_search returns; default 30), serverName, port (default 0).
 * @param {Partial<McpServerSettings> & { port?: number }} [options]
 * @returns {Promise<import('./mcp-dev-server.mjs').RunningMcpServer>}
 */
export async function startMcpServer(options = {}) {
  const { port = 0, ...rest } = options;
  /** @type {McpServerSettings} */
  const settings = {
    jsonResponse: false,
    failTool: null,
    migrations: DEFAULT_MIGRATIONS,
    searchHits: 30,
    serverName: 'quarn-dev-mcp',
    ...rest,
  };
  /** @type {RecordedMessage[]} */
  const messages = [];
  /** @type {ToolRun[]} */
  const toolRuns = [];

  const app = express();
  app.use(cors());
  app.use(express.json({ limit: '1mb' }));
  app.post(MCP_PATH, async (req, res) => {
    recordMessages(req.body, req, messages);
    const server = buildServer(settings, toolRuns);
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: settings.jsonResponse,
    });
    res.on('close', () => {
      transport.close();
      server.close();
    });
    try {
      await server.connect(transport);
      await transport.handleRequest(req, res, req.body);
    } catch (error) {
      if (!res.headersSent) res.status(500).json({ error: String(error) });
    }
  });
  // Stateless: no standalone event stream and no session to delete.
  app.all(MCP_PATH, (_req, res) => {
    res
      .status(405)
      .set('Allow', 'POST')
      .json({
        jsonrpc: '2.0',
        error: { code: -32000, message: 'Method not allowed.' },
        id: null,
      });
  });

  /** @type {import('node:http').Server} */
  const http = await new Promise((resolve, reject) => {
    const listener = app.listen(port, '127.0.0.1', (error) =>
      error ? reject(error) : resolve(listener),
    );
  });
  const { port: boundPort } = /** @type {import('node:net').AddressInfo} */ (http.address());
  const url = `http://127.0.0.1:${boundPort}`;
  return {
    url,
    endpoint: url + MCP_PATH,
    settings,
    messages,
    toolRuns,
    close: () =>
      /** @type {Promise<void>} */ (
        new Promise((resolve) => {
          http.closeAllConnections();
          http.close(() => resolve());
        })
      ),
  };
}
