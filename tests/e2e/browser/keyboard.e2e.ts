// A whole review by the keyboard alone, in Chromium: the demo opened from the top bar with Tab,
// a file found with quick open, lines chosen and commented in the code view, go to line, find,
// the export's downloads, and a plan saved. Only keyboard input is sent, and the page counts
// every pointer event it sees: there must be none.
import { type Download, type Page } from '@playwright/test';
import { readFile } from 'node:fs/promises';
import { expect, openApp, test } from './harness';

declare global {
  interface Window {
    __pointerEvents?: string[];
  }
}

/** Counts, from the page's start, every event only a pointer makes. A click that a key made
 * (Enter on a button) has no pointer behind it and a `detail` of 0; a pointer's has 1 or more. */
async function countPointerEvents(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen: string[] = (window.__pointerEvents = []);
    const types = [
      'mousedown',
      'mouseup',
      'pointerdown',
      'pointerup',
      'dblclick',
      'contextmenu',
      'wheel',
      'touchstart',
    ];
    for (const type of types) window.addEventListener(type, () => seen.push(type), true);
    window.addEventListener(
      'click',
      (event) => {
        if (event.detail > 0) seen.push('click');
      },
      true,
    );
  });
}

/** The focused element, described: its tag, class and accessible text. */
function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const label = el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 40) ?? '';
    return `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} ${label}`;
  });
}

/** Presses Tab (Shift+Tab with `back`) until the focused element matches `selector`. */
async function tabTo(page: Page, selector: string, back = false, limit = 40): Promise<void> {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  throw new Error(`Tab never reached ${selector}; the focus is on ${await focused(page)}`);
}

const code = (page: Page) => page.locator('#center .code');

/** The current match's line and text (a match may be marked in pieces, one per token). */
function currentMatch(page: Page): Promise<string> {
  return page.evaluate(() => {
    const pieces = [...document.querySelectorAll('#center mark.find-hit.current')];
    const line = pieces[0]?.closest<HTMLElement>('.cl')?.dataset.line;
    return `${line}:${pieces.map((piece) => piece.textContent).join('')}`;
  });
}

test('a review by keys alone: demo, quick open, comment, go to line, find, export, plan', async ({
  page,
}) => {
  await countPointerEvents(page);
  const errors = await openApp(page);

  // The demo, from the top bar.
  await tabTo(page, '.topbar button[title="Load a demo project"]');
  await page.keyboard.press('Enter');
  await expect(page.locator('#stack-badge .badge')).toBeVisible();

  // Quick open: a few letters of the name, Enter; the focus goes to the code.
  await page.keyboard.press('Control+p');
  await expect(page.getByRole('dialog', { name: 'Quick open' })).toBeVisible();
  await page.keyboard.type('rouusers');
  await expect(page.locator('.qo-item').first()).toHaveAttribute('title', 'src/routes/users.py');
  await page.keyboard.press('Enter');
  await expect(page.locator('#center .code-header .path')).toHaveText('src/routes/users.py');
  await expect(code(page)).toBeFocused();

  // Down to line 6, Shift+↓ twice, Enter: the composer on lines 6–8.
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowDown');
  await expect(page.locator('#center .cl.cursor')).toHaveAttribute('data-line', '6');
  await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  await expect(page.locator('#center .cl.sel')).toHaveCount(3);
  await expect(page.locator('#center .sel-info')).toHaveText('lines 6–8 selected');
  await page.keyboard.press('Enter');
  const composer = page.locator('#center .inline-composer');
  await expect(composer.locator('.ic-head')).toHaveText('Comment on lines 6–8');
  await expect(composer.locator('.ic-body')).toBeFocused();
  // Back to the tags, then the ground box off, typed and toggled by keys.
  await page.keyboard.press('Shift+Tab');
  await expect(composer.locator('.ic-tags')).toBeFocused();
  await page.keyboard.type('orm, perf');
  await tabTo(page, '.ic-ground');
  await page.keyboard.press('Space');
  await expect(composer.locator('.ic-ground')).not.toBeChecked();
  await tabTo(page, '.ic-body', true);
  await page.keyboard.type('Paginate: this loads every user.');
  await page.keyboard.press('Control+Enter');
  await expect(composer).toHaveCount(0);
  await expect(page.locator('#side .comment')).toHaveCount(1);
  await expect(code(page)).toBeFocused();
  await expect(page.locator('#center .cl.cursor')).toHaveAttribute('data-line', '8');

  // Go to line 3, and comment on it with C.
  await page.keyboard.press('Control+g');
  await expect(page.locator('#center .goto-line')).toBeFocused();
  await page.keyboard.type('3');
  await page.keyboard.press('Enter');
  await expect(code(page)).toBeFocused();
  await expect(page.locator('#center .cl.cursor')).toHaveAttribute('data-line', '3');
  await page.keyboard.press('c');
  await expect(composer.locator('.ic-head')).toHaveText('Comment on line 3');
  await page.keyboard.type('Why import here?');
  await tabTo(page, '.ic-ground');
  await page.keyboard.press('Space');
  await page.keyboard.press('Control+Enter');
  await expect(page.locator('#side .comment')).toHaveCount(2);
  await expect(code(page)).toBeFocused();

  // Find: the count, next and previous round the ends, Escape back to the code at the match.
  await page.keyboard.press('Control+f');
  const find = page.locator('#center .find-bar');
  await expect(find.locator('.find-input')).toBeFocused();
  await page.keyboard.type('def ');
  const count = find.locator('.find-count');
  await expect(count).toHaveText(/^\d+ of \d+$/);
  const total = Number((await count.textContent())!.split(' of ')[1]);
  expect(total).toBeGreaterThan(1);
  const first = await count.textContent();
  const firstMatch = await currentMatch(page);
  expect(firstMatch).toMatch(/^\d+:def $/);
  await page.keyboard.press('Enter');
  await expect(count).not.toHaveText(first!);
  await page.keyboard.press('Shift+Enter');
  await expect(count).toHaveText(first!);
  expect(await currentMatch(page)).toBe(firstMatch);
  await page.keyboard.press('F3');
  await expect(count).not.toHaveText(first!);
  const matchLine = (await currentMatch(page)).split(':')[0]!;
  await page.keyboard.press('Escape');
  await expect(find).toHaveCount(0);
  await expect(page.locator('#center mark.find-hit')).toHaveCount(0);
  await expect(code(page)).toBeFocused();
  await expect(page.locator('#center .cl.cursor')).toHaveAttribute('data-line', matchLine);

  // Export: both files arrive, with both comments in line order.
  const downloads: Download[] = [];
  const both = new Promise<void>((resolve) =>
    page.on('download', (download) => {
      downloads.push(download);
      if (downloads.length === 2) resolve();
    }),
  );
  await page.keyboard.press('Control+Shift+E');
  await both;
  const files = new Map<string, string>();
  for (const download of downloads)
    files.set(download.suggestedFilename(), await readFile((await download.path())!, 'utf8'));
  expect([...files.keys()].sort()).toEqual(['quarn_review_review.json', 'review.md']);
  const review = JSON.parse(files.get('quarn_review_review.json')!) as {
    comments: { body: string; range: { start: number; end: number }; tags: string[] }[];
  };
  expect(review.comments.map((c) => [c.body, c.range, c.tags])).toEqual([
    ['Why import here?', { start: 3, end: 3 }, []],
    ['Paginate: this loads every user.', { start: 6, end: 8 }, ['orm', 'perf']],
  ]);
  expect(files.get('review.md')).toContain('Paginate: this loads every user.');

  // Plans: Ctrl+2 puts the focus on the plan list; Enter opens one; Ctrl+S saves it.
  await page.keyboard.press('Control+2');
  const plan = page.locator('#tree .tree-row[title="plan/v3-roadmap.md"]');
  await expect(plan).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('#status')).toHaveText('Editing plan: plan/v3-roadmap.md');
  await tabTo(page, '#center .plan-src');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('\n- Paginate the users list.\n');
  await expect(page.locator('#center .dirty')).toBeVisible();
  await page.keyboard.press('Control+s');
  await expect(page.locator('#status')).toHaveText('Saved plan/v3-roadmap.md');
  await expect(page.locator('#center .dirty')).toBeHidden();
  await expect(page.locator('#center .plan-preview')).toContainText('Paginate the users list.');

  expect(await page.evaluate(() => window.__pointerEvents)).toEqual([]);
  expect(errors).toEqual([]);
});
