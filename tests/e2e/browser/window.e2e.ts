// The window as a whole in Chromium: pane dividers moved by keys and by the pointer, remembered
// across a reload with zoom and theme; the recent projects on the first screen; the title; and
// a 900 px wide window with no horizontal scrollbar.
import { type Page } from '@playwright/test';
import { expect, openApp, openDemo, openFile, pickFolder, test, writeFiles } from './harness';

const paneWidth = (page: Page, selector: string) =>
  page.locator(selector).evaluate((el) => Math.round(el.getBoundingClientRect().width));

async function reload(page: Page): Promise<void> {
  await page.reload();
  await expect(page.locator('#status')).toHaveText(/./);
}

test('pane dividers move by keys and by drag, and keep their widths, zoom and theme after a reload', async ({
  page,
}) => {
  await openApp(page);
  const tree = page.getByRole('separator', { name: 'Resize the file tree' });
  const side = page.getByRole('separator', { name: 'Resize the side panel' });
  await expect(tree).toHaveAttribute('aria-valuenow', '260');
  await expect(tree).toHaveAttribute('aria-orientation', 'vertical');

  await tree.focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await expect(tree).toHaveAttribute('aria-valuenow', '292');
  expect(await paneWidth(page, '.tree-pane')).toBe(292);
  await page.keyboard.press('Home');
  await expect(tree).toHaveAttribute('aria-valuenow', '160');
  await page.keyboard.press('Shift+ArrowRight');
  await expect(tree).toHaveAttribute('aria-valuenow', '224');

  // Dragging the side panel's divider 100 px to the left widens the panel by as much.
  const box = (await side.boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 60, y, { steps: 3 });
  await page.mouse.move(x - 100, y, { steps: 3 });
  await page.mouse.up();
  await expect(side).toHaveAttribute('aria-valuenow', '440');
  expect(await paneWidth(page, '.side-pane')).toBe(440);
  // Far past the edge, the panel stops at its narrowest.
  await side.focus();
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowRight');
  await expect(side).toHaveAttribute('aria-valuenow', '684');

  await page.keyboard.press('Control+Equal');
  await expect(page.locator('html')).toHaveCSS('zoom', '1.1');
  await page.getByRole('button', { name: '☰ Menu' }).click();
  await page.getByRole('menuitem', { name: 'Light theme' }).click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');

  await reload(page);
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  await expect(page.locator('html')).toHaveCSS('zoom', '1.1');
  // At 110 % the window is 1164 CSS pixels across: the side panel is drawn narrower than
  // remembered, as wide as the room the code leaves it, and its divider says so.
  await expect(tree).toHaveAttribute('aria-valuenow', '224');
  const room = String(Math.round(1280 / 1.1) - 280 - 224);
  await expect(side).toHaveAttribute('aria-valuemax', room);
  await expect(side).toHaveAttribute('aria-valuenow', room);
  await page.keyboard.press('Control+0');
  await expect(page.locator('html')).toHaveCSS('zoom', '1');
  await expect(side).toHaveAttribute('aria-valuenow', '684');

  // "Follow system" leaves the root unmarked: the system's preference decides, as it changes.
  await page.getByRole('button', { name: '☰ Menu' }).click();
  await page.getByRole('menuitem', { name: 'Theme as the system has it' }).click();
  await expect(page.locator('html')).not.toHaveAttribute('data-theme', /./);
  await page.emulateMedia({ colorScheme: 'light' });
  await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(246, 247, 249)');
  await page.emulateMedia({ colorScheme: 'dark' });
  await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(15, 17, 21)');
});

test('recent projects are offered on the first screen and reopen; a folder gone is dropped', async ({
  page,
}) => {
  await openApp(page);
  expect(await page.title()).toBe('Quarn Code Viewer');
  await writeFiles(page, { 'app.py': 'print(1)\n' }, 'shop');
  await writeFiles(page, { 'index.js': 'x\n' }, 'blog');
  await pickFolder(page, 'shop');
  await expect(page.locator('#tree .tree-row').first()).toBeVisible();
  expect(await page.title()).toBe('shop — Quarn Code Viewer');
  await pickFolder(page, 'blog');
  await expect(page).toHaveTitle('blog — Quarn Code Viewer');
  await pickFolder(page, 'shop');
  await expect(page).toHaveTitle('shop — Quarn Code Viewer');

  await reload(page);
  const recent = page.locator('#center .recent-projects .recent-project');
  // Most recent first, each folder once.
  await expect(recent.locator('.recent-label')).toHaveText(['shop', 'blog']);
  await expect(page.locator('#center .recent-note')).toBeVisible();
  // The same list from the menu, as a dialog that keeps Tab inside it.
  await page.getByRole('button', { name: '☰ Menu' }).click();
  await page.getByRole('menuitem', { name: 'Open recent…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Recent projects' });
  await expect(dialog.locator('.recent-label')).toHaveText(['shop', 'blog']);
  await expect(dialog.locator('.recent-project').first()).toBeFocused();
  await page.getByRole('button', { name: 'Close' }).focus();
  await page.keyboard.press('Tab');
  await expect(dialog.locator('.recent-project').first()).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await recent.filter({ hasText: 'blog' }).click();
  await expect(page.locator('#tree .tree-row[title="index.js"]')).toBeVisible();
  await expect(page).toHaveTitle('blog — Quarn Code Viewer');

  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry('shop', { recursive: true });
  });
  await reload(page);
  await expect(recent.locator('.recent-label')).toHaveText(['blog', 'shop']);
  await recent.filter({ hasText: 'shop' }).click();
  await expect(page.locator('#status')).toHaveText(
    'Open folder failed: shop no longer exists; it was taken off the recent projects',
  );
  await expect(recent.locator('.recent-label')).toHaveText(['blog']);
  await reload(page);
  await expect(recent.locator('.recent-label')).toHaveText(['blog']);
});

test('at 900 px wide, and zoomed in, the page never scrolls sideways', async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 560 });
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  const overflow = () =>
    page.evaluate(() => {
      const root = document.scrollingElement!;
      return { scroll: root.scrollWidth, client: root.clientWidth };
    });
  for (const zoomIn of [0, 2]) {
    for (let i = 0; i < zoomIn; i++) await page.keyboard.press('Control+Equal');
    const { scroll, client } = await overflow();
    expect(scroll, `zoomed in ${zoomIn} times`).toBeLessThanOrEqual(client);
    // Every control of the top bar is inside the window.
    const outside = await page
      .locator('.topbar button, .topbar input, .topbar label')
      .evaluateAll((elements) =>
        elements
          .filter(
            (el) => el.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5,
          )
          .map((el) => el.textContent || el.getAttribute('aria-label')),
      );
    expect(outside).toEqual([]);
  }

  // Widened as far as it goes, the side panel stops where the code keeps its room, and its
  // divider says the width it is drawn at.
  const side = page.getByRole('separator', { name: 'Resize the side panel' });
  await page.keyboard.press('Control+0');
  await side.focus();
  await page.keyboard.press('End');
  const drawn = await paneWidth(page, '.side-pane');
  const tree = await paneWidth(page, '.tree-pane');
  expect(drawn).toBe(900 - 280 - tree);
  await expect(side).toHaveAttribute('aria-valuenow', String(drawn));
  await expect(side).toHaveAttribute('aria-valuemax', String(drawn));
  expect((await overflow()).scroll).toBeLessThanOrEqual(900);
  await page.keyboard.press('ArrowRight');
  await expect(side).toHaveAttribute('aria-valuenow', String(drawn - 16));
});
