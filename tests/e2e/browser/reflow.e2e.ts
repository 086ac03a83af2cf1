// At the window's smallest size the composer's controls wrap instead of being cut off: every
// severity, the tags field and both buttons lie whole inside the composer.
import { codeRow, expect, openApp, openDemo, openFile, test } from './harness';

test('at 900 px wide every control of the composer lies whole inside it', async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 700 });
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await codeRow(page, 6).click();
  const composer = page.locator('#center .inline-composer');
  await expect(composer).toBeVisible();
  const outside = await composer.evaluate((box) => {
    const frame = box.getBoundingClientRect();
    return [...box.querySelectorAll<HTMLElement>('.sev-choice, .ic-tags, .ic-body, button')]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.left < frame.left || r.right > frame.right || r.bottom > frame.bottom;
      })
      .map((el) => el.textContent || el.className);
  });
  expect(outside).toEqual([]);
});
