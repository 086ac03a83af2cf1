// Stand-in for the Quarn RAG retrieval service on 127.0.0.1: GET /v1/stats, POST /v1/search,
// POST /v1/ask, with CORS for browser mode.
//
//   const rag = await startRagServer();
//   rag.setReply('/v1/search', { status: 503, body: 'upstream index offline' });
//   rag.setReply('/v1/search', (payload) => ({ body: { hits: [...] } }));
//   rag.requests   every request except CORS preflights: method, path, headers, body, json
//   await rag.close()
//
// A reply is { status (default 200), body }: a text body goes out unchanged (so a non-JSON body
// is just a text), anything else as JSON. A function receives the parsed request payload.
import { createServer } from 'node:http';

/** @typedef {import('./rag-server.mjs').RagReplySpec} RagReplySpec */
/** @typedef {import('./rag-server.mjs').RecordedRagRequest} RecordedRagRequest */

export const SAMPLE_HITS = [
  {
    text: 'Views receive the request object first and return a Response; keep query work in services.',
    source: 'docs/quarn-python/views.md',
    score: 0.912,
    language: 'markdown',
  },
  {
    content:
      'class OrderQuerySet(QuerySet):\n    def open(self):\n        return self.filter(status="open")',
    metadata: { path: 'examples/orders/models.py', language: 'python' },
    distance: 0.274,
  },
  {
    chunk:
      'Always wrap multi-row writes in transaction.atomic() so a failed payment leaves no order.',
    path: 'docs/quarn-python/transactions.md',
    similarity: 0.688,
  },
];

/** The accepted shapes of a search reply, each carrying the given hits. */
export const SEARCH_SHAPES = {
  list: (/** @type {unknown[]} */ hits) => hits,
  results: (/** @type {unknown[]} */ hits) => ({ results: hits }),
  hits: (/** @type {unknown[]} */ hits) => ({ hits }),
  matches: (/** @type {unknown[]} */ hits) => ({ matches: hits }),
};

/** @type {Record<string, RagReplySpec>} */
const DEFAULT_REPLIES = {
  '/v1/search': (payload) => ({ body: { results: SAMPLE_HITS.slice(0, payload?.k ?? 5) } }),
  '/v1/ask': (payload) => ({
    body: {
      answer: `Quarn services should own the query logic (${payload?.language ?? 'any language'}).`,
      sources: SAMPLE_HITS.slice(0, payload?.k ?? 6),
    },
  }),
  '/v1/stats': () => ({
    body: { documents: 1284, chunks: 20417, embeddingModel: 'quarn-embed-small' },
  }),
};

/** @type {Record<string, string>} */
const ROUTES = { '/v1/search': 'POST', '/v1/ask': 'POST', '/v1/stats': 'GET' };

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Accept',
};

/**
 * @param {import('node:http').IncomingMessage} request
 * @returns {Promise<string>}
 */
function readBody(request) {
  return new Promise((resolve, reject) => {
    /** @type {Buffer[]} */
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

/** @param {string} text */
function parseOrUndefined(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * @param {import('node:http').ServerResponse} response
 * @param {number} status
 * @param {unknown} body
 */
function send(response, status, body) {
  const isText = typeof body === 'string';
  response.writeHead(status, {
    ...CORS_HEADERS,
    'Content-Type': isText ? 'text/plain; charset=utf-8' : 'application/json',
  });
  response.end(isText ? body : JSON.stringify(body));
}

/**
 * Starts the stand-in; options.replies maps a path to a reply (as for setReply).
 * @param {{ port?: number, replies?: Record<string, RagReplySpec> }} [options]
 * @returns {Promise<import('./rag-server.mjs').RunningRagServer>}
 */
export async function startRagServer({ port = 0, replies = {} } = {}) {
  /** @type {Record<string, RagReplySpec>} */
  const current = { ...DEFAULT_REPLIES, ...replies };
  /** @type {RecordedRagRequest[]} */
  const requests = [];

  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    if (request.method === 'OPTIONS') {
      response.writeHead(204, CORS_HEADERS).end();
      return;
    }
    const body = await readBody(request);
    const json = parseOrUndefined(body);
    requests.push({ method: request.method ?? '', path, headers: request.headers, body, json });
    if (ROUTES[path] !== request.method) {
      send(response, 404, { error: `no route ${request.method} ${path}` });
      return;
    }
    const reply = typeof current[path] === 'function' ? current[path](json) : current[path];
    send(response, reply.status ?? 200, reply.body);
  });

  await /** @type {Promise<void>} */ (
    new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => resolve());
    })
  );
  const { port: boundPort } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    url: `http://127.0.0.1:${boundPort}`,
    requests,
    setReply(path, reply) {
      current[path] = reply;
    },
    resetReplies() {
      Object.assign(current, DEFAULT_REPLIES);
    },
    close: () =>
      /** @type {Promise<void>} */ (
        new Promise((resolve) => {
          server.closeAllConnections();
          server.close(() => resolve());
        })
      ),
  };
}
