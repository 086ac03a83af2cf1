// The review side panel in Chromium on the demo project: the comment list against the composer and
// the code view, grounding against the retrieval stand-in, and the live-audit card and index search
// against the MCP SDK stand-in.
import { type Page } from '@playwright/test';
import { startSilentServer } from '../../servers/mcp-peers.mjs';
import {
  CLOSED_URL,
  type NewComment,
  addComment,
  codeRow,
  expect,
  openApp,
  openDemo,
  openFile,
  pwned,
  test,
} from './harness';

const HOSTILE =
  '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><b>loud</b>';

test.beforeEach(({ mcp }) => {
  mcp.settings.migrations = { applied: ['0001'], pending: ['a', 'b'] };
});

async function openDemoApp(page: Page, services: { mcp?: string; rag?: string } = {}) {
  const errors = await openApp(page, services);
  await openDemo(page);
  return errors;
}

const side = (page: Page) => page.locator('#side');
const rows = (page: Page) => page.locator('#comment-list > .comment');
const comment = (page: Page, c: NewComment) => addComment(page, c);

function summary(page: Page) {
  return rows(page).evaluateAll((els) =>
    els.map((row) => ({
      cls: row.className,
      file: row.querySelector('.c-file')!.textContent,
      title: (row.querySelector('.c-file') as HTMLElement).title,
      where: row.querySelector('.c-where')!.textContent,
      body: (row.querySelector('.c-body') as HTMLElement).innerText,
      tags: [...row.querySelectorAll('.tag-chip')].map((t) => t.textContent),
      ground: row.querySelector('.c-ground summary, .link-btn')!.textContent,
    })),
  );
}

test('the first panel: live off, no comments, disconnected; the live strip follows the switch', async ({
  page,
}) => {
  await openDemoApp(page);
  await expect(side(page).locator('.live-strip')).toHaveText(
    'Live handoff off — comments ship only on Export.',
  );
  await expect(side(page).locator('.card-title').first()).toHaveText('Review comments 0');
  await expect(page.locator('#comment-list')).toHaveText('No comments yet.');
  await expect(side(page).locator('.status-dot')).toHaveText('disconnected');
  await expect(side(page).locator('.status-dot')).toHaveClass('status-dot muted');
  await expect(side(page).locator('.card').nth(1)).toContainText(
    'Connect + Audit to snapshot routes, ORM and migrations from /__dev/mcp.',
  );

  await page.locator('#live-toggle').check();
  await expect(side(page).locator('.live-strip')).toHaveClass('live-strip on');
  await expect(side(page).locator('.live-strip')).toHaveText(
    'Live handoff on — comments stream to .quarn/review/live.jsonl',
  );
});

test('comments across files are listed in export order; "↳" reopens the range, "✕" removes', async ({
  page,
}) => {
  const errors = await openDemoApp(page);
  await openFile(page, 'src/routes/users.py');
  await comment(page, { from: 12, body: 'Single line\nsecond line', severity: 'should' });
  await comment(page, {
    from: 12,
    to: 15,
    body: 'Validate input',
    severity: 'must-fix',
    tags: 'security, orm',
  });
  await openFile(page, 'src/orm/user.py');
  await comment(page, { from: 9, body: HOSTILE, severity: 'question', tags: HOSTILE });

  await expect(side(page).locator('.count')).toHaveText('3');
  expect(await summary(page)).toEqual([
    {
      cls: 'comment sev-question',
      file: '…/orm/user.py',
      title: 'src/orm/user.py',
      where: 'L9',
      body: HOSTILE,
      tags: [HOSTILE],
      ground: 'ground with RAG',
    },
    {
      cls: 'comment sev-must-fix',
      file: '…/routes/users.py',
      title: 'src/routes/users.py',
      where: 'L12–15',
      body: 'Validate input',
      tags: ['security', 'orm'],
      ground: 'ground with RAG',
    },
    {
      cls: 'comment sev-should',
      file: '…/routes/users.py',
      title: 'src/routes/users.py',
      where: 'L12',
      body: 'Single line\nsecond line',
      tags: [],
      ground: 'ground with RAG',
    },
  ]);
  expect(await pwned(page)).toBeUndefined();
  await expect(side(page).locator('img, script, .c-body b')).toHaveCount(0);

  // From another file, "↳" opens users.py with lines 12 to 15 selected and the comment in the
  // composer under 15.
  await rows(page).nth(1).getByTitle('Edit in the file').click();
  await expect(page.locator('#center .code-header .path')).toHaveText('src/routes/users.py');
  await expect(page.locator('#center .sel-info')).toHaveText('lines 12–15 selected');
  expect(await page.locator('#center .cl.sel .ln').allTextContents()).toEqual([
    '12',
    '13',
    '14',
    '15',
  ]);
  await expect(page.locator('#center .ic-head')).toHaveText('Edit comment on lines 12–15');
  expect(
    await page
      .locator('#center .inline-composer')
      .evaluate((c) => c.previousElementSibling?.querySelector('.ln')?.textContent),
  ).toBe('15');

  await rows(page).nth(0).getByTitle('Remove').click();
  await expect(side(page).locator('.count')).toHaveText('2');
  expect((await summary(page)).map((r) => r.where)).toEqual(['L12–15', 'L12']);
  expect(errors).toEqual([]);
});

test('"ground with RAG" attaches the retrieval stand-in\'s snippets; hostile snippets stay inert', async ({
  page,
  rag,
}) => {
  await openDemoApp(page, { rag: rag.url });
  await openFile(page, 'src/orm/user.py');
  await comment(page, { from: 7, to: 8, body: 'Check the fields' });
  await expect(rows(page).locator('.link-btn')).toHaveText('ground with RAG');
  expect(rag.requests).toHaveLength(0);

  rag.setReply('/v1/search', () => ({
    body: {
      results: [
        { text: HOSTILE, source: HOSTILE, score: 0.5 },
        { text: '<b>x</b>', source: 'a.md', score: 0.4 },
      ],
    },
  }));
  await rows(page).locator('.link-btn').click();
  const ground = rows(page).locator('.c-ground');
  await expect(ground.locator('summary')).toHaveText('✓ 2 grounded snippet(s)');
  // The snippets open under the count, each with its source, score and text, as text.
  await ground.locator('summary').click();
  await expect(ground.locator('.ground-source')).toHaveText([HOSTILE, 'a.md']);
  await expect(ground.locator('.hit-score')).toHaveText(['0.5', '0.4']);
  await expect(ground.locator('.ground-text')).toHaveText([HOSTILE, '<b>x</b>']);
  await expect(rows(page).locator('.link-btn')).toHaveCount(0);
  const searches = rag.requests.filter((r) => r.path === '/v1/search');
  expect(searches.map((r) => r.json.query)).toEqual([
    'Check the fields\n    id = IntegerField(primary_key=True, auto_increment=True)\n    name = StringField(max_length=255)',
  ]);

  // A grounding that found nothing keeps the link.
  rag.setReply('/v1/search', () => ({ body: { results: [] } }));
  await comment(page, { from: 9, body: 'Unique?' });
  await rows(page).nth(1).locator('.link-btn').click();
  await expect(page.locator('#status')).toHaveText('Attached 0 grounded snippet(s).');
  await expect(rows(page).nth(1).locator('.link-btn')).toHaveText('ground with RAG');
  expect(await pwned(page)).toBeUndefined();
  await expect(page.locator('#comment-list img, #comment-list b')).toHaveCount(0);
});

test("the live-audit card shows the stand-in's status and facts", async ({ page, mcp }) => {
  await openDemoApp(page, { mcp: mcp.url });
  const facts = side(page).locator('.audit-facts');
  const chip = side(page).locator('.status-dot');

  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(chip).toHaveText('connected');
  await expect(chip).toHaveClass('status-dot ok');

  for (const [migrations, fact] of [
    [{ applied: ['0001'], pending: ['a', 'b', 'c'] }, '3 pending'],
    [{ applied: ['0001'], pending: [] }, '0 pending'],
    [null, '—'],
  ] as const) {
    mcp.settings.migrations = migrations;
    await page.getByRole('button', { name: 'Audit' }).click();
    await expect(facts).toHaveText(`Routes: 8ORM models: 1Migrations: ${fact}`);
  }
  expect(await facts.locator('b').allTextContents()).toEqual(['8', '1', '—']);

  await page.locator('#mcp-url').fill(CLOSED_URL);
  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(chip).toHaveText('error');
  await expect(chip).toHaveClass('status-dot bad');
  await expect(facts).toHaveText('Routes: 8ORM models: 1Migrations: —');
});

test('index search: "Searching…", 12 of the stand-in\'s hits, "./" dropped when opening, cleared by the live switch', async ({
  page,
  mcp,
}) => {
  const errors = await openDemoApp(page, { mcp: mcp.url });
  const q = page.locator('#mcp-q');
  const results = page.locator('#mcp-results');
  await expect(q).toHaveAttribute('placeholder', 'index_search the codebase…');
  await expect(q).toHaveAttribute('spellcheck', 'false');

  await q.fill('users');
  await q.press('Enter');
  await expect(results).toHaveText(
    "Not connected: connect to the project's development server first.",
  );

  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(side(page).locator('.status-dot')).toHaveText('connected');
  await q.fill('  orders ');
  await side(page).getByRole('button', { name: 'Search' }).click();
  await expect(results.locator('.hit')).toHaveCount(12);
  const shown = await results
    .locator('.hit')
    .evaluateAll((hits) =>
      hits.map((h) => [
        h.querySelector('.hit-path')!.textContent,
        (h.querySelector('.hit-path') as HTMLElement).title,
        h.querySelector('.hit-score')?.textContent,
      ]),
    );
  expect(shown[0]).toEqual(['catalog/views.py', 'catalog/views.py', '0.95']);
  expect(shown[7]).toEqual(['…/settings/dev.py', './shop_api/settings/dev.py', '0.81']);
  expect(shown[11]).toEqual(['orders/models.py', 'orders/models.py', '0.73']);

  await results.locator('.hit').nth(7).click();
  await expect(page.locator('#center .code-header .path')).toHaveText('shop_api/settings/dev.py');
  await expect(results.locator('.hit')).toHaveCount(12);

  await page.locator('#live-toggle').check();
  await expect(results).toBeEmpty();
  await expect(q).toHaveValue('');
  expect(errors).toEqual([]);
});

test('index search shows scores to two places and hostile hit paths as text', async ({
  page,
  mcp,
}) => {
  await openDemoApp(page, { mcp: mcp.url });
  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(side(page).locator('.status-dot')).toHaveText('connected');

  // The development server's index answers with these hits.
  await page.route('**/__dev/mcp', async (route) => {
    const message = route.request().postDataJSON() as { id?: number; params?: { name?: string } };
    if (message.params?.name !== 'index_search') return route.continue();
    const hits = [
      { path: './src/app.py', score: 0.876 },
      { file: HOSTILE, score: 0.5 },
      { source: 'docs/x.md' },
      { line: 3 },
    ];
    await route.fulfill({
      contentType: 'application/json',
      headers: { 'access-control-allow-origin': '*' },
      body: JSON.stringify({
        jsonrpc: '2.0',
        id: message.id,
        result: { content: [{ type: 'text', text: JSON.stringify(hits) }] },
      }),
    });
  });
  await page.locator('#mcp-q').fill('app');
  await page.locator('#mcp-q').press('Enter');
  const hits = page.locator('#mcp-results .hit');
  await expect(hits).toHaveCount(4);
  expect(
    await hits.evaluateAll((els) =>
      els.map((h) => [
        h.querySelector('.hit-path')!.textContent,
        h.querySelector('.hit-score')?.textContent ?? null,
      ]),
    ),
  ).toEqual([
    ['…/src/app.py', '0.88'],
    [HOSTILE.split('/').slice(-2).join('/').replace(/^/, '…/'), '0.5'],
    ['docs/x.md', null],
    ['', null],
  ]);
  await expect(page.locator('#mcp-results img, #mcp-results script, #mcp-results b')).toHaveCount(
    0,
  );

  await hits.nth(3).dispatchEvent('click');
  await expect(page.locator('#center .placeholder')).toHaveCount(1);
  await hits.nth(0).click();
  await expect(page.locator('#center .code-header .path')).toHaveText('src/app.py');
  expect(await pwned(page)).toBeUndefined();
});

test('a connect to a server that never answers is cancelled from the status bar', async ({
  page,
}) => {
  const silent = await startSilentServer();
  try {
    await openDemoApp(page, { mcp: silent.endpoint });
    await page.getByRole('button', { name: 'Connect MCP' }).click();
    await expect(side(page).locator('.status-dot')).toHaveText('connecting');
    await page.locator('#cancel-actions').getByRole('button', { name: 'Cancel connect' }).click();
    await expect(page.locator('#status')).toHaveText('MCP connect cancelled.');
    await expect(side(page).locator('.status-dot')).toHaveText('disconnected');
    await expect(page.locator('#cancel-actions button')).toHaveCount(0);
  } finally {
    await silent.close();
  }
});
