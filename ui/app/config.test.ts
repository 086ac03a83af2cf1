import { describe, expect, it } from 'vitest';
import { DEFAULT_MCP_URL, DEFAULT_RAG_URL, readStartConfig } from './config';

describe('readStartConfig', () => {
  it('uses the host-provided values in the desktop host, ignoring the query', () => {
    const config = readStartConfig({
      __QUARN_CONFIG__: {
        mcpUrl: 'http://localhost:9000',
        ragUrl: 'http://rag.test:1',
        folder: '/home/me/shop',
      },
      location: { search: '?mcp=http://ignored' },
    });
    expect(config).toEqual({
      mcpUrl: 'http://localhost:9000',
      ragUrl: 'http://rag.test:1',
      folder: '/home/me/shop',
      given: { mcpUrl: true, ragUrl: true },
    });
  });

  it('falls back to the defaults for null or empty host values', () => {
    expect(
      readStartConfig({ __QUARN_CONFIG__: { mcpUrl: null, ragUrl: '', folder: null } }),
    ).toEqual({
      mcpUrl: DEFAULT_MCP_URL,
      ragUrl: DEFAULT_RAG_URL,
      folder: null,
      given: { mcpUrl: false, ragUrl: false },
    });
  });

  it('reads ?mcp= and ?rag= in a browser, with no start folder', () => {
    const search =
      '?mcp=' +
      encodeURIComponent('http://127.0.0.1:7200/') +
      '&rag=http%3A%2F%2Frag.local%3A11438';
    expect(readStartConfig({ location: { search } })).toEqual({
      mcpUrl: 'http://127.0.0.1:7200/',
      ragUrl: 'http://rag.local:11438',
      folder: null,
      given: { mcpUrl: true, ragUrl: true },
    });
  });

  it('gives the built-in defaults without a page', () => {
    expect(readStartConfig(undefined)).toEqual({
      mcpUrl: 'http://127.0.0.1:7145',
      ragUrl: 'http://rag.quarn.dev:11438',
      folder: null,
      given: { mcpUrl: false, ragUrl: false },
    });
    expect(readStartConfig()).toEqual(readStartConfig(undefined));
  });
});
