// Plans mode in Chromium on the demo project: the plan list, the editor with its preview, the
// unsaved marker through edits and saves (a browser save is a download), and new drafts.
import { type Page } from '@playwright/test';
import { fileIcon } from '../../../ui/views/file-tree-model';
import { expect, expectNoDownload, openApp, openDemo, pwned, test } from './harness';

const TEMPLATE = '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n';

async function openPlans(page: Page): Promise<string[]> {
  const errors = await openApp(page);
  await openDemo(page);
  await page.locator('#tab-plans').click();
  return errors;
}

const source = (page: Page) => page.locator('#center .plan-src');
const marker = (page: Page) => page.locator('#center .plan-head .dirty');
const preview = (page: Page) => page.locator('#center .plan-preview');

test('the plan list shows the plans, the placeholder and the open plan with its preview', async ({
  page,
}) => {
  const errors = await openPlans(page);
  const head = page.locator('#tree .plan-list-head');
  await expect(head.locator('span')).toHaveText('Plans (.md)');
  await expect(head.locator('button')).toHaveText('+ New');
  await expect(page.locator('#center .placeholder h2')).toHaveText('Plans');

  // The file filter does not apply to the plan list.
  await page.locator('.filter').fill('zzz');
  const row = page.locator('#tree .tree-row');
  await expect(row).toHaveCount(1);
  await expect(row).toHaveClass('tree-row file');
  await expect(row).toHaveAttribute('title', 'plan/v3-roadmap.md');
  // A plan is listed as the Markdown file it is.
  expect(await row.locator('span').allTextContents()).toEqual([
    '',
    fileIcon('v3-roadmap.md'),
    'v3-roadmap.md',
    'plan',
  ]);

  await row.click();
  await expect(row).toHaveClass('tree-row file active');
  await expect(page.locator('#center .plan-head .plan-path')).toHaveText('plan/v3-roadmap.md');
  await expect(marker(page)).toBeHidden();
  await expect(source(page)).toHaveValue(/^# v3 roadmap\n\n## Goal\n/);
  await expect(source(page)).toHaveAttribute('spellcheck', 'false');
  await expect(preview(page).locator('h1')).toHaveText('v3 roadmap');
  expect(await preview(page).locator('li').allTextContents()).toEqual([
    'Audit routes for unbounded queries.',
    'Add input validation on all POST handlers.',
    'Lock in regression tests (positive + negative).',
  ]);
  await expect(page.locator('#status')).toHaveText('Editing plan: plan/v3-roadmap.md');
  expect(errors).toEqual([]);
});

test('editing shows "● unsaved"; Ctrl+S saves and hides it; Ctrl+Shift+S does not save', async ({
  page,
}) => {
  await openPlans(page);
  await page.locator('#tree .tree-row').click();
  const box = source(page);
  await box.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n4. Ship **it**');
  await expect(marker(page)).toBeVisible();
  await expect(marker(page)).toHaveText('● unsaved');
  await expect(preview(page).locator('li').last()).toHaveText('Ship it');
  await expect(preview(page).locator('li strong')).toHaveText('it');
  // Typing never rebuilt the box: the caret is still where the typing left it.
  expect(
    await box.evaluate((b: HTMLTextAreaElement) => [
      b.selectionStart === b.value.length,
      document.activeElement === b,
    ]),
  ).toEqual([true, true]);

  await expectNoDownload(page, () => page.keyboard.press('Control+Shift+S'));
  await expect(marker(page)).toBeVisible();
  await expect(page.locator('#status')).toHaveText('Editing plan: plan/v3-roadmap.md');

  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+s');
  const saved = await download;
  expect(saved.suggestedFilename()).toBe('v3-roadmap.md');
  await expect(marker(page)).toBeHidden();
  await expect(page.locator('#status')).toHaveText('Saved plan/v3-roadmap.md');
  await expect(box).toHaveValue(/4\. Ship \*\*it\*\*$/);
});

test('a failed save keeps "● unsaved"; the Save button saves once the write works again', async ({
  page,
}) => {
  await openPlans(page);
  await page.locator('#tree .tree-row').click();
  await source(page).fill('# Changed');
  await expect(marker(page)).toBeVisible();

  await page.evaluate(() => {
    const original = URL.createObjectURL;
    URL.createObjectURL = () => {
      URL.createObjectURL = original;
      throw new Error('downloads are blocked');
    };
  });
  await page.locator('#center .plan-head button').click();
  await expect(page.locator('#status')).toHaveText('Save plan failed: downloads are blocked');
  await expect(marker(page)).toBeVisible();
  await expect(source(page)).toHaveValue('# Changed');

  await page.locator('#center .plan-head').getByRole('button', { name: 'Save' }).click();
  await expect(page.locator('#status')).toHaveText('Saved plan/v3-roadmap.md');
  await expect(marker(page)).toBeHidden();
});

/** Answers the open in-page question with its confirm button, checking its words (and field). */
async function confirmQuestion(page: Page, message: string, field?: string): Promise<void> {
  const dialog = page.locator('#dialog-host .dialog');
  await expect(dialog.locator('.dialog-message')).toHaveText(message);
  if (field !== undefined) await expect(dialog.locator('.dialog-field')).toHaveValue(field);
  await dialog.locator('.dialog-confirm').click();
  // The question goes, or the next one takes its place.
  await expect(page.locator('#dialog-host .dialog', { hasText: message })).toHaveCount(0);
}

const NAME_QUESTION = 'Name of the new plan:';

test('"+ New" drafts the template under a name asked for, asks before dropping a draft, and lists it once saved', async ({
  page,
}) => {
  await openPlans(page);
  const newButton = page.locator('#tree .plan-list-head button');
  await newButton.click();
  await confirmQuestion(page, NAME_QUESTION, 'plan/new-plan.md');
  await expect(page.locator('#center .plan-path')).toHaveText('plan/new-plan.md');
  await expect(source(page)).toHaveValue(TEMPLATE);
  await expect(marker(page)).toBeVisible();
  expect(await preview(page).evaluate((p) => p.innerHTML)).toBe(
    '<h1>new-plan</h1>\n\n<h2>Goal</h2>\n\n<h2>Steps</h2>\n\n<ul>\n<li></li>\n</ul>\n',
  );

  await source(page).fill('scribbles');
  await expect(preview(page)).toHaveText('scribbles');
  await newButton.click();
  await confirmQuestion(page, 'The plan plan/new-plan.md has unsaved changes that would be lost.');
  await confirmQuestion(page, NAME_QUESTION, 'plan/new-plan.md');
  await expect(source(page)).toHaveValue(TEMPLATE);
  await expect(preview(page).locator('h1')).toHaveText('new-plan');
  await expect(marker(page)).toBeVisible();

  await page.locator('#center .plan-head button').click();
  await expect(marker(page)).toBeHidden();
  expect(await page.locator('#tree .tree-row .nm').allTextContents()).toEqual([
    'new-plan.md',
    'v3-roadmap.md',
  ]);
  await expect(page.locator('#tree .tree-row.active .nm')).toHaveText('new-plan.md');

  // Leaving plans mode and coming back keeps the text.
  await page.locator('#tab-files').click();
  await expect(source(page)).toHaveCount(0);
  await page.locator('#tab-plans').click();
  await expect(source(page)).toHaveValue(TEMPLATE);
});

test('markup typed into a plan shows literally in the preview and runs nothing', async ({
  page,
}) => {
  const errors = await openPlans(page);
  await page.locator('#tree .plan-list-head button').click();
  await confirmQuestion(page, NAME_QUESTION);
  const hostile =
    '# <img src=x onerror="window.__pwned=1">\n- <script>window.__pwned=2</script> & `<b>`\n```\n<iframe src="javascript:window.__pwned=3"></iframe>\n```';
  await source(page).fill(hostile);
  await expect(preview(page).locator('h1')).toHaveText('<img src=x onerror="window.__pwned=1">');
  await expect(preview(page).locator('li')).toHaveText('<script>window.__pwned=2</script> & <b>');
  await expect(preview(page).locator('pre code')).toHaveText(
    '<iframe src="javascript:window.__pwned=3"></iframe>',
  );
  await expect(preview(page).locator('img, script, iframe, b')).toHaveCount(0);
  expect(await pwned(page)).toBeUndefined();
  expect(errors).toEqual([]);
});
