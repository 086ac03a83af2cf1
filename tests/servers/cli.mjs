#!/usr/bin/env node
// Starts both stand-in services for manual use:
//   node tests/servers/cli.mjs [--mcp-port 7145] [--rag-port 11438] [--json]
// then point the viewer at them, e.g. QUARN_RAG_URL=http://127.0.0.1:11438 in the desktop host
// or ?rag=http://127.0.0.1:11438 in browser mode.
import { parseArgs } from 'node:util';
import { startMcpServer } from './mcp-dev-server.mjs';
import { startRagServer } from './rag-server.mjs';

const { values } = parseArgs({
  options: {
    'mcp-port': { type: 'string', default: '7145' },
    'rag-port': { type: 'string', default: '11438' },
    json: { type: 'boolean', default: false },
  },
});

const mcp = await startMcpServer({ port: Number(values['mcp-port']), jsonResponse: values.json });
const rag = await startRagServer({ port: Number(values['rag-port']) });
console.log(
  `MCP development server: ${mcp.endpoint} (${values.json ? 'JSON' : 'event-stream'} replies)`,
);
console.log(`RAG service:            ${rag.url}`);
console.log('Press Ctrl+C to stop.');

const stop = async () => {
  await Promise.all([mcp.close(), rag.close()]);
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
