import type { McpServerSettings, RecordedMessage, ToolRun } from './mcp-dev-server.mjs';

export const SDK_PATH: string;
export const UNKNOWN_VERSION: string;

export interface RecordedRequest {
  method: string;
  session: string | undefined;
  protocolVersion: string | undefined;
}

export interface RunningPeer {
  url: string;
  endpoint: string;
  messages: RecordedMessage[];
  requests: RecordedRequest[];
  close(): Promise<void>;
}

export interface SessionPeer extends RunningPeer {
  sessions(): string[];
  expireSessions(): Promise<void>;
}

export function startStatefulMcpServer(options?: { jsonResponse?: boolean }): Promise<
  SessionPeer & {
    settings: McpServerSettings;
    toolRuns: ToolRun[];
  }
>;
export function startPythonStyleMcpServer(): Promise<SessionPeer>;
export function startSilentServer(): Promise<RunningPeer>;
export function startVersionMismatchServer(): Promise<RunningPeer>;
