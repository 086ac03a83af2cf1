// Project search in browser mode: a real folder in the origin-private file system, searched by
// the Web Worker over its directory handles, results opened at their line.
import { expect, openApp, openFolder, test } from './harness';

const HOSTILE = 'needle <img src=x onerror="window.__owned=1"><script>window.__owned=2</script>';

const filler = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');

test('searches the folder, shows hostile text as text and opens a result at its line', async ({
  page,
}) => {
  const errors = await openApp(page);
  await openFolder(page, {
    'src/app.py': `${filler(150)}\nneedle = find()\n${filler(50)}\n`,
    'web/page.html': `${HOSTILE}\n`,
    'node_modules/pkg/index.js': 'needle\n',
    '.git/config': 'needle\n',
    'data.bin': 'needle\u0000\u0001',
    'README.md': 'No Needle here? NEEDLE.\n',
  });

  await page.keyboard.press('Control+Shift+F');
  const query = page.locator('.search-input');
  await expect(query).toBeFocused();
  await query.fill('needle');

  await expect(page.locator('.search-summary')).toHaveText('3 results in 3 files');
  const files = page.locator('.search-file .search-file-name');
  await expect(files).toHaveCount(3);
  await expect(
    page.locator('.search-file', { hasText: 'app.py' }).locator('.search-count'),
  ).toHaveText('1');
  const hostile = page.locator('.search-group', { hasText: 'page.html' }).locator('.search-text');
  await expect(hostile).toHaveText(HOSTILE);
  await expect(hostile.locator('mark')).toHaveText(['needle']);
  await expect(page.locator('.search-results img, .search-results script')).toHaveCount(0);

  // Smart case: a capital makes case matter; the toggle forces it for lower case too.
  await query.fill('Needle');
  await expect(page.locator('.search-summary')).toHaveText('1 result in 1 file');
  await query.fill('needle');
  await page.locator('.toggle-caseSensitive').click();
  await expect(page.locator('.toggle-caseSensitive')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.locator('.search-summary')).toHaveText('2 results in 2 files');

  await page.locator('.search-hit', { hasText: 'needle = find()' }).click();
  await expect(page.locator('.code-header .path')).toHaveText('src/app.py');
  const selected = page.locator('.cl.sel');
  await expect(selected).toHaveCount(1);
  await expect(selected.locator('.ln')).toHaveText('151');
  await expect(selected).toBeInViewport();

  // The keyboard: down to a result, Enter opens it.
  await query.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await expect(page.locator('.search-hit.active')).toHaveCount(1);
  const target = await page.locator('.search-hit.active').getAttribute('title');
  await page.keyboard.press('Enter');
  const [path, line] = target!.split(':');
  await expect(page.locator('.code-header .path')).toHaveText(path!);
  await expect(page.locator('.cl.sel .ln')).toHaveText(line!);

  // An invalid regular expression is reported, not thrown.
  await page.locator('.toggle-regex').click();
  await query.fill('(open');
  await expect(page.locator('.search-error')).toContainText('Invalid regular expression');
  await expect(page.locator('#status')).toContainText('Search failed:');

  expect(await page.evaluate(() => (window as { __owned?: unknown }).__owned)).toBeUndefined();
  expect(errors).toEqual([]);
});

test('honours the .gitignore files and the include and exclude fields', async ({ page }) => {
  const errors = await openApp(page);
  await openFolder(page, {
    '.gitignore': 'generated/\n*.log\n!keep.log\n',
    'generated/out.py': 'needle\n',
    'debug.log': 'needle\n',
    'keep.log': 'needle\n',
    'src/.gitignore': '/local.py\n',
    'src/local.py': 'needle\n',
    'src/app.py': 'needle\n',
    'src/deep/local.py': 'needle\n',
    'tests/test_app.py': 'needle\n',
    'docs/a-b.md': 'needle\n',
  });
  await page.keyboard.press('Control+Shift+F');
  await page.locator('.search-input').fill('needle');
  const paths = page.locator('.search-file');
  const shown = async () =>
    (await paths.evaluateAll((rows) => rows.map((r) => r.getAttribute('title')))).sort();
  await expect(page.locator('.search-summary')).toHaveText('5 results in 5 files');
  expect(await shown()).toEqual([
    'docs/a-b.md',
    'keep.log',
    'src/app.py',
    'src/deep/local.py',
    'tests/test_app.py',
  ]);

  await page.getByRole('textbox', { name: 'Files to include' }).fill('*.py, docs/**');
  await page.getByRole('textbox', { name: 'Files to exclude' }).fill('tests,a-b.md');
  await expect(page.locator('.search-summary')).toHaveText('2 results in 2 files');
  expect(await shown()).toEqual(['src/app.py', 'src/deep/local.py']);
  expect(errors).toEqual([]);
});
