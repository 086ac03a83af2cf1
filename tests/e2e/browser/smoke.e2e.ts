import { expect, test } from '@playwright/test';

test('the entry page loads the module and names the product', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(process.env.QUARN_UI_URL!);
  await expect(page).toHaveTitle('Quarn Code Viewer');
  await expect(page.locator('#app')).not.toBeEmpty();
  expect(errors).toEqual([]);
});
