// The project is live: what another process writes into the folder shows in the viewer. Here the
// other process is the test writing through the origin-private folder's handles, which the page
// only learns of through its change watch.
import { assertValidLiveLine, assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import {
  addComment,
  codeRow,
  expect,
  exportDownloads,
  openApp,
  openFile,
  openFolder,
  test,
  treeRow,
  writeFiles,
} from './harness';

const APP = [
  'import os',
  '',
  'def main():',
  '    return os.getcwd()',
  '',
  'def helper():',
  '    pass',
];

for (const source of ['FileSystemObserver', 'the two-second walk'] as const) {
  test(`an edited file reloads, its comments move or go outdated, and a created file appears in the tree (${source})`, async ({
    page,
  }) => {
    if (source === 'the two-second walk')
      await page.addInitScript(
        () => delete (globalThis as { FileSystemObserver?: unknown }).FileSystemObserver,
      );
    const errors = await openApp(page);
    await openFolder(page, { 'app.py': APP.join('\n'), 'lib/util.py': 'x = 1\n' });
    await page.locator('#live-toggle').check();
    await openFile(page, 'app.py');
    await addComment(page, { from: 3, to: 4, body: 'Say which folder' });
    await addComment(page, { from: 7, severity: 'note', body: 'Needed?' });
    await codeRow(page, 2).click();
    await expect(page.locator('#center .inline-composer')).toHaveCount(1);

    // Two lines above the first comment; the second comment's line replaced.
    const edited = ['"""Tools."""', '', ...APP.slice(0, 6), '    return 42'];
    await writeFiles(page, { 'app.py': edited.join('\n') });
    await expect(codeRow(page, 1).locator('.src')).toHaveText('"""Tools."""');
    await expect(page.locator('#center .code-header .sel-info')).toHaveText('lines 2 selected');

    const rows = page.locator('#comment-list .comment');
    const moved = rows.filter({ hasText: 'Say which folder' });
    const outdated = rows.filter({ hasText: 'Needed?' });
    await expect(moved.locator('.c-where')).toHaveText('L5–6');
    await expect(moved.locator('.c-moved')).toHaveText('moved from L3–4');
    await expect(outdated.locator('.c-outdated')).toHaveText('outdated');
    await expect(page.locator('#center .inline-comment.outdated .ic-outdated')).toHaveText(
      'outdated',
    );
    // The moved comment stands under its lines' new place.
    await expect(page.locator('#center .cl[data-line="6"] + .inline-comment .ic-line')).toHaveText(
      'Say which folder',
    );

    // The agent keeps the latest line per id: each comment's last line says where it is now.
    const live = (await page.evaluate(() => window.__liveLog ?? [])).map((line) =>
      assertValidLiveLine(line),
    ) as { id: string; range: { start: number }; outdated?: boolean }[];
    const latest = new Map(live.map((event) => [event.id, event]));
    expect([...latest.values()].map((e) => [e.range.start, e.outdated ?? false])).toEqual([
      [5, false],
      [7, true],
    ]);

    await writeFiles(page, { 'lib/new_module.py': 'y = 2\n' });
    await treeRow(page, 'lib').click();
    await expect(treeRow(page, 'new_module.py')).toBeVisible();

    const files = await exportDownloads(page);
    const json = assertValidReviewJson(files.get('quarn_review_review.json')!) as {
      comments: { body: string; range: { start: number; end: number }; outdated?: boolean }[];
    };
    expect(json.comments.map((c) => [c.body, c.range, c.outdated])).toEqual([
      ['Say which folder', { start: 5, end: 6 }, undefined],
      ['Needed?', { start: 7, end: 7 }, true],
    ]);
    expect(files.get('review.md')).toContain('### [Note] line 7 (outdated)\n');
    expect(errors).toEqual([]);
  });
}

test('a file deleted while open keeps its text on screen, read-only', async ({ page }) => {
  await openApp(page);
  await openFolder(page, { 'app.py': APP.join('\n'), 'keep.py': '' });
  await openFile(page, 'app.py');
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('app.py');
  });
  await expect(page.locator('#center .file-gone')).toHaveText(
    'app.py was deleted on disk. This is its last text, read-only: no new comments on it.',
  );
  await expect(treeRow(page, 'app.py')).toHaveCount(0);
  await expect(codeRow(page, 3).locator('.src')).toHaveText('def main():');
  await codeRow(page, 3).click();
  await expect(page.locator('#center .inline-composer')).toHaveCount(0);
});
