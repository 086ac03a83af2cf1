import type { IncomingMessage } from 'node:http';
import type { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';

export const MCP_PATH: string;
export const WRITE_TOOL: string;
export const DEFAULT_MIGRATIONS: { applied: string[]; pending: string[] };
export const OVERVIEW: Record<string, unknown>;
export const ROUTES: { method: string; path: string; handler: string; name: string }[];
export const ORM_MODELS: { name: string; table: string; fields: Record<string, unknown>[] }[];

export interface RecordedMessage {
  hasId: boolean;
  id: unknown;
  method: string | undefined;
  params: Record<string, unknown> | undefined;
  keys: string[];
  accept: string | undefined;
  contentType: string | undefined;
  origin: string | undefined;
}

export interface McpServerSettings {
  jsonResponse: boolean;
  failTool: string | null;
  migrations: unknown;
  searchHits: number;
  serverName: string;
}

export interface ToolRun {
  name: string;
  args: Record<string, unknown>;
}

export interface IndexHit {
  path: string;
  line: number;
  score: number;
  snippet: string;
}

export interface RunningMcpServer {
  url: string;
  endpoint: string;
  settings: McpServerSettings;
  messages: RecordedMessage[];
  toolRuns: ToolRun[];
  close(): Promise<void>;
}

export function startMcpServer(
  options?: Partial<McpServerSettings> & { port?: number },
): Promise<RunningMcpServer>;

/** A fresh MCP server with the stand-in's tools; every tool run is appended to toolRuns. */
export function buildServer(settings: McpServerSettings, toolRuns: ToolRun[]): McpServer;
export function indexHits(query: string, count: number): IndexHit[];
/** Appends each JSON-RPC message of a request body (one or a batch) to messages. */
export function recordMessages(
  body: unknown,
  request: IncomingMessage,
  messages: RecordedMessage[],
): void;
