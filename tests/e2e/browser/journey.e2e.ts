// Whole reviews in an ordinary browser (Chromium on the served UI files): the demo to its two
// downloads, and real project folders opened through directory handles, with the development
// server and the retrieval service reached by the page's own cross-origin fetch.
import { expect, test, type Download, type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { FIXTURES_DIR, STACK_FIXTURES, fixtureTexts } from '../../fixtures/projects.mjs';
import { assertValidLiveLine, assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import { startMcpServer, type RunningMcpServer } from '../../servers/mcp-dev-server.mjs';
import { startRagServer, type RunningRagServer } from '../../servers/rag-server.mjs';

const GOLDENS = join(FIXTURES_DIR, 'goldens');
const normaliseTimes = (text: string) =>
  text.replace(/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z/g, '<time>');

let mcp: RunningMcpServer;
let rag: RunningRagServer;

test.beforeAll(async () => {
  [mcp, rag] = await Promise.all([startMcpServer(), startRagServer()]);
});

test.afterAll(async () => {
  await Promise.all([mcp?.close(), rag?.close()]);
});

declare global {
  interface Window {
    __pick?: string;
    __liveLog?: string[];
  }
}

/** Opens the served UI with both services on the stand-ins; the picker hands out window.__pick. */
async function openApp(page: Page): Promise<void> {
  await page.addInitScript(() => {
    (window as unknown as { showDirectoryPicker: unknown }).showDirectoryPicker = async () =>
      (await navigator.storage.getDirectory()).getDirectoryHandle(window.__pick!);
  });
  const query = `?mcp=${encodeURIComponent(mcp.url)}&rag=${encodeURIComponent(rag.url)}`;
  await page.goto(`${process.env.QUARN_UI_URL!}${query}`);
  await expect(page.locator('#status')).toHaveText('Open a Quarn project folder to begin.');
}

/** Writes the fixture into the origin-private file system as a folder of its own name. */
async function storeFixture(page: Page, name: string): Promise<void> {
  await page.evaluate(
    async ({ name, files }) => {
      const project = await (
        await navigator.storage.getDirectory()
      ).getDirectoryHandle(name, { create: true });
      for (const [path, text] of Object.entries(files)) {
        const parts = path.split('/');
        const file = parts.pop()!;
        let dir = project;
        for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
        const writable = await (await dir.getFileHandle(file, { create: true })).createWritable();
        await writable.write(text);
        await writable.close();
      }
    },
    { name, files: fixtureTexts(name) },
  );
}

async function pickFolder(page: Page, name: string): Promise<void> {
  await page.evaluate((name) => (window.__pick = name), name);
  await page.getByRole('button', { name: 'Open folder…' }).click();
}

const codeRow = (page: Page, line: number) => page.locator('#center .cl').nth(line - 1);

async function comment(
  page: Page,
  from: number,
  to: number,
  fields: { severity: string; tags: string; body: string; ground: boolean },
) {
  await codeRow(page, from).click();
  if (to !== from) await codeRow(page, to).click({ modifiers: ['Shift'] });
  await page.locator('.ic-sev').selectOption(fields.severity);
  await page.locator('.ic-tags').fill(fields.tags);
  await page.locator('.ic-body').fill(fields.body);
  await page.locator('.ic-ground').setChecked(fields.ground);
  await page.locator('.ic-add').click();
}

/** Clicks "Export review" and returns the two downloads by suggested name. */
async function exportDownloads(page: Page): Promise<Map<string, string>> {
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
  for (const download of downloads)
    files.set(download.suggestedFilename(), await readFile((await download.path())!, 'utf8'));
  return files;
}

test('the demo review ends in two downloads with the bundle bytes', async ({ page }) => {
  await openApp(page);
  await page.getByRole('button', { name: 'Demo' }).click();
  await page.locator('.chip', { hasText: 'routes' }).click();
  await page.locator('#tree .tree-row[title="src/routes/users.py"]').click();
  await comment(page, 6, 8, {
    severity: 'must-fix',
    tags: 'orm, perf',
    body: 'Paginate: this loads every user.',
    ground: false,
  });
  await page.locator('.chip', { hasText: 'orm' }).click();
  await page.locator('#tree .tree-row[title="src/orm/user.py"]').click();
  await comment(page, 10, 10, {
    severity: 'question',
    tags: 'security',
    body: 'Is the password hashed before it is stored?',
    ground: false,
  });

  const files = await exportDownloads(page);
  // Offered as ".quarn_review_review.json"; Chromium saves hidden names without their leading dot.
  expect([...files.keys()].sort()).toEqual(['quarn_review_review.json', 'review.md']);
  expect(normaliseTimes(files.get('review.md')!)).toBe(
    await readFile(join(GOLDENS, 'demo.review.md'), 'utf8'),
  );
  expect(normaliseTimes(files.get('quarn_review_review.json')!)).toBe(
    await readFile(join(GOLDENS, 'demo.review.json'), 'utf8'),
  );
  assertValidReviewJson(files.get('quarn_review_review.json')!);
});

test('real folders of every stack open through directory handles; a review reaches both services directly', async ({
  page,
}) => {
  await openApp(page);
  const origin = new URL(process.env.QUARN_UI_URL!).origin;
  for (const { name } of STACK_FIXTURES) await storeFixture(page, name);
  // Python last: the review below continues in it.
  for (const { name, stackLabel, percent } of [...STACK_FIXTURES].reverse()) {
    await pickFolder(page, name);
    await expect(page.locator('#status')).toHaveText(
      `Detected ${stackLabel} (${percent}% confident).`,
    );
    await expect(page.locator('#stack-badge .badge')).toHaveText(`${stackLabel} · ${percent}%`);
  }

  await page.locator('#live-toggle').check();
  await page.locator('.chip', { hasText: 'routes' }).click();
  await page.locator('#tree .tree-row[title="src/routes/orders.py"]').click();
  await expect(page.locator('#status')).toHaveText('src/routes/orders.py — 20 lines');
  rag.requests.length = 0;
  await comment(page, 9, 11, {
    severity: 'must-fix',
    tags: 'orm',
    body: 'Paginate this list.',
    ground: true,
  });
  await expect(page.locator('#status')).toHaveText('Attached 3 grounded snippet(s).');
  expect(rag.requests.map((r) => [r.path, r.headers.origin])).toEqual([['/v1/search', origin]]);
  const live = (await page.evaluate(() => window.__liveLog ?? [])).map(assertValidLiveLine);
  expect(live.map((e) => [e.type, e.project, e.file, e.range])).toEqual([
    ['comment', 'python-shop', 'src/routes/orders.py', { start: 9, end: 11 }],
  ]);

  mcp.messages.length = 0;
  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(page.locator('#status')).toHaveText(/^MCP connected: /);
  await page.getByRole('button', { name: 'Audit' }).click();
  await expect(page.locator('#status')).toHaveText(
    'Audit snapshot captured into the review bundle.',
  );
  expect(new Set(mcp.messages.map((m) => m.origin))).toEqual(new Set([origin]));

  const files = await exportDownloads(page);
  const json = assertValidReviewJson(files.get('quarn_review_review.json')!) as {
    project: unknown;
    comments: { file: string; ragContext: unknown[] }[];
    audit: { routes: unknown[] };
  };
  expect(json.project).toMatchObject({ label: 'python-shop', stack: 'python' });
  expect(
    json.comments.map((c: { file: string; ragContext: unknown[] }) => [
      c.file,
      c.ragContext.length,
    ]),
  ).toEqual([['src/routes/orders.py', 3]]);
  expect(json.audit.routes).toHaveLength(8);
  expect(files.get('review.md')).toContain('# Quarn code review — python-shop');
});

test('leaving the page asks first only while comments are unexported', async ({ page }) => {
  await openApp(page);
  const dialogs: string[] = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.type());
    void dialog.dismiss();
  });
  const initial = 'Open a Quarn project folder to begin.';

  await page.getByRole('button', { name: 'Demo' }).click();
  await page.reload();
  await expect(page.locator('#status')).toHaveText(initial);
  expect(dialogs).toEqual([]);

  await page.getByRole('button', { name: 'Demo' }).click();
  await page.locator('.chip', { hasText: 'routes' }).click();
  await page.locator('#tree .tree-row[title="src/routes/users.py"]').click();
  await comment(page, 6, 6, {
    severity: 'should',
    tags: '',
    body: 'Bound this query.',
    ground: false,
  });
  // Staying keeps the page and its review.
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => dialogs).toEqual(['beforeunload']);
  expect(page.isClosed()).toBe(false);
  await expect(page.locator('#comment-list .comment')).toHaveCount(1);

  await exportDownloads(page);
  await page.reload();
  await expect(page.locator('#status')).toHaveText(initial);
  expect(dialogs).toEqual(['beforeunload']);
});
