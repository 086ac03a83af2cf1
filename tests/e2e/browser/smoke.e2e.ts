import { expect, openApp, test } from './harness';

test('the entry page loads the module and names the product', async ({ page }) => {
  // openApp waits for the first status line, which only the loaded module writes.
  const errors = await openApp(page);
  await expect(page).toHaveTitle('Quarn Code Viewer');
  expect(errors).toEqual([]);
});
