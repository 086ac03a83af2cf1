// Changes in browser mode: the page cannot read the repository through a directory handle, and
// says so in the Changes mode instead of showing an empty list.
import { expect, openApp, openFolder, test } from './harness';

test('the Changes mode says that changes need the desktop app', async ({ page }) => {
  const errors = await openApp(page);
  await openFolder(page, { 'app.py': 'app = 1\n', '.git/HEAD': 'ref: refs/heads/main\n' });
  await page.locator('#tab-changes').click();
  await expect(page.locator('#tree .changes-error')).toHaveText('Changes need the desktop app');
  await expect(page.locator('#tree .change-row')).toHaveCount(0);
  expect(errors).toEqual([]);
});
