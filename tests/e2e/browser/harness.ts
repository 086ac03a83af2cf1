// What every browser end-to-end test starts from: the served interface opened in Chromium with
// its folder picker answered from the origin-private file system, the stand-in development server
// and retrieval service as fixtures, and the reviewer's common steps.
//
//   import { expect, openApp, test } from './harness';
//   test('…', async ({ page, mcp, rag }) => { await openApp(page, { mcp: mcp.url }); … });
import { test as base, expect, type Download, type Locator, type Page } from '@playwright/test';
import { build } from 'esbuild';
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startMcpServer, type RunningMcpServer } from '../../servers/mcp-dev-server.mjs';
import { startRagServer, type RunningRagServer } from '../../servers/rag-server.mjs';
import { uiDefine } from '../../../scripts/app-version.mjs';

export { expect };

export const REPO = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

/** A loopback address nothing listens on: requests to it fail at once and never leave the machine. */
export const CLOSED_URL = 'http://127.0.0.1:9';

export const INITIAL_STATUS = 'Open a Quarn project folder to begin.';

declare global {
  interface Window {
    /** The folder (under the origin-private root) the next "Open folder…" picks; root if unset. */
    __pick?: string;
    __liveLog?: string[];
    __pwned?: unknown;
  }
}

interface ServiceFixtures {
  /** The MCP SDK stand-in, its records emptied and its settings back to their defaults. */
  mcp: RunningMcpServer;
  /** The retrieval stand-in, its records emptied and its replies back to their defaults. */
  rag: RunningRagServer;
}

interface WorkerServices {
  mcpServer: { server: RunningMcpServer; defaults: RunningMcpServer['settings'] };
  ragServer: RunningRagServer;
}

/**
 * Playwright's test with the stand-in services: each starts once per worker, on first use, and
 * every test that asks for one gets it with nothing left over from the tests before.
 */
export const test = base.extend<ServiceFixtures, WorkerServices>({
  mcpServer: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const server = await startMcpServer();
      await use({ server, defaults: structuredClone(server.settings) });
      await server.close();
    },
    { scope: 'worker' },
  ],
  ragServer: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const server = await startRagServer();
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  mcp: async ({ mcpServer }, use) => {
    const { server, defaults } = mcpServer;
    server.messages.length = 0;
    server.toolRuns.length = 0;
    Object.assign(server.settings, structuredClone(defaults));
    await use(server);
  },
  rag: async ({ ragServer }, use) => {
    ragServer.requests.length = 0;
    ragServer.resetReplies();
    await use(ragServer);
  },
});

export interface OpenOptions {
  /** Development server base URL (default: nothing listening; null: the app's own default). */
  mcp?: string | null;
  /** Retrieval service URL (default: nothing listening; null: the app's own default). */
  rag?: string | null;
  /** The system colour preference the page sees. */
  colorScheme?: 'light' | 'dark';
}

/**
 * Opens the served interface with both services pointed at `options` and waits for its first
 * screen. "Open folder…" then picks the origin-private root, or its folder named by pickFolder().
 * @returns the page's uncaught errors, collected from here on
 */
export async function openApp(page: Page, options: OpenOptions = {}): Promise<string[]> {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
  await page.addInitScript(() => {
    (window as unknown as { showDirectoryPicker: unknown }).showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return window.__pick ? root.getDirectoryHandle(window.__pick) : root;
    };
  });
  const query = new URLSearchParams();
  for (const name of ['mcp', 'rag'] as const) {
    const url = options[name] === undefined ? CLOSED_URL : options[name];
    if (url !== null) query.set(name, url);
  }
  await page.goto(`${appUrl()}?${query}`);
  await expect(page.locator('#status')).toHaveText(INITIAL_STATUS);
  return errors;
}

/** The served interface's address (set by the global setup). */
export function appUrl(): string {
  const url = process.env.QUARN_UI_URL;
  if (!url) throw new Error('QUARN_UI_URL is not set: run through playwright.config.ts');
  return url;
}

/** A file's content: its text, or a number of generated python lines ("def fN(x):  # line N"). */
export type FileContent = string | number;

/** Generated python: every seventh line (the second, ninth, …) is blank. */
export function pythonLines(count: number): string {
  return Array.from({ length: count }, (_, i) =>
    i % 7 === 1 ? '' : `def f${i + 1}(x):  # line ${i + 1}`,
  ).join('\n');
}

/**
 * Writes files (relative path → content) into the origin-private file system, under `folder`
 * when given. An empty text makes an empty file.
 */
export async function writeFiles(
  page: Page,
  files: Record<string, FileContent>,
  folder?: string,
): Promise<void> {
  const texts = Object.fromEntries(
    Object.entries(files).map(([path, content]) => [
      path,
      typeof content === 'number' ? pythonLines(content) : content,
    ]),
  );
  await page.evaluate(
    async ({ texts, folder }) => {
      let root = await navigator.storage.getDirectory();
      if (folder) root = await root.getDirectoryHandle(folder, { create: true });
      for (const [path, text] of Object.entries(texts)) {
        const parts = path.split('/');
        const name = parts.pop()!;
        let dir = root;
        for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
        const handle = await dir.getFileHandle(name, { create: true });
        if (text === '') continue;
        const writable = await handle.createWritable();
        await writable.write(text);
        await writable.close();
      }
    },
    { texts, folder },
  );
}

/** Empties the origin-private file system. */
export async function clearFiles(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const names: string[] = [];
    for await (const name of (root as unknown as { keys(): AsyncIterable<string> }).keys()) {
      names.push(name);
    }
    for (const name of names) await root.removeEntry(name, { recursive: true });
  });
}

/** Writes `files` at the origin-private root and opens it through "Open folder…". */
export async function openFolder(page: Page, files: Record<string, FileContent>): Promise<void> {
  await writeFiles(page, files);
  await page.getByRole('button', { name: 'Open folder…' }).click();
  await expect(page.locator('#tree .tree-row').first()).toBeVisible();
}

/** Opens the origin-private folder `name` (written with writeFiles) through "Open folder…". */
export async function pickFolder(page: Page, name: string): Promise<void> {
  await page.evaluate((name) => (window.__pick = name), name);
  await page.getByRole('button', { name: 'Open folder…' }).click();
}

/** Loads the demo project. */
export async function openDemo(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Demo' }).click();
  await expect(page.locator('#stack-badge .badge')).toBeVisible();
}

/**
 * Opens a file of the open project by its path: its folder's layout chip first when the folder
 * has one (chips only ever open), then its tree row.
 */
export async function openFile(page: Page, path: string): Promise<void> {
  const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '';
  const chip = page.locator(`#tree .layout-chips .chip[title=${JSON.stringify(folder)}]`);
  if (folder && (await chip.count()) > 0) await chip.click();
  await page.locator(`#tree .tree-row[title=${JSON.stringify(path)}]`).click();
  await expect(page.locator('#center .code-header .path')).toHaveText(path);
}

/** Line `n` (from 1) of the open file; the code view draws only the rows near the viewport. */
export const codeRow = (page: Page, n: number) => page.locator(`#center .cl[data-line="${n}"]`);

/** The tree row whose shown name is exactly `name`. */
export const treeRow = (page: Page, name: string) =>
  page.locator('#tree .tree-row', {
    has: page.locator('.nm', {
      hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`),
    }),
  });

export interface NewComment {
  from: number;
  to?: number;
  severity?: string;
  tags?: string;
  body: string;
  /** Ground with the retrieval service (default: not). */
  ground?: boolean;
}

/** Selects the lines, fills the inline composer and adds the comment; waits for it to close. */
export async function addComment(page: Page, comment: NewComment): Promise<void> {
  await codeRow(page, comment.from).click();
  if (comment.to !== undefined && comment.to !== comment.from) {
    await codeRow(page, comment.to).click({ modifiers: ['Shift'] });
  }
  const composer = page.locator('#center .inline-composer');
  if (comment.severity) await chooseSeverity(composer, comment.severity);
  if (comment.tags) await composer.locator('.ic-tags').fill(comment.tags);
  await composer.locator('.ic-body').fill(comment.body);
  await composer.locator('.ic-ground').setChecked(comment.ground ?? false);
  await composer.locator('.ic-add').click();
  await expect(composer).toHaveCount(0);
}

/** Chooses severity `id` ("must-fix", "should", …) in the composer `composer`. */
export async function chooseSeverity(composer: Locator, id: string): Promise<void> {
  await composer.locator(`.ic-sev .sev-radio[value=${JSON.stringify(id)}]`).check();
}

/** Clicks "Export review" and returns the two downloads, suggested name → text. */
export async function exportDownloads(page: Page): Promise<Map<string, string>> {
  const downloads: Download[] = [];
  const bothArrived = new Promise<void>((resolve) => {
    page.on('download', (download) => {
      downloads.push(download);
      if (downloads.length === 2) resolve();
    });
  });
  await page.getByRole('button', { name: 'Export review' }).click();
  await bothArrived;
  await expect(page.locator('#status')).toHaveText(
    'Downloaded review.json + review.md (browser mode).',
  );
  const files = new Map<string, string>();
  for (const download of downloads) {
    files.set(download.suggestedFilename(), await readFile((await download.path())!, 'utf8'));
  }
  return files;
}

/**
 * Runs `action` and fails if it starts a download within `withinMs`: a negative check bounded by
 * the wait for the event it must not see.
 */
export async function expectNoDownload(
  page: Page,
  action: () => Promise<void>,
  withinMs = 1000,
): Promise<void> {
  const download = page.waitForEvent('download', { timeout: withinMs }).then(
    (d) => d.suggestedFilename(),
    () => null,
  );
  await action();
  expect(await download, 'a download started').toBeNull();
}

/** Replaces every ISO timestamp in `text` by a fixed marker. */
export function normaliseTimes(text: string): string {
  return text.replace(/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z/g, '<time>');
}

/** What a planted `window.__pwned = …` left behind (undefined when no markup ran). */
export function pwned(page: Page): Promise<unknown> {
  return page.evaluate(() => window.__pwned);
}

/**
 * Bundles UI modules into one script for a page: `source` is the entry file or the text of an
 * entry module (resolved from the repository); its exports land on `window[globalName]`.
 */
export async function pageScript(
  source: { entry: string } | { contents: string },
  globalName: string,
): Promise<string> {
  const result = await build({
    ...('entry' in source
      ? { entryPoints: [join(REPO, source.entry)] }
      : { stdin: { contents: source.contents, resolveDir: REPO, loader: 'ts' as const } }),
    bundle: true,
    format: 'iife',
    globalName,
    target: 'es2022',
    define: uiDefine,
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0]!.text;
}

/** Opens the served interface (a secure loopback origin) with `script` loaded into it. */
export async function openWithScript(page: Page, script: string): Promise<void> {
  await page.goto(appUrl());
  await page.addScriptTag({ content: script });
}
