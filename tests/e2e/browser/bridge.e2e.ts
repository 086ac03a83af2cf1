// The bridge's browser fallbacks in real Chromium: a walk and reads over real directory
// handles (the origin-private file system, populated by each test), real downloads,
// the page-global live log and direct HTTP to a loopback server.
import { createServer } from 'node:http';
import type { IncomingHttpHeaders, Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFile } from 'node:fs/promises';
import { gzipSync } from 'node:zlib';
import { type Page } from '@playwright/test';
import { clearFiles, expect, openWithScript, pageScript, test, writeFiles } from './harness';

let bridgeScript = '';

test.beforeAll(async () => {
  bridgeScript = await pageScript({ entry: 'ui/bridge/bridge.ts' }, '__bridge');
});

type BridgeModule = typeof import('../../../ui/bridge/bridge');
declare global {
  interface Window {
    __bridge: BridgeModule;
    __blobTypes: string[];
    __offeredNames: string[];
    showDirectoryPicker?: unknown;
  }
}

/** Opens the served interface (a secure loopback origin) with the bridge loaded. */
async function openWithBridge(page: Page): Promise<void> {
  await openWithScript(page, bridgeScript);
  await clearFiles(page);
}

test.describe('folder walk and reads over directory handles', () => {
  test('lists hidden files and .quarn, skips other hidden and ignored folders, depth first', async ({
    page,
  }) => {
    await openWithBridge(page);
    await writeFiles(page, {
      '.env': 'SECRET=1',
      '.quarn/review/live.jsonl': '{}\n',
      '.github/workflows/ci.yml': 'on: push',
      'node_modules/left-pad/index.js': '',
      'venv/bin/python': '',
      'build/out.js': '',
      'src/app.py': 'print(1)',
      'src/lib/util.py': '',
      'README.md': '# Shop',
    });
    const entries = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      return window.__bridge.readTree(root as never);
    });
    const paths = entries.map((e) => e.path).sort();
    expect(paths).toEqual([
      '.env',
      '.quarn',
      '.quarn/review',
      '.quarn/review/live.jsonl',
      'README.md',
      'src',
      'src/app.py',
      'src/lib',
      'src/lib/util.py',
    ]);
    expect(entries.find((e) => e.path === 'src/lib/util.py')).toEqual({
      path: 'src/lib/util.py',
      name: 'util.py',
      dir: 'src/lib',
      isFile: true,
    });
    expect(Object.keys(entries[0]!)).toEqual(['path', 'name', 'dir', 'isFile']);
    expect(entries.find((e) => e.path === '.quarn')).toMatchObject({ dir: '', isFile: false });
    // Each folder's entries follow its own entry directly.
    for (const [i, entry] of entries.entries()) {
      if (entry.isFile) continue;
      const inside = entries.filter((e) => e.path.startsWith(`${entry.path}/`));
      expect(entries.slice(i + 1, i + 1 + inside.length)).toEqual(inside);
    }
  });

  test('stops at the default cap of 8000, inside a deep folder', async ({ page }) => {
    test.setTimeout(120_000);
    await openWithBridge(page);
    // 10 000 files: 100 at the top, the rest five levels down.
    const entries = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      for (let i = 0; i < 100; i++) await root.getFileHandle(`top-${i}.txt`, { create: true });
      let deep = root;
      for (const name of ['a', 'b', 'c', 'd', 'e']) {
        deep = await deep.getDirectoryHandle(name, { create: true });
      }
      const files: Promise<unknown>[] = [];
      for (let i = 0; i < 9900; i++) files.push(deep.getFileHandle(`f-${i}.txt`, { create: true }));
      await Promise.all(files);
      const tree = await window.__bridge.readTree(root as never);
      return tree.map((e) => ({ path: e.path, isFile: e.isFile }));
    });
    expect(entries).toHaveLength(8000);
    expect(entries.at(-1)!.path).toMatch(/^a\/b\/c\/d\/e\/f-\d+\.txt$/);
    expect(entries.filter((e) => !e.isFile).map((e) => e.path)).toEqual([
      'a',
      'a/b',
      'a/b/c',
      'a/b/c/d',
      'a/b/c/d/e',
    ]);
  });

  test('reads a nested file as UTF-8 and fails on a missing piece', async ({ page }) => {
    await openWithBridge(page);
    await writeFiles(page, { 'src/lib/util.py': 'name = "café ✓"\n' });
    const result = await page.evaluate(async () => {
      const root = (await navigator.storage.getDirectory()) as never;
      const text = await window.__bridge.readFile(root, 'src/lib/util.py');
      const failures: string[] = [];
      for (const path of ['src/missing/util.py', 'src/lib/none.py']) {
        await window.__bridge.readFile(root, path).catch((e: Error) => failures.push(e.name));
      }
      return { text, failures };
    });
    expect(result).toEqual({
      text: 'name = "café ✓"\n',
      failures: ['NotFoundError', 'NotFoundError'],
    });
  });

  test('picks a folder through the browser picker in read mode', async ({ page }) => {
    await openWithBridge(page);
    const picked = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const shop = await root.getDirectoryHandle('shop', { create: true });
      const options: unknown[] = [];
      window.showDirectoryPicker = async (o: unknown) => {
        options.push(o);
        return shop;
      };
      const ref = await window.__bridge.pickFolder();
      return { label: ref!.label, same: (ref!.root as unknown) === shop, options };
    });
    expect(picked).toEqual({ label: 'shop', same: true, options: [{ mode: 'read' }] });
  });
});

test.describe('writing in the browser', () => {
  /** Records the media type of each in-memory file and the name each link offers. */
  async function recordOffers(page: Page) {
    await page.evaluate(() => {
      window.__blobTypes = [];
      window.__offeredNames = [];
      const original = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob: Blob | MediaSource) => {
        window.__blobTypes.push((blob as Blob).type);
        return original(blob);
      };
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
        window.__offeredNames.push(this.download);
        click.call(this);
      };
    });
  }

  test('exports the review bundle as two downloads named with "/" replaced', async ({ page }) => {
    await openWithBridge(page);
    await recordOffers(page);
    const downloads: Array<{ name: string; text: string }> = [];
    const done = new Promise<void>((resolve) => {
      page.on('download', async (download) => {
        const text = await readFile((await download.path())!, 'utf8');
        downloads.push({ name: download.suggestedFilename(), text });
        if (downloads.length === 2) resolve();
      });
    });
    const result = await page.evaluate(() =>
      window.__bridge.writeBundle('', {
        'review.md': '# Review\n',
        '.quarn/review/review.json': '{"schemaVersion":1}\n',
      }),
    );
    await done;
    expect(result).toEqual({ written: 2, mode: 'download' });
    expect(await page.evaluate(() => window.__offeredNames)).toEqual([
      'review.md',
      '.quarn_review_review.json',
    ]);
    // Chromium saves a name offered with a leading dot without that dot.
    expect(downloads.sort((a, b) => a.name.localeCompare(b.name))).toEqual([
      { name: 'quarn_review_review.json', text: '{"schemaVersion":1}\n' },
      { name: 'review.md', text: '# Review\n' },
    ]);
    expect(await page.evaluate(() => window.__blobTypes)).toEqual([
      'text/plain;charset=utf-8',
      'text/plain;charset=utf-8',
    ]);
  });

  test('saves a plan as a Markdown download named by its last segment', async ({ page }) => {
    await openWithBridge(page);
    await recordOffers(page);
    const downloaded = page.waitForEvent('download');
    const result = await page.evaluate(() =>
      window.__bridge.writeFile('', 'plan/new-plan.md', '# New plan\n'),
    );
    const download = await downloaded;
    expect(result).toEqual({ ok: true, mode: 'download' });
    expect(download.suggestedFilename()).toBe('new-plan.md');
    expect(await page.evaluate(() => window.__offeredNames)).toEqual(['new-plan.md']);
    expect(await readFile((await download.path())!, 'utf8')).toBe('# New plan\n');
    expect(await page.evaluate(() => window.__blobTypes)).toEqual(['text/markdown;charset=utf-8']);
  });

  test('appends live lines to the page-global __liveLog', async ({ page }) => {
    await openWithBridge(page);
    const result = await page.evaluate(async () => {
      const before = window.__liveLog;
      const replies = [
        await window.__bridge.appendLive('', '{"n":1}'),
        await window.__bridge.appendLive('', '{"n":2}'),
      ];
      return { before: before ?? null, replies, log: window.__liveLog };
    });
    expect(result).toEqual({
      before: null,
      replies: [
        { ok: true, mode: 'memory' },
        { ok: true, mode: 'memory' },
      ],
      log: ['{"n":1}', '{"n":2}'],
    });
  });
});

test.describe('HTTP from the page', () => {
  interface Seen {
    method: string;
    headers: IncomingHttpHeaders;
    body: string;
  }
  let server: Server;
  let base: string;
  const seen: Seen[] = [];

  test.beforeAll(async () => {
    server = createServer((req, res) => {
      res.setHeader('Access-Control-Allow-Origin', '*');
      if (req.method === 'OPTIONS') {
        res.setHeader('Access-Control-Allow-Headers', 'content-type, x-trace');
        res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT');
        res.end();
        return;
      }
      if (req.url === '/compressed') {
        // A byte-order mark before the JSON, gzip-compressed, and one header CORS exposes.
        res.setHeader('Content-Type', 'application/json');
        res.setHeader('Content-Encoding', 'gzip');
        res.setHeader('Mcp-Session-Id', 's-1');
        res.setHeader('X-Hidden', 'h');
        res.setHeader('Access-Control-Expose-Headers', 'Mcp-Session-Id');
        res.end(gzipSync(Buffer.from('\uFEFF{"ok":"✓"}', 'utf8')));
        return;
      }
      let body = '';
      req.on('data', (chunk: Buffer) => (body += chunk.toString('utf8')));
      req.on('end', () => {
        seen.push({ method: req.method!, headers: req.headers, body });
        res.statusCode = req.url === '/missing' ? 404 : 200;
        res.end(`reply to ${req.method} ${req.url}`);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  test.afterAll(async () => {
    await new Promise<void>((resolve) => server.close(() => resolve()));
  });

  test.beforeEach(() => {
    seen.length = 0;
  });

  test('posts JSON by default and returns status and body', async ({ page }) => {
    await openWithBridge(page);
    const reply = await page.evaluate(
      (url) => window.__bridge.httpRequest({ url, body: '{"q":1}', headers: { 'X-Trace': 't1' } }),
      `${base}/v1/search`,
    );
    expect(reply).toMatchObject({ status: 200, body: 'reply to POST /v1/search' });
    expect(reply.headers).toMatchObject({ 'content-length': '24' });
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ method: 'POST', body: '{"q":1}' });
    expect(seen[0]!.headers['content-type']).toBe('application/json');
    expect(seen[0]!.headers['x-trace']).toBe('t1');
  });

  test("sends the caller's Content-Type instead of the default, whatever its case", async ({
    page,
  }) => {
    await openWithBridge(page);
    await page.evaluate(async (url) => {
      await window.__bridge.httpRequest({
        url,
        body: 'a',
        headers: { 'Content-Type': 'text/plain' },
      });
      await window.__bridge.httpRequest({
        url,
        body: 'b',
        headers: { 'content-type': 'text/csv' },
      });
    }, `${base}/echo`);
    expect(seen.map((s) => s.headers['content-type'])).toEqual(['text/plain', 'text/csv']);
  });

  test('returns an error status as a reply, sends no body without one, and fails without a response', async ({
    page,
  }) => {
    await openWithBridge(page);
    const result = await page.evaluate(
      async ({ base, closed }) => {
        const missing = await window.__bridge.httpRequest({
          method: 'GET',
          url: `${base}/missing`,
        });
        const failure = await window.__bridge.httpRequest({ method: 'GET', url: closed }).then(
          () => 'resolved',
          (e: Error) => e.message,
        );
        return { missing: { status: missing.status, body: missing.body }, failure };
      },
      { base, closed: 'http://127.0.0.1:9/unreachable' },
    );
    expect(result).toEqual({
      missing: { status: 404, body: 'reply to GET /missing' },
      failure:
        'http://127.0.0.1:9/unreachable: the server did not answer this page, or did not allow ' +
        'its origin (CORS); the desktop app is not subject to CORS',
    });
    expect(seen.map((s) => [s.method, s.body])).toEqual([['GET', '']]);
  });

  test('decodes a compressed reply, drops its byte-order mark and shows only exposed headers', async ({
    page,
  }) => {
    await openWithBridge(page);
    const reply = await page.evaluate(
      (url) => window.__bridge.httpRequest({ method: 'GET', url }),
      `${base}/compressed`,
    );
    expect(JSON.parse(reply.body)).toEqual({ ok: '✓' });
    expect(reply.headers).toMatchObject({
      'content-type': 'application/json',
      'mcp-session-id': 's-1',
    });
    expect(reply.headers).not.toHaveProperty('x-hidden');
  });
});
