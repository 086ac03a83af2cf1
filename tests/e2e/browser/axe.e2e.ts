// axe-core over the main screens, in both palettes: no violation of impact serious or critical.
// Each screen is built by a short series of a reviewer's steps; axe runs on the whole page.
import { type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { addComment, codeRow, expect, openApp, openDemo, openFile, test } from './harness';

const AXE_SOURCE = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Violation {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: string[]; failureSummary?: string }[];
}

/** The serious and critical violations axe finds on the page as it stands. */
async function seriousViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) {
    await page.addScriptTag({ content: await AXE_SOURCE });
  }
  const violations = await page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: { run: (ctx: Document, o: object) => Promise<{ violations: Violation[] }> };
      }
    ).axe;
    const result = await axe.run(document, { resultTypes: ['violations'] });
    return result.violations;
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map(
        (n) => `${v.id} (${v.impact}) ${n.target.join(' ')}: ${n.failureSummary ?? v.help}`,
      ),
    );
}

async function setTheme(page: Page, theme: 'dark' | 'light'): Promise<void> {
  await page.evaluate((theme) => {
    document.documentElement.dataset.theme = theme;
  }, theme);
  await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
}

const SCREENS: Record<string, (page: Page) => Promise<void>> = {
  'first screen': async () => {},
  'demo with a file open': async (page) => {
    await openDemo(page);
    await openFile(page, 'src/routes/users.py');
    await expect(page.locator('#center .tok-keyword').first()).toBeVisible();
  },
  'composer open': async (page) => {
    await openDemo(page);
    await openFile(page, 'src/routes/users.py');
    await codeRow(page, 7).click();
    await expect(page.locator('#center .inline-composer')).toBeVisible();
  },
  'side panel with comments': async (page) => {
    await openDemo(page);
    await openFile(page, 'src/routes/users.py');
    await addComment(page, { from: 7, body: 'Unbounded query.', severity: 'must-fix' });
    await addComment(page, { from: 9, body: 'Name this better.', severity: 'should' });
    await addComment(page, { from: 11, body: 'Why here?', severity: 'question' });
    await expect(page.locator('#side .comment')).toHaveCount(3);
  },
  'plans editor': async (page) => {
    await openDemo(page);
    await page.locator('#tab-plans').click();
    await page.locator('#tree .tree-row').first().click();
    await expect(page.locator('#center .plan-src')).toBeVisible();
  },
};

for (const theme of ['dark', 'light'] as const) {
  test.describe(`${theme} palette`, () => {
    for (const [name, build] of Object.entries(SCREENS)) {
      test(name, async ({ page }) => {
        await openApp(page, { colorScheme: 'dark' });
        await setTheme(page, theme);
        await build(page);
        expect(await seriousViolations(page)).toEqual([]);
      });
    }
  });
}
