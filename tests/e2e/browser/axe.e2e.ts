// axe-core over the main screens, in both palettes: no violation of impact serious or critical.
// Each screen is built by a short series of a reviewer's steps; axe runs on the whole document.
import { type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import {
  addComment,
  codeRow,
  expect,
  openApp,
  openDemo,
  openFile,
  openFolder,
  pickFolder,
  test,
  writeFiles,
} from './harness';

const AXE_SOURCE = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface AxeNode {
  target: string[];
  failureSummary?: string;
  any: { data?: { messageKey?: string } | null; message: string }[];
}

interface AxeResult {
  id: string;
  impact: string | null;
  help: string;
  nodes: AxeNode[];
}

/**
 * Why axe may leave the contrast of some text undecided without it being in doubt: the text is a
 * symbol outside the basic plane (an icon), a single character (a line number; its colour is
 * checked by the palette test), or lies partly outside a scrolled box. For any other reason (an
 * image or gradient behind it, an overlapping box) the contrast is unknown, which counts as a
 * failure.
 */
const UNDECIDED_BUT_SOUND = new Set([
  'nonBmp',
  'shortTextContent',
  'elmPartiallyObscured',
  'elmPartiallyObscuring',
]);
/** Screens with a popup over the page: the text it covers is not seen, so axe cannot judge it. */
const POPUPS = new Set(['page menu open']);

/**
 * The serious and critical violations axe finds in the whole document as it stands, and the text
 * whose contrast it could not decide for a reason other than those above (with `popup`, nor for
 * text that an open popup covers).
 */
async function seriousViolations(page: Page, popup = false): Promise<string[]> {
  const sound = popup ? new Set([...UNDECIDED_BUT_SOUND, 'bgOverlap']) : UNDECIDED_BUT_SOUND;
  if (!(await page.evaluate(() => 'axe' in window))) {
    await page.addScriptTag({ content: await AXE_SOURCE });
  }
  const { violations, incomplete } = await page.evaluate(async () => {
    const axe = (
      window as unknown as {
        axe: {
          run: (
            ctx: Document,
            o: object,
          ) => Promise<{ violations: AxeResult[]; incomplete: AxeResult[] }>;
        };
      }
    ).axe;
    return axe.run(document, { resultTypes: ['violations', 'incomplete'] });
  });
  const serious = violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map(
        (n) => `${v.id} (${v.impact}) ${n.target.join(' ')}: ${n.failureSummary ?? v.help}`,
      ),
    );
  const undecided = incomplete
    .filter((v) => v.id === 'color-contrast')
    .flatMap((v) => v.nodes)
    .filter((n) => !n.any.some((c) => sound.has(c.data?.messageKey ?? '')))
    .map((n) => `color-contrast undecided ${n.target.join(' ')}: ${n.any[0]?.message ?? ''}`);
  return [...serious, ...undecided];
}

async function setTheme(page: Page, theme: 'dark' | 'light'): Promise<void> {
  await page.evaluate((theme) => {
    document.documentElement.dataset.theme = theme;
  }, theme);
  await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
}

async function openUsers(page: Page): Promise<void> {
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await expect(page.locator('#center .tok-keyword').first()).toBeVisible();
}

const SCREENS: Record<string, (page: Page) => Promise<void>> = {
  'first screen': async () => {},
  'first screen with recent projects': async (page) => {
    await writeFiles(page, { 'app.py': 'print(1)\n' }, 'shop');
    await pickFolder(page, 'shop');
    await expect(page).toHaveTitle('shop — Quarn Code Viewer');
    await page.reload();
    await expect(page.locator('#center .recent-project')).toHaveText(/shop/);
  },
  'demo with a file open': openUsers,
  'composer open': async (page) => {
    await openUsers(page);
    await codeRow(page, 7).click();
    await expect(page.locator('#center .inline-composer')).toBeVisible();
  },
  'side panel with comments': async (page) => {
    await openUsers(page);
    await addComment(page, { from: 7, body: 'Unbounded query.', severity: 'must-fix' });
    await addComment(page, { from: 9, body: 'Name this better.', severity: 'should' });
    await addComment(page, { from: 11, body: 'Why here?', severity: 'question' });
    await addComment(page, { from: 12, body: 'Fine as it is.', severity: 'note' });
    await expect(page.locator('#side .comment')).toHaveCount(4);
  },
  'plans editor': async (page) => {
    await openDemo(page);
    await page.locator('#tab-plans').click();
    await page.locator('#tree .tree-row').first().click();
    await expect(page.locator('#center .plan-src')).toBeVisible();
  },
  'new plan dialog': async (page) => {
    await openDemo(page);
    await page.locator('#tab-plans').click();
    await page.getByRole('button', { name: '+ New' }).click();
    await expect(page.getByRole('dialog')).toBeVisible();
  },
  'quick open': async (page) => {
    await openDemo(page);
    await page.keyboard.press('Control+p');
    await page.keyboard.type('us');
    await expect(page.locator('.quick-open .qo-item').first()).toBeVisible();
  },
  'page menu open': async (page) => {
    await page.getByRole('button', { name: 'Menu' }).click();
    await expect(page.getByRole('menu', { name: 'Commands' })).toBeVisible();
    await expect(page.getByRole('menuitem').first()).toBeFocused();
  },
  'open recent dialog': async (page) => {
    await writeFiles(page, { 'app.py': 'x = 1\n' }, 'shop');
    await pickFolder(page, 'shop');
    await expect(page.locator('#tree .tree-row').first()).toBeVisible();
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'Open recent…' }).click();
    await expect(page.getByRole('dialog', { name: 'Recent projects' })).toBeVisible();
  },
  'keyboard shortcuts': async (page) => {
    await page.keyboard.press('F1');
    await expect(page.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeVisible();
  },
  'project search results': async (page) => {
    await openUsers(page);
    await page.locator('#tab-search').click();
    await page.getByRole('searchbox', { name: 'Search the project' }).fill('def');
    await page.keyboard.press('Enter');
    await expect(page.locator('#tree .search-hit').first()).toBeVisible();
  },
  'long results and a long plan': async (page) => {
    // More than the panes show: they scroll, and must be reachable by keys.
    const files: Record<string, string> = {
      'plan/long.md': `${'- a step\n'.repeat(80)}\n\`\`\`\n${'x'.repeat(400)}\n\`\`\`\n`,
    };
    for (let i = 0; i < 40; i++) files[`src/m${i}.py`] = 'def a():\n  pass\ndef b():\n  pass\n';
    await openFolder(page, files);
    await page.locator('#tab-search').click();
    await page.getByRole('searchbox', { name: 'Search the project' }).fill('def');
    await page.keyboard.press('Enter');
    await expect(page.locator('#tree .search-hit')).toHaveCount(80);
    expect(await seriousViolations(page)).toEqual([]);
    await page.locator('#tab-plans').click();
    await page.locator('#tree .tree-row').first().click();
    await expect(page.locator('#center .plan-preview li')).toHaveCount(80);
  },
  'find bar': async (page) => {
    await openUsers(page);
    await page.keyboard.press('Control+f');
    await page.keyboard.type('user');
    await expect(page.locator('#center .find-count')).toHaveText(/^1 of \d+$/);
    await expect(page.locator('#center mark.find-hit.current')).toBeVisible();
  },
};

for (const theme of ['dark', 'light'] as const) {
  test.describe(`${theme} palette`, () => {
    for (const [name, build] of Object.entries(SCREENS)) {
      test(name, async ({ page }) => {
        await openApp(page, { colorScheme: 'dark' });
        await build(page);
        await setTheme(page, theme);
        expect(await seriousViolations(page, POPUPS.has(name))).toEqual([]);
      });
    }
  });
}

test('the check reports what it is there to find, anywhere in the document', async ({ page }) => {
  await openApp(page);
  // Outside the application's root: an unnamed field, and grey text on grey.
  await page.evaluate(() => {
    const probe = document.createElement('div');
    probe.innerHTML =
      '<input class="probe-field"><p class="probe-text" style="color:#777;background:#666">faint</p>';
    document.body.append(probe);
  });
  const found = await seriousViolations(page);
  expect(found.some((v) => v.startsWith('label (critical) .probe-field'))).toBe(true);
  expect(found.some((v) => v.startsWith('color-contrast (serious) .probe-text'))).toBe(true);
});
