// The stylesheet in Chromium: which palette applies for each theme mark and system preference,
// and the two rules whose effect is easy to lose: the comment bar on a selected line and the
// large-file banner that stays at the top while the code scrolls.
import { type Page } from '@playwright/test';
import {
  addComment,
  codeRow,
  expect,
  openApp,
  openDemo,
  openFile,
  openFolder,
  test,
} from './harness';

const DARK = { bg: 'rgb(15, 17, 21)', keyword: 'rgb(122, 162, 247)' };
const LIGHT = { bg: 'rgb(246, 247, 249)', keyword: 'rgb(38, 89, 209)' };
const ACCENT = 'rgb(53, 210, 154)';
const SELECTED_DARK = 'rgb(29, 41, 53)';

async function openDemoFile(page: Page): Promise<void> {
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await expect(page.locator('#center .tok-keyword').first()).toBeVisible();
}

function setMark(page: Page, mark: string | null): Promise<void> {
  return page.evaluate((mark) => {
    if (mark === null) document.documentElement.removeAttribute('data-theme');
    else document.documentElement.setAttribute('data-theme', mark);
  }, mark);
}

async function palette(page: Page): Promise<{ bg: string; keyword: string }> {
  return {
    bg: await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
    keyword: await page
      .locator('#center .tok-keyword')
      .first()
      .evaluate((el) => getComputedStyle(el).color),
  };
}

test.describe('palette selection', () => {
  for (const system of ['light', 'dark'] as const) {
    test(`with the system preferring ${system}`, async ({ page }) => {
      await openApp(page, { colorScheme: system });
      await openDemoFile(page);
      // The entry page's own mark keeps the dark palette whatever the system prefers.
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
      expect(await palette(page)).toEqual(DARK);
      await setMark(page, 'light');
      expect(await palette(page)).toEqual(LIGHT);
      await setMark(page, null);
      expect(await palette(page)).toEqual(system === 'light' ? LIGHT : DARK);
    });
  }
});

test('a selected line with a comment shows both the selection and the comment bar', async ({
  page,
}) => {
  await openApp(page, { colorScheme: 'dark' });
  await openDemoFile(page);
  const line7 = codeRow(page, 7);
  await addComment(page, { from: 7, body: 'Unbounded query.' });
  await expect(line7).toHaveClass(/has-comment/);
  await line7.click();
  await expect(line7).toHaveClass(/sel/);
  const look = await line7.evaluate((el) => {
    const style = getComputedStyle(el);
    return { background: style.backgroundColor, bar: style.boxShadow };
  });
  expect(look.background).toBe(SELECTED_DARK);
  expect(look.bar).toContain(ACCENT);
  expect(look.bar).toContain('3px 0px 0px');
});

test('the large-file banner stays at the top of the code area while the lines scroll', async ({
  page,
}) => {
  await openApp(page, { colorScheme: 'dark' });
  await openFolder(page, { 'big.py': 6001 });
  await openFile(page, 'big.py');
  const banner = page.locator('#center .code-banner');
  await expect(banner).toBeVisible();
  const code = page.locator('#center .code');
  await code.evaluate((el) => (el.scrollTop = 5000));
  await expect.poll(() => code.evaluate((el) => el.scrollTop)).toBeGreaterThan(4000);
  const [bannerBox, codeBox] = [await banner.boundingBox(), await code.boundingBox()];
  expect(bannerBox!.y).toBeCloseTo(codeBox!.y, 0);
  // The banner covers the rows under it rather than letting them show through.
  expect(await banner.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe(
    'rgba(0, 0, 0, 0)',
  );
});
