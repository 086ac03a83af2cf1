// Start-up settings: the two service base URLs and the folder to open at start.
// The desktop host hands them over in window.__QUARN_CONFIG__ (from its
// environment and command line); in a browser the query parameters ?mcp= and
// ?rag= override the built-in defaults.

export const DEFAULT_MCP_URL = 'http://127.0.0.1:7145';
export const DEFAULT_RAG_URL = 'http://rag.quarn.dev:11438';

export interface StartConfig {
  mcpUrl: string;
  ragUrl: string;
  /** Absolute path of a folder to open at start (desktop host only), or null. */
  folder: string | null;
  /**
   * Which addresses were given at start (environment or query) rather than built in: those win
   * over the addresses remembered for a project. Absent means none was given.
   */
  given?: { mcpUrl: boolean; ragUrl: boolean };
}

interface HostConfig {
  mcpUrl?: unknown;
  ragUrl?: unknown;
  folder?: unknown;
}

interface ConfigSource {
  __QUARN_CONFIG__?: HostConfig | null;
  location?: { search?: string };
}

const givenUrl = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

const givenFolder = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;

/** Reads the start-up settings from the page; a page without a window gets the defaults. */
export function readStartConfig(source: ConfigSource | undefined = pageGlobals()): StartConfig {
  const host = source?.__QUARN_CONFIG__;
  if (host && typeof host === 'object') {
    return withGiven(givenUrl(host.mcpUrl), givenUrl(host.ragUrl), givenFolder(host.folder));
  }
  const query = new URLSearchParams(source?.location?.search ?? '');
  return withGiven(givenUrl(query.get('mcp')), givenUrl(query.get('rag')), null);
}

function withGiven(
  mcpUrl: string | null,
  ragUrl: string | null,
  folder: string | null,
): StartConfig {
  return {
    mcpUrl: mcpUrl ?? DEFAULT_MCP_URL,
    ragUrl: ragUrl ?? DEFAULT_RAG_URL,
    folder,
    given: { mcpUrl: mcpUrl !== null, ragUrl: ragUrl !== null },
  };
}

function pageGlobals(): ConfigSource | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as ConfigSource);
}
