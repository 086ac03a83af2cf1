// Whole reviews in an ordinary browser (Chromium on the served UI files): the demo to its two
// downloads, and real project folders opened through directory handles, with the development
// server and the retrieval service reached by the page's own cross-origin fetch.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { FIXTURES_DIR, STACK_FIXTURES, fixtureTexts } from '../../fixtures/projects.mjs';
import { assertValidLiveLine, assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import {
  addComment,
  appUrl,
  expect,
  exportDownloads,
  INITIAL_STATUS,
  normaliseTimes,
  openApp,
  openDemo,
  openFile,
  pickFolder,
  test,
  writeFiles,
} from './harness';

const GOLDENS = join(FIXTURES_DIR, 'goldens');

test('the demo review ends in two downloads with the bundle bytes', async ({ page }) => {
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await addComment(page, {
    from: 6,
    to: 8,
    severity: 'must-fix',
    tags: 'orm, perf',
    body: 'Paginate: this loads every user.',
  });
  await openFile(page, 'src/orm/user.py');
  await addComment(page, {
    from: 10,
    severity: 'question',
    tags: 'security',
    body: 'Is the password hashed before it is stored?',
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
  mcp,
  rag,
}) => {
  await openApp(page, { mcp: mcp.url, rag: rag.url });
  const origin = new URL(appUrl()).origin;
  for (const { name } of STACK_FIXTURES) await writeFiles(page, fixtureTexts(name), name);
  // Python last: the review below continues in it.
  for (const { name, stackLabel, percent } of [...STACK_FIXTURES].reverse()) {
    await pickFolder(page, name);
    await expect(page.locator('#status')).toHaveText(
      `Detected ${stackLabel} (${percent}% confident).`,
    );
    await expect(page.locator('#stack-badge .badge')).toHaveText(`${stackLabel} · ${percent}%`);
  }

  await page.locator('#live-toggle').check();
  await openFile(page, 'src/routes/orders.py');
  await expect(page.locator('#status')).toHaveText('src/routes/orders.py — 20 lines');
  await addComment(page, {
    from: 9,
    to: 11,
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
  await openDemo(page);
  await page.reload();
  await expect(page.locator('#status')).toHaveText(INITIAL_STATUS);
  expect(dialogs).toEqual([]);

  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await addComment(page, { from: 6, severity: 'should', body: 'Bound this query.' });
  // Staying keeps the page and its review.
  await page.close({ runBeforeUnload: true });
  await expect.poll(() => dialogs).toEqual(['beforeunload']);
  expect(page.isClosed()).toBe(false);
  await expect(page.locator('#comment-list .comment')).toHaveCount(1);

  await exportDownloads(page);
  await page.reload();
  await expect(page.locator('#status')).toHaveText(INITIAL_STATUS);
  expect(dialogs).toEqual(['beforeunload']);
});
