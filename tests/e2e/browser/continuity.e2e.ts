// A review goes on across sittings and stays correct while it is changed: resuming from the
// review.json of an earlier export, read through the folder's directory handles; editing a
// comment, removing it and undoing the removal, with the live lines each step streams.
import { assertValidLiveLine, assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import {
  addComment,
  chooseSeverity,
  codeRow,
  expect,
  exportDownloads,
  openApp,
  openFile,
  openFolder,
  test,
  writeFiles,
} from './harness';

const PROJECT = { 'app.py': 'import os\n\ndef main():\n    return os.getcwd()\n' };

test('resumes the review exported in an earlier sitting, and the next export holds both sittings', async ({
  page,
}) => {
  await openApp(page);
  await openFolder(page, PROJECT);
  await openFile(page, 'app.py');
  await addComment(page, { from: 1, severity: 'must-fix', body: 'First sitting' });
  const first = await exportDownloads(page);
  const exported = first.get('quarn_review_review.json')!;
  const generatedAt = (assertValidReviewJson(exported) as { generatedAt: string }).generatedAt;

  // The next sitting: the project folder now holds that export, and the page starts afresh.
  await writeFiles(page, { '.quarn/review/review.json': exported });
  await openApp(page);
  await page.getByRole('button', { name: 'Open folder…' }).click();
  await expect(page.locator('#status')).toHaveText(
    `Resumed 1 comments from the review exported ${generatedAt}.`,
  );
  await expect(page.locator('#comment-list .comment .c-body')).toHaveText(['First sitting']);

  await openFile(page, 'app.py');
  await expect(page.locator('#center .inline-comment .ic-line')).toHaveText(['First sitting']);
  await addComment(page, { from: 3, body: 'Second sitting' });
  const second = await exportDownloads(page);
  const json = assertValidReviewJson(second.get('quarn_review_review.json')!) as {
    comments: { id: string; body: string; createdAt: string }[];
  };
  expect(json.comments.map((c) => [c.id, c.body])).toEqual([
    ['c1-rld', 'First sitting'],
    ['c2-1j6q', 'Second sitting'],
  ]);
  expect(json.comments[0]!.createdAt).toBe(generatedAt);
  expect(second.get('review.md')).toContain('First sitting');
});

test('edits a comment in place, removes it with an undo, and streams each step live', async ({
  page,
}) => {
  await openApp(page);
  await openFolder(page, PROJECT);
  await page.locator('#live-toggle').check();
  await openFile(page, 'app.py');
  await addComment(page, { from: 3, to: 4, tags: 'paths', body: 'Say which folder' });
  await addComment(page, { from: 1, severity: 'note', body: 'Unused?' });

  // "↳" opens the comment in the composer with what it holds.
  const row = page.locator('#comment-list .comment', { hasText: 'Say which folder' });
  await row.locator('.c-edit').click();
  const composer = page.locator('#center .inline-composer');
  await expect(composer.locator('.ic-head')).toHaveText('Edit comment on lines 3–4');
  await expect(composer.locator('.ic-body')).toHaveValue('Say which folder');
  await expect(composer.locator('.ic-tags')).toHaveValue('paths');
  // Extending the selection while writing keeps what was written.
  await composer.locator('.ic-body').fill('Return an absolute, checked path');
  await codeRow(page, 1).click();
  await expect(composer.locator('.ic-body')).toHaveValue('Return an absolute, checked path');
  await chooseSeverity(composer, 'must-fix');
  await composer.locator('.ic-add').click();
  await expect(composer).toHaveCount(0);
  // Export order: the edited comment is now a must-fix, ahead of the note.
  await expect(page.locator('#comment-list .comment .c-body')).toHaveText([
    'Return an absolute, checked path',
    'Unused?',
  ]);

  // Enter on a focused comment edits it too; Escape leaves it as it was.
  await page.locator('#comment-list .comment', { hasText: 'Unused?' }).focus();
  await page.keyboard.press('Enter');
  await expect(composer.locator('.ic-body')).toHaveValue('Unused?');
  await composer.locator('.ic-body').press('Escape');
  await expect(composer).toHaveCount(0);

  await page.locator('#comment-list .comment', { hasText: 'Unused?' }).locator('.c-remove').click();
  await expect(page.locator('.undo-strip')).toHaveText('Comment removed · Undo');
  await expect(page.locator('#comment-list .comment')).toHaveCount(1);
  await page.locator('.undo-strip .undo-remove').click();
  await expect(page.locator('.undo-strip')).toHaveCount(0);
  await expect(page.locator('#comment-list .comment .c-body')).toHaveText([
    'Return an absolute, checked path',
    'Unused?',
  ]);

  const live = (await page.evaluate(() => window.__liveLog ?? [])).map(assertValidLiveLine) as {
    type: string;
    id: string;
    body?: string;
    severity?: string;
    updatedAt?: string;
  }[];
  expect(live.map((e) => [e.type, e.id, e.body, e.severity])).toEqual([
    ['comment', 'c1-rld', 'Say which folder', 'should'],
    ['comment', 'c2-1j6q', 'Unused?', 'note'],
    ['comment', 'c1-rld', 'Return an absolute, checked path', 'must-fix'],
    ['comment-removed', 'c2-1j6q', undefined, undefined],
    ['comment', 'c2-1j6q', 'Unused?', 'note'],
  ]);
  expect(live[2]!.updatedAt).toMatch(/Z$/);

  // The removal's undo goes after about eight seconds.
  await page.locator('#comment-list .comment', { hasText: 'Unused?' }).locator('.c-remove').click();
  await expect(page.locator('.undo-strip')).toBeVisible();
  await expect(page.locator('.undo-strip')).toHaveCount(0, { timeout: 15_000 });
});
