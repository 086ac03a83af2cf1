import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

interface Call {
  command: string;
  args: unknown[];
}

/** A stand-in for the desktop host's command object that records every call. */
function recordingHost(answer: (command: string) => unknown = () => null) {
  const calls: Call[] = [];
  const host = Object.freeze({
    invoke: (command: string, ...args: unknown[]) => {
      calls.push({ command, args });
      try {
        return Promise.resolve(answer(command));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  });
  return { calls, host };
}

async function loadBridge(host?: unknown, config?: unknown): Promise<Bridge> {
  vi.resetModules();
  if (host !== undefined)
    vi.stubGlobal('window', { __QUARN_HOST__: host, __QUARN_CONFIG__: config });
  return import('./bridge');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('desktop setting', () => {
  let calls: Call[];
  let bridge: Bridge;

  beforeEach(async () => {
    const fake = recordingHost((command) =>
      command === 'pick_folder' ? '/home/me/shop' : { from: command },
    );
    calls = fake.calls;
    bridge = await loadBridge(fake.host);
  });

  it('sends lone surrogates as U+FFFD, which the host can read, and keeps surrogate pairs', async () => {
    await bridge.writeBundle('/p', { 'review.md': 'a\ud800b \ud83d\ude00', 'x\udc00': '{}' });
    await bridge.appendLive('/p', '{"body":"\udbff"}');
    await bridge.writeFile('/p', 'plan/p.md', '\udfff# Plan');
    expect(calls.map((c) => c.args[0])).toEqual([
      { root: '/p', files: { 'review.md': 'a\ufffdb \ud83d\ude00', 'x\ufffd': '{}' } },
      { root: '/p', line: '{"body":"\ufffd"}' },
      { root: '/p', relPath: 'plan/p.md', contents: '\ufffd# Plan' },
    ]);
  });

  it('is recognised from the host object present at load', () => {
    expect(bridge.isDesktop).toBe(true);
  });

  it('sends each operation as its command with the exact argument object', async () => {
    await bridge.pickFolder();
    await bridge.readTree('/p');
    await bridge.readTree('/p', 5);
    await bridge.readFile('/p', 'src/app.py');
    await bridge.writeBundle('/p', { 'review.md': '# R', '.quarn/review/review.json': '{}' });
    await bridge.appendLive('/p', '{"kind":"comment"}');
    await bridge.writeFile('/p', 'plan/new-plan.md', '# Plan');
    await bridge.httpRequest({ url: 'http://127.0.0.1:7145/__dev/mcp' });
    await bridge.httpRequest({
      method: 'GET',
      url: 'http://127.0.0.1:1/v1/stats',
      body: '{}',
      headers: { Accept: 'application/json' },
    });
    expect(calls).toEqual([
      { command: 'pick_folder', args: [] },
      { command: 'read_tree', args: [{ root: '/p', maxEntries: 8000 }] },
      { command: 'read_tree', args: [{ root: '/p', maxEntries: 5 }] },
      { command: 'read_file', args: [{ root: '/p', relPath: 'src/app.py' }] },
      {
        command: 'write_bundle',
        args: [{ root: '/p', files: { 'review.md': '# R', '.quarn/review/review.json': '{}' } }],
      },
      { command: 'append_live', args: [{ root: '/p', line: '{"kind":"comment"}' }] },
      {
        command: 'write_file',
        args: [{ root: '/p', relPath: 'plan/new-plan.md', contents: '# Plan' }],
      },
      {
        command: 'http_request',
        args: [{ method: 'POST', url: 'http://127.0.0.1:7145/__dev/mcp', body: null, headers: {} }],
      },
      {
        command: 'http_request',
        args: [
          {
            method: 'GET',
            url: 'http://127.0.0.1:1/v1/stats',
            body: '{}',
            headers: { Accept: 'application/json' },
          },
        ],
      },
    ]);
    // Argument keys in the order the host documents them.
    expect(Object.keys(calls[7]!.args[0] as object)).toEqual(['method', 'url', 'body', 'headers']);
  });

  it('sends the change watch as watch_changes and stop_watch', async () => {
    await expect(bridge.watchChanges('/p', null)).resolves.toEqual({ from: 'watch_changes' });
    await bridge.watchChanges('/p', '7');
    await expect(bridge.stopWatching('/p')).resolves.toBeUndefined();
    expect(calls).toEqual([
      { command: 'watch_changes', args: [{ root: '/p', cursor: null }] },
      { command: 'watch_changes', args: [{ root: '/p', cursor: '7' }] },
      { command: 'stop_watch', args: [{ root: '/p' }] },
    ]);
  });

  it('passes the host results through unchanged', async () => {
    await expect(bridge.readFile('/p', 'a')).resolves.toEqual({ from: 'read_file' });
    await expect(bridge.httpRequest({ url: 'u' })).resolves.toEqual({ from: 'http_request' });
  });
});

describe('desktop folder choice', () => {
  it.each([
    ['/home/me/shop', 'shop'],
    ['C:\\work\\shop', 'shop'],
    ['/home/me\\mixed/shop', 'shop'],
    ['/home/me/shop/', '/home/me/shop/'],
    ['C:\\work\\', 'C:\\work\\'],
    ['/', '/'],
  ])('labels %j as %j', async (path, label) => {
    const bridge = await loadBridge(recordingHost(() => path).host);
    await expect(bridge.pickFolder()).resolves.toEqual({ root: path, label });
  });

  it.each([[null], [''], [undefined]])(
    'yields none when the chooser answers %j',
    async (answer) => {
      const bridge = await loadBridge(recordingHost(() => answer).host);
      await expect(bridge.pickFolder()).resolves.toBeNull();
    },
  );
});

describe('desktop settings at start', () => {
  it.each([
    [
      { remembered: { theme: 'light', paneWidths: { tree: 300, side: 420 } } },
      { theme: 'light', paneWidths: { tree: 300, side: 420 } },
    ],
    [{ remembered: {} }, {}],
    [{ remembered: 'light' }, null],
    [{ mcpUrl: null }, null],
    [undefined, null],
  ])('are what the host read at start in %j', async (config, expected) => {
    const bridge = await loadBridge(recordingHost().host, config);
    expect(bridge.settingsAtStart()).toEqual(expected);
  });
});

describe('desktop failures', () => {
  it('reach the caller as the host bare error text', async () => {
    const message = 'No such file or directory (os error 2)';
    const bridge = await loadBridge(
      recordingHost(() => {
        throw message;
      }).host,
    );
    await expect(bridge.readFile('/p', 'gone.txt')).rejects.toBe(message);
    await expect(bridge.httpRequest({ url: 'u' })).rejects.toBe(message);
  });
});

describe('browser setting without a host object', () => {
  it('is not the desktop, and fails to pick a folder when the browser has no picker', async () => {
    const bridge = await loadBridge();
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.pickFolder()).rejects.toThrow(
      /no folder picker.*desktop application or a Chromium-based browser/,
    );
  });

  it('has nothing to watch for a project held in memory', async () => {
    const bridge = await loadBridge();
    await expect(bridge.watchChanges('', null)).rejects.toThrow(bridge.NOTHING_TO_WATCH);
    await expect(bridge.stopWatching('')).resolves.toBeUndefined();
  });

  it('keeps live lines in the page-global __liveLog', async () => {
    const bridge = await loadBridge();
    const page = globalThis as { __liveLog?: string[] };
    delete page.__liveLog;
    await expect(bridge.appendLive('', 'one')).resolves.toEqual({ ok: true, mode: 'memory' });
    await bridge.appendLive('', 'two');
    expect(page.__liveLog).toEqual(['one', 'two']);
    delete page.__liveLog;
  });

  it.each([
    ['node_modules', true],
    ['.git', true],
    ['__pycache__', true],
    ['env', true],
    ['.cache', true],
    ['.quarn-review', true],
    ['.quarn', false],
    ['src', false],
    ['environment', false],
    ['Vendor', false],
  ])('skips the folder %j when walking: %s', async (name, ignored) => {
    const { isIgnoredDir } = await import('./browser');
    expect(isIgnoredDir(name)).toBe(ignored);
  });
});
