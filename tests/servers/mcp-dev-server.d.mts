export const MCP_PATH: string;
export const WRITE_TOOL: string;
export const DEFAULT_MIGRATIONS: unknown;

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

export interface RunningMcpServer {
  url: string;
  endpoint: string;
  settings: McpServerSettings;
  messages: RecordedMessage[];
  toolRuns: { name: string; args: Record<string, unknown> }[];
  close(): Promise<void>;
}

export function startMcpServer(
  options?: Partial<McpServerSettings> & { port?: number },
): Promise<RunningMcpServer>;
