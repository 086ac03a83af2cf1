// The shell, file tree and code view in Chromium, on the demo project and on real folders
// written into the origin-private file system and handed to the app through the folder picker.
import { type Page } from '@playwright/test';
import { FOLDER_ICON, fileIcon } from '../../../ui/views/file-tree-model';
import {
  codeRow as row,
  expect,
  type FileContent,
  openApp,
  openDemo,
  openFile,
  openFolder,
  pwned,
  test,
  treeRow,
} from './harness';

interface RowSummary {
  cls: string;
  twist: string;
  ic: string;
  nm: string;
  dir: string | null;
  pad: string;
  title: string;
}

function treeRows(page: Page): Promise<RowSummary[]> {
  return page.locator('#tree .tree-row').evaluateAll((rows) =>
    rows.map((row) => ({
      cls: row.className,
      twist: row.querySelector('.twist')!.textContent!,
      ic: row.querySelector('.ic')!.textContent!,
      nm: row.querySelector('.nm')!.textContent!,
      dir: row.querySelector('.dir')?.textContent ?? null,
      pad: (row as HTMLElement).style.paddingLeft,
      title: (row as HTMLElement).title,
    })),
  );
}

/** Goes to line `n` through the code header's "Go to line" entry. */
async function goToLine(page: Page, n: number): Promise<void> {
  await page.locator('#center .goto-line').fill(String(n));
  await page.locator('#center .goto-line').press('Enter');
  await expect(row(page, n)).toBeVisible();
}
/** The height of the code view's rows' layer: every row, drawn or not. */
const layerHeight = (page: Page) =>
  page.locator('#center .code-lines').evaluate((layer) => (layer as HTMLElement).style.height);

test('the first screen shows the frame, the controls in order and the empty panes', async ({
  page,
}) => {
  const errors = await openApp(page, { mcp: null });
  // The controls in reading order, by what a reviewer sees and can do with them.
  const controls = await page.locator('.topbar .controls > *').evaluateAll((els) =>
    els
      .filter((el) => el.textContent !== '' || el.matches('input'))
      .map((el) => ({
        tag: el.tagName.toLowerCase(),
        text: el.textContent,
        title: (el as HTMLElement).title,
      })),
  );
  expect(controls).toEqual([
    { tag: 'button', text: 'Open folder…', title: '' },
    { tag: 'div', text: '☰ Menu', title: '' },
    { tag: 'button', text: 'Demo', title: 'Load a demo project' },
    {
      tag: 'label',
      text: '◉ Live handoff',
      title: 'Stream each comment to .quarn/review/live.jsonl as you write it',
    },
    { tag: 'input', text: '', title: 'MCP server address' },
    { tag: 'button', text: 'Connect MCP', title: '' },
    { tag: 'button', text: 'Audit', title: '' },
    { tag: 'button', text: 'Export review', title: '' },
  ]);
  await expect(page.locator('.brand')).toHaveText('◈Quarn Code Viewerread-only reviewer');
  await expect(page.locator('#mcp-url')).toHaveValue('http://127.0.0.1:7145');
  await expect(page.locator('#live-toggle')).not.toBeChecked();
  await expect(page.locator('#tab-files')).toHaveClass('mode-tab active');
  await expect(page.locator('#tab-plans')).toHaveClass('mode-tab');
  await expect(page.locator('.filter')).toHaveAttribute('placeholder', 'Filter files…');
  await expect(page.locator('#tree')).toHaveText('No project open.');
  await expect(page.locator('#center .placeholder h2')).toHaveText("Review, don't edit.");
  await expect(page.locator('#center .placeholder p')).toHaveText(
    'Open a Quarn project (or click Demo), pick a file, then click any line to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on Live handoff so an agent can start fixing mid-review, then Export — review.md lands in the project root, machine files in .quarn/review/.',
  );
  expect(await page.locator('button:disabled, input:disabled').count()).toBe(0);

  // A filter typed before any project is open still shows only the empty note.
  await page.locator('.filter').fill('users');
  await expect(page.locator('#tree')).toHaveText('No project open.');
  expect(errors).toEqual([]);
});

test('the demo shows its badge, chips and tree; chips force-open their folders', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  const badge = page.locator('#stack-badge > span');
  await expect(badge).toHaveText('quarn-python · 90%');
  await expect(badge).toHaveClass('badge ok');
  await expect(badge).toHaveAttribute('title', 'layout marker matched, quarn dependency declared');

  const chips = await page
    .locator('#tree .layout-chips .chip')
    .evaluateAll((els) => els.map((el) => [el.textContent, (el as HTMLElement).title]));
  expect(chips).toEqual([
    ['routes', 'src/routes'],
    ['orm', 'src/orm'],
    ['templates', 'src/templates'],
    ['migrations', 'migrations'],
  ]);
  expect(await treeRows(page)).toEqual([
    {
      cls: 'tree-row dir layout',
      twist: '▸',
      ic: FOLDER_ICON,
      nm: 'migrations',
      dir: null,
      pad: '8px',
      title: 'migrations',
    },
    {
      cls: 'tree-row dir',
      twist: '▸',
      ic: FOLDER_ICON,
      nm: 'plan',
      dir: null,
      pad: '8px',
      title: 'plan',
    },
    {
      cls: 'tree-row dir',
      twist: '▸',
      ic: FOLDER_ICON,
      nm: 'src',
      dir: null,
      pad: '8px',
      title: 'src',
    },
    {
      cls: 'tree-row file',
      twist: '',
      ic: fileIcon('app.py'),
      nm: 'app.py',
      dir: null,
      pad: '22px',
      title: 'app.py',
    },
    {
      cls: 'tree-row file',
      twist: '',
      ic: fileIcon('CLAUDE.md'),
      nm: 'CLAUDE.md',
      dir: null,
      pad: '22px',
      title: 'CLAUDE.md',
    },
    {
      cls: 'tree-row file',
      twist: '',
      ic: fileIcon('pyproject.toml'),
      nm: 'pyproject.toml',
      dir: null,
      pad: '22px',
      title: 'pyproject.toml',
    },
  ]);

  const routesChip = page.locator('.chip', { hasText: 'routes' });
  for (let i = 0; i < 2; i++) {
    await routesChip.click();
    const rows = await treeRows(page);
    expect(rows.map((r) => [r.nm, r.twist, r.pad, r.cls])).toEqual([
      ['migrations', '▸', '8px', 'tree-row dir layout'],
      ['plan', '▸', '8px', 'tree-row dir'],
      ['src', '▾', '8px', 'tree-row dir'],
      ['orm', '▸', '22px', 'tree-row dir layout'],
      ['routes', '▾', '22px', 'tree-row dir layout'],
      ['auth.py', '', '50px', 'tree-row file'],
      ['users.py', '', '50px', 'tree-row file'],
      ['templates', '▸', '22px', 'tree-row dir layout'],
      ['app.py', '', '22px', 'tree-row file'],
      ['CLAUDE.md', '', '22px', 'tree-row file'],
      ['pyproject.toml', '', '22px', 'tree-row file'],
    ]);
  }
  // Folder rows toggle; opening a file marks its row active.
  await treeRow(page, 'routes').click();
  await expect(treeRow(page, 'users.py')).toHaveCount(0);
  await treeRow(page, 'routes').click();
  await treeRow(page, 'users.py').click();
  // The row clicked last also holds the tree's keyboard focus.
  await expect(treeRow(page, 'users.py')).toHaveClass('tree-row file active focused');
  await expect(page.locator('#tree .active')).toHaveCount(1);
});

test('the filter lists matching files with their folders', async ({ page }) => {
  await openApp(page);
  await openDemo(page);
  const filter = page.locator('.filter');

  await filter.fill('  ROUTES/U ');
  await expect(page.locator('#tree .layout-chips')).toHaveCount(0);
  await expect
    .poll(() => treeRows(page))
    .toEqual([
      {
        cls: 'tree-row file',
        twist: '',
        ic: fileIcon('users.py'),
        nm: 'users.py',
        dir: 'src/routes',
        pad: '50px',
        title: 'src/routes/users.py',
      },
    ]);

  // Folders never match themselves: "templates" only finds the file inside.
  await filter.fill('templates');
  await expect
    .poll(async () => (await treeRows(page)).map((r) => [r.nm, r.dir]))
    .toEqual([['index.twig', 'src/templates']]);

  // A top-level file has no folder cell; paths sort by code units (capitals first).
  await filter.fill('.');
  await expect
    .poll(async () => (await treeRows(page)).map((r) => [r.title, r.dir, r.pad]))
    .toEqual([
      ['CLAUDE.md', null, '22px'],
      ['app.py', null, '22px'],
      ['migrations/001_init.sql', 'migrations', '36px'],
      ['plan/v3-roadmap.md', 'plan', '36px'],
      ['pyproject.toml', null, '22px'],
      ['src/orm/user.py', 'src/orm', '50px'],
      ['src/routes/auth.py', 'src/routes', '50px'],
      ['src/routes/users.py', 'src/routes', '50px'],
      ['src/templates/index.twig', 'src/templates', '50px'],
    ]);

  await page.locator('#tree .tree-row[title="src/orm/user.py"]').click();
  await expect(page.locator('#center .code-header .path')).toHaveText('src/orm/user.py');
  await expect(page.locator('#tree .tree-row.active')).toHaveAttribute('title', 'src/orm/user.py');

  await filter.fill('nothing-like-this');
  await expect(page.locator('#tree')).toHaveText('No files match.');

  // Spaces only count as an empty filter: chips and the tree are back.
  await filter.fill('   ');
  await expect(page.locator('#tree .layout-chips .chip')).toHaveCount(4);
  await expect
    .poll(async () => (await treeRows(page)).map((r) => r.nm))
    .toEqual(['migrations', 'plan', 'src', 'app.py', 'CLAUDE.md', 'pyproject.toml']);
});

test('a filter matching more than 2000 files shows the first 2000 in path order', async ({
  page,
}) => {
  await openApp(page);
  const files: Record<string, FileContent> = {};
  for (let i = 0; i < 2100; i++) files[`many/f${String(i).padStart(4, '0')}.txt`] = '';
  await openFolder(page, files);
  await page.locator('.filter').fill('F');
  await expect(page.locator('#tree .tree-head')).toHaveText('first 2000 of 2100 shown');
  const rows = await treeRows(page);
  expect(rows[0]!.title).toBe('many/f0000.txt');
  expect(rows[0]!.dir).toBe('many');
  // The list is windowed: the last of the 2000 is drawn once the pane is scrolled to the end.
  await page.locator('#tree').evaluate((tree) => (tree.scrollTop = tree.scrollHeight));
  await expect(page.locator('#tree .tree-row').last()).toHaveAttribute('title', 'many/f1999.txt');
});

test('a click on a row far down the scrolled tree opens that row, the tree not focused before', async ({
  page,
}) => {
  await openApp(page);
  const files: Record<string, FileContent> = {};
  for (let i = 0; i < 120; i++) files[`f${String(i).padStart(3, '0')}.py`] = `n = ${i}\n`;
  await openFolder(page, files);
  await page.locator('#tree').evaluate((tree) => (tree.scrollTop = tree.scrollHeight));
  await expect(page.locator('#tree .tree-row').last()).toHaveAttribute('title', 'f119.py');
  await page.locator('#tree .tree-row[title="f115.py"]').click();
  await expect(page.locator('#center .code-header .path')).toHaveText('f115.py');
  await expect(page.locator('#tree .tree-row.active')).toHaveAttribute('title', 'f115.py');
});

test('opening files shows their lines, language and highlighting', async ({ page }) => {
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');

  const header = page.locator('#center .code-header');
  await expect(header.locator('.path')).toHaveText('src/routes/users.py');
  await expect(header.locator('.lang')).toHaveText('python');
  await expect(header.locator('.hint')).toHaveText(
    'Click a line to comment · Shift-click to extend',
  );
  await expect(page.locator('#center .cl')).toHaveCount(17);
  await expect(row(page, 7).locator('.ln')).toHaveText('7');
  await expect(row(page, 7).locator('.src')).toHaveText(
    '    users = User().select()   # unbounded: no limit, no pagination',
  );
  await expect(row(page, 7).locator('.src .tok-comment')).toHaveText(
    '# unbounded: no limit, no pagination',
  );
  await expect(row(page, 6).locator('.src .tok-keyword').first()).toHaveText('async');
  await expect(row(page, 3).locator('.src')).toHaveText('\u00a0');

  await treeRow(page, 'auth.py').click();
  await expect(page.locator('#center .cl')).toHaveCount(6);
  await expect(row(page, 1).locator('.src')).toHaveText('# src/routes/auth.py');
});

test('clicks select a line, Shift-clicks extend from the first anchor', async ({ page }) => {
  await openApp(page);
  await openFolder(page, { 'long.py': 3000 });
  await treeRow(page, 'long.py').click();
  await expect(row(page, 1)).toBeVisible();

  const selInfo = page.locator('#center .sel-info');
  const selected = () => page.locator('#center .cl.sel .ln').allTextContents();
  const composerFollows = () =>
    page
      .locator('#center .inline-composer')
      .evaluate((c) => c.previousElementSibling?.querySelector('.ln')?.textContent);

  await row(page, 10).click();
  await expect(selInfo).toHaveText('lines 10 selected');
  await expect(page.locator('#center .ic-head')).toHaveText('Comment on line 10');
  await row(page, 5).click({ modifiers: ['Shift'] });
  await expect(selInfo).toHaveText('lines 5–10 selected');
  await row(page, 20).click({ modifiers: ['Shift'] });
  await expect(selInfo).toHaveText('lines 5–20 selected');
  expect(await selected()).toEqual(Array.from({ length: 16 }, (_, i) => String(i + 5)));
  expect(await composerFollows()).toBe('20');
  await expect(page.locator('#center .ic-head')).toHaveText('Comment on lines 5–20');
  await expect(page.locator('#center .inline-composer')).toHaveCount(1);

  // A plain click selects one line again, even inside the range.
  await row(page, 12).click();
  await expect(selInfo).toHaveText('lines 12 selected');
  expect(await selected()).toEqual(['12']);
  expect(await composerFollows()).toBe('12');
});

test('the composer cancels, refuses a blank body and adds comments with markers', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');

  const composer = page.locator('#center .inline-composer');
  const body = composer.locator('.ic-body');
  await row(page, 7).click();
  await expect(composer).toHaveCount(1);
  await expect(body).toBeFocused();
  await expect(body).toHaveAttribute('placeholder', 'What should the agent fix or check here?');
  await expect(composer.locator('.ic-tags')).toHaveAttribute('placeholder', 'tags: security, orm');
  const severity = composer.getByRole('radiogroup', { name: 'Severity' });
  await expect(severity.getByRole('radio', { name: 'Should' })).toBeChecked();
  await expect(severity.getByRole('radio', { checked: true })).toHaveCount(1);
  expect(
    await severity
      .getByRole('radio')
      .evaluateAll((rs) =>
        rs.map((r) => [(r as HTMLInputElement).value, r.closest('label')!.textContent]),
      ),
  ).toEqual([
    ['must-fix', 'Must fix'],
    ['should', 'Should'],
    ['question', 'Question'],
    ['note', 'Note'],
  ]);
  await expect(composer.locator('.ground-inline')).toHaveText('ground with RAG');
  await expect(composer.locator('.ic-ground')).toBeChecked();

  // Clicks inside the composer do not reach the rows.
  await composer.locator('.ic-head').click();
  await expect(page.locator('#center .sel-info')).toHaveText('lines 7 selected');

  await composer.locator('.ic-cancel').click();
  await expect(composer).toHaveCount(0);
  await expect(page.locator('#center .hint')).toBeVisible();

  await row(page, 7).click();
  await body.fill('no');
  await body.press('Escape');
  await expect(composer).toHaveCount(0);
  await expect(page.locator('#center .has-comment')).toHaveCount(0);

  await row(page, 3).click();
  await row(page, 5).click({ modifiers: ['Shift'] });
  await body.fill('   \n  ');
  await composer.locator('.ic-add').click();
  await expect(composer).toHaveCount(1);
  await expect(body).toBeFocused();
  await expect(page.locator('#center .has-comment')).toHaveCount(0);

  await body.fill('Paginate this query');
  await body.press('Control+Enter');
  await expect(composer).toHaveCount(0);
  await expect(page.locator('#center .hint')).toBeVisible();
  expect(await page.locator('#center .cl.has-comment .ln').allTextContents()).toEqual([
    '3',
    '4',
    '5',
  ]);
  await expect(row(page, 3).locator('.cm')).toHaveText('●');
  await expect(row(page, 3).locator('.cm')).toHaveAttribute('title', '1 comment(s)');
  await expect(row(page, 6).locator('.cm')).toHaveText('');

  await row(page, 4).click();
  await row(page, 6).click({ modifiers: ['Shift'] });
  await body.fill('Validate input');
  await composer.locator('.ic-add').click();
  expect(await page.locator('#center .cl.has-comment .ln').allTextContents()).toEqual([
    '3',
    '4',
    '5',
    '6',
  ]);
  await expect(row(page, 4).locator('.cm')).toHaveAttribute('title', '2 comment(s)');
  await expect(row(page, 5).locator('.cm')).toHaveText('●');
  await expect(row(page, 6).locator('.cm')).toHaveAttribute('title', '1 comment(s)');
});

test('grounding sends the body and the quoted lines to the retrieval service, only when checked', async ({
  page,
  rag,
}) => {
  await openApp(page, { rag: rag.url });
  await openDemo(page);
  await openFile(page, 'src/orm/user.py');

  const composer = page.locator('#center .inline-composer');
  await row(page, 7).click();
  await row(page, 8).click({ modifiers: ['Shift'] });
  await composer.locator('.ic-tags').fill(' orm,, security , ');
  await composer.locator('.ic-body').fill('  Check the field types  ');
  await composer.locator('.ic-add').click();
  await expect(page.locator('#status')).toHaveText('Attached 3 grounded snippet(s).');
  const searches = rag.requests.filter((r) => r.path === '/v1/search');
  expect(searches).toHaveLength(1);
  expect(searches[0]!.json.query).toBe(
    'Check the field types\n    id = IntegerField(primary_key=True, auto_increment=True)\n    name = StringField(max_length=255)',
  );

  await row(page, 9).click();
  await composer.locator('.ic-ground').uncheck();
  await composer.locator('.ic-body').fill('Add a unique constraint');
  await composer.locator('.ic-add').click();
  await expect(row(page, 9)).toHaveClass(/has-comment/);
  expect(rag.requests.filter((r) => r.path === '/v1/search')).toHaveLength(1);
});

test('3000 lines are highlighted, 3001 are not, 6001 are cut at 6000 with a banner', async ({
  page,
}) => {
  await openApp(page);
  await openFolder(page, { 'a3000.py': 3000, 'b3001.py': 3001, 'c6001.py': 6001 });

  await treeRow(page, 'a3000.py').click();
  await expect(layerHeight(page)).resolves.toBe(`${3000 * 20}px`);
  await expect(row(page, 2).locator('.src')).toHaveText('\u00a0');
  await goToLine(page, 3000);
  await expect(row(page, 3000).locator('.src .tok-fn')).toHaveText('f3000');
  await expect(page.locator('#center .code-banner')).toHaveCount(0);

  await treeRow(page, 'b3001.py').click();
  await expect(page.locator('#center .code-banner')).toHaveText(
    'Large file: 3,001 lines. Not highlighted: files over 3,000 lines are shown as plain text, so that they open at once.',
  );
  await expect(layerHeight(page)).resolves.toBe(`${3001 * 20}px`);
  await expect(page.locator('#center .src span')).toHaveCount(0);
  await expect(row(page, 1).locator('.src')).toHaveText('def f1(x):  # line 1');
  await expect(row(page, 2).locator('.src')).toHaveText(' ');

  await treeRow(page, 'c6001.py').click();
  await expect(page.locator('#center .code-banner')).toHaveText(
    'Large file: showing first 6,000 of 6,001 lines. You can still comment on shown lines. Not highlighted: files over 3,000 lines are shown as plain text, so that they open at once.',
  );
  await expect(layerHeight(page)).resolves.toBe(`${6000 * 20}px`);
  await goToLine(page, 6000);
  await expect(row(page, 6000).locator('.src')).toHaveText('def f6000(x):  # line 6000');
  await expect(row(page, 6001)).toHaveCount(0);
  await row(page, 6000).click();
  await expect(page.locator('#center .ic-head')).toHaveText('Comment on line 6000');
});

test('markup in file names and text shows as text and runs nothing', async ({ page }) => {
  const errors = await openApp(page);
  const name = '<img src=x onerror=window.__pwned=1>.py';
  const text = [
    '<img src=x onerror="window.__pwned=2">',
    '<script>window.__pwned=3</script> & "q"',
  ].join('\n');
  await openFolder(page, { [name]: text, [`<b>dir</b>/${name}`]: text });
  await page.locator('.filter').fill('img');
  await expect
    .poll(async () => (await treeRows(page)).map((r) => [r.nm, r.dir, r.title]))
    .toEqual([
      [name, '<b>dir</b>', `<b>dir</b>/${name}`],
      [name, null, name],
    ]);
  await page.locator(`#tree .tree-row`).first().click();
  await expect(page.locator('#center .code-header .path')).toHaveText(`<b>dir</b>/${name}`);
  await expect(row(page, 1).locator('.src')).toHaveText('<img src=x onerror="window.__pwned=2">');
  await expect(row(page, 2).locator('.src')).toHaveText('<script>window.__pwned=3</script> & "q"');
  // Markup inserted as HTML would be elements by now: the rows above are drawn.
  expect(await page.locator('img, script:not([src]), b').count()).toBe(0);
  expect(await pwned(page)).toBeUndefined();
  expect(errors).toEqual([]);
});

test('a 6000-line file: go to line 5990, comment on it, and scroll a long line sideways', async ({
  page,
}) => {
  await openApp(page);
  const lines = Array.from({ length: 6000 }, (_, i) => `line_${i + 1} = ${i + 1}`);
  lines[99] = `long = "${'x'.repeat(600)}"  # end of the long line`;
  await openFolder(page, { 'six.py': lines.join('\n') });
  await treeRow(page, 'six.py').click();
  await expect(row(page, 1)).toBeVisible();
  expect(await page.locator('#center .cl').count()).toBeLessThan(200);

  await goToLine(page, 5990);
  await expect(row(page, 5990)).toHaveClass('cl target cursor');
  await expect(row(page, 1)).toHaveCount(0);
  await row(page, 5990).locator('.src').click();
  await expect(page.locator('#center .sel-info')).toHaveText('lines 5990 selected');
  const composer = page.locator('#center .inline-composer');
  await expect(composer.locator('.ic-head')).toHaveText('Comment on line 5990');
  await composer.locator('.ic-ground').uncheck();
  await composer.locator('.ic-body').fill('Near the end of a long file');
  await composer.locator('.ic-add').click();
  await expect(composer).toHaveCount(0);
  await expect(row(page, 5990)).toHaveClass('cl has-comment target cursor');
  await expect(row(page, 5990).locator('.cm')).toHaveText('●');
  const inline = page.locator('#center .inline-comment');
  await expect(inline).toHaveText('ShouldNear the end of a long file');
  // The inline comment sits directly below its line, and the next line below it.
  const [line, card, next] = await Promise.all(
    [row(page, 5990), inline, row(page, 5991)].map((l) => l.boundingBox()),
  );
  expect(Math.abs(card!.y - (line!.y + line!.height))).toBeLessThan(1);
  expect(Math.abs(next!.y - (card!.y + card!.height))).toBeLessThan(1);

  // The long line is not clipped: the code scrolls sideways to its end.
  await goToLine(page, 100);
  const code = page.locator('#center .code');
  const rightEdge = async () => {
    const source = (await row(page, 100).locator('.src').boundingBox())!;
    return source.x + source.width;
  };
  const box = (await code.boundingBox())!;
  await code.evaluate((scroller) => (scroller.scrollLeft = 0));
  expect(await rightEdge()).toBeGreaterThan(box.x + box.width + 3000);
  const scrolled = await code.evaluate((scroller) => {
    scroller.scrollLeft = scroller.scrollWidth;
    return scroller.scrollLeft;
  });
  expect(scrolled).toBeGreaterThan(3000);
  await expect.poll(rightEdge).toBeLessThanOrEqual(box.x + box.width);
});

test('an 8000-entry project notes the scan cap, and the filter says where it cuts', async ({
  page,
}) => {
  await openApp(page);
  // 8000 entries: 40 folders of 199 empty files.
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    await Promise.all(
      Array.from({ length: 40 }, async (_, d) => {
        const dir = await root.getDirectoryHandle(`pkg_${String(d).padStart(2, '0')}`, {
          create: true,
        });
        for (let f = 0; f < 199; f++) await dir.getFileHandle(`mod_${f}.py`, { create: true });
      }),
    );
  });
  await page.getByRole('button', { name: 'Open folder…' }).click();
  await expect(page.locator('#tree .tree-foot')).toHaveText(
    'The project is larger than this: only the first 8000 entries are listed.',
  );
  await page.locator('.filter').fill('mod_1');
  await expect(page.locator('#tree .tree-head')).toHaveText(/^first 2000 of \d+ shown$/);
  const total = Number(
    /of (\d+)/.exec((await page.locator('#tree .tree-head').textContent())!)![1],
  );
  // mod_1, mod_10–19 and mod_100–198 in each of the 40 folders.
  expect(total).toBe(40 * 110);
  expect(await page.locator('#tree .tree-row').count()).toBeLessThan(200);
  await page.locator('.filter').fill('pkg_07/mod_19');
  await expect(page.locator('#tree .tree-head')).toHaveText('');
  await expect(page.locator('#tree .tree-row')).toHaveCount(10); // mod_19, mod_190–198
});
