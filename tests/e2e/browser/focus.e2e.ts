// The keyboard's focus, walked with Tab through whole screens: it is always on an element of the
// page (never the body, except after the last element, where the browser takes it out of the
// page), and that element shows it with a ring of at least 3:1 against what lies around it. After
// the shortcuts help, quick open or a dialog closes, the focus is back where it was.
import { type Page } from '@playwright/test';
import { addComment, expect, openApp, openDemo, openFile, test } from './harness';

interface FocusStop {
  /** The focused element, for messages: tag, id or classes, name. */
  what: string;
  /** A number the page gives each element the first time it holds the focus. */
  id: number;
  onBody: boolean;
  /** Whether it is the last element of the page that Tab can reach. */
  last: boolean;
  /** The ring's contrast against the colour around it; 0 when no ring is drawn. */
  ring: number;
}

/** Where the focus is now, and how it is shown. */
function focusStop(page: Page): Promise<FocusStop> {
  return page.evaluate(() => {
    type Rgb = [number, number, number, number];
    const parse = (text: string): Rgb | null => {
      const rgb = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
      if (rgb) return [+rgb[1]!, +rgb[2]!, +rgb[3]!, rgb[4] === undefined ? 1 : +rgb[4]];
      const srgb = /color\(srgb ([\d.]+) ([\d.]+) ([\d.]+)(?: \/ ([\d.]+))?\)/.exec(text);
      if (srgb)
        return [
          +srgb[1]! * 255,
          +srgb[2]! * 255,
          +srgb[3]! * 255,
          srgb[4] === undefined ? 1 : +srgb[4],
        ];
      return null;
    };
    const luminance = ([r, g, b]: Rgb) => {
      const [lr, lg, lb] = [r, g, b].map((v) => {
        const c = v / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * lr! + 0.7152 * lg! + 0.0722 * lb!;
    };
    const contrast = (a: Rgb, b: Rgb) => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (hi! + 0.05) / (lo! + 0.05);
    };
    /** The first opaque background at or above `from`. */
    const groundOf = (from: Element | null): Rgb => {
      for (let el = from; el; el = el.parentElement) {
        const colour = parse(getComputedStyle(el).backgroundColor);
        if (colour && colour[3] === 1) return colour;
      }
      return (
        parse(getComputedStyle(document.documentElement).backgroundColor) ?? [255, 255, 255, 1]
      );
    };
    const tabbable = () =>
      [
        ...document.querySelectorAll<HTMLElement>(
          'a[href], button, input, select, textarea, [tabindex]',
        ),
      ].filter(
        (el) =>
          el.tabIndex >= 0 &&
          !(el as HTMLButtonElement).disabled &&
          el.getClientRects().length > 0 &&
          !el.closest('[hidden], [inert]'),
      );

    const active = document.activeElement as HTMLElement | null;
    const seen = ((window as unknown as { __focusIds?: Map<Element, number> }).__focusIds ??=
      new Map());
    if (!active || active === document.body)
      return { what: 'body', id: 0, onBody: true, last: false, ring: 0 };
    if (!seen.has(active)) seen.set(active, seen.size + 1);
    const name =
      active.getAttribute('aria-label') ??
      active.closest('label')?.textContent?.trim() ??
      active.textContent?.trim().slice(0, 30);
    const what = `${active.tagName.toLowerCase()}${active.id ? `#${active.id}` : ''}.${active.className} "${name}"`;
    // A list that keeps the focus itself shows it on the item it names; a choice inside a label
    // shows it on the label.
    const named = active.getAttribute('aria-activedescendant');
    const shown = named ? document.getElementById(named) : active;
    let ring = 0;
    for (const el of [shown, shown?.closest('label')]) {
      if (!el) continue;
      const style = getComputedStyle(el);
      const colour = parse(style.outlineColor);
      if (style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 1 || !colour) continue;
      const around = groundOf(parseFloat(style.outlineOffset) < 0 ? el : el.parentElement);
      ring = Math.max(ring, contrast(colour, around));
    }
    const all = tabbable();
    return { what, id: seen.get(active)!, onBody: false, last: all.at(-1) === active, ring };
  }) as Promise<FocusStop>;
}

/** Presses Tab until the focus comes back to an element it held: every stop of the page, once
 * round (past the last element, where the browser takes the focus out of the page). */
async function tabRound(page: Page): Promise<FocusStop[]> {
  const stops: FocusStop[] = [];
  for (let presses = 0; presses < 200; presses++) {
    await page.keyboard.press('Tab');
    const stop = await focusStop(page);
    if (!stop.onBody && stops.some((s) => s.id === stop.id)) return stops;
    stops.push(stop);
  }
  throw new Error(`Tab did not come round in 200 presses: ${stops.map((s) => s.what).join(', ')}`);
}

/** What is wrong with a round of Tab stops: a stop without a clear ring, the body mid-page. */
function focusFaults(stops: readonly FocusStop[]): string[] {
  const faults: string[] = [];
  stops.forEach((stop, i) => {
    if (stop.onBody) {
      if (i === 0 || !stops[i - 1]!.last)
        faults.push(`body after ${stops[i - 1]?.what ?? 'start'}`);
    } else if (stop.ring < 3) {
      faults.push(`${stop.what}: ring ${stop.ring.toFixed(2)}:1`);
    }
  });
  return faults;
}

for (const theme of ['dark', 'light'] as const) {
  test(`${theme} palette: Tab shows the focus on every stop of the first screen, the demo and the composer`, async ({
    page,
  }) => {
    await openApp(page);
    await page.evaluate((theme) => (document.documentElement.dataset.theme = theme), theme);
    const first = await tabRound(page);
    expect(focusFaults(first)).toEqual([]);
    expect(first.length).toBeGreaterThan(8);

    await openDemo(page);
    await openFile(page, 'src/routes/users.py');
    await addComment(page, { from: 7, body: 'Unbounded query.', severity: 'must-fix' });
    await addComment(page, { from: 9, body: 'Rename.' });
    const demo = await tabRound(page);
    expect(focusFaults(demo)).toEqual([]);
    // The walk reached the tree, the comments and the side panel's last field.
    const places = demo.map((s) => s.what).join('\n');
    for (const place of ['div.tree-rows', 'div.comment sev-must-fix', 'input#mcp-q'])
      expect(places).toContain(place);

    // With the composer open: its severity choice shows the ring round the chosen word.
    await page.locator('#center .cl[data-line="3"]').click();
    const writing = await tabRound(page);
    expect(focusFaults(writing)).toEqual([]);
    expect(writing.map((s) => s.what).join('\n')).toContain('input.sev-radio "Should"');
  });
}

test('a modal keeps Tab inside it, and the focus goes back where it was after the shortcuts help, quick open and a dialog close', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  const filter = page.getByRole('textbox', { name: 'Filter files' });
  await filter.focus();
  await page.keyboard.press('F1');
  const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await expect(help.getByRole('button', { name: 'Close' })).toBeFocused();
  // A modal keeps Tab inside it, both ways.
  await page.keyboard.press('Tab');
  await expect(help.getByRole('region', { name: 'Shortcuts' })).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(help.getByRole('button', { name: 'Close' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(help).toHaveCount(0);
  await expect(filter).toBeFocused();

  const tree = page.getByRole('tree', { name: 'Project files' });
  await tree.focus();
  await page.keyboard.press('Control+p');
  await expect(page.getByRole('combobox', { name: 'File name' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog', { name: 'Quick open' })).toHaveCount(0);
  await expect(tree).toBeFocused();

  await page.locator('#tab-plans').click();
  const draft = page.getByRole('button', { name: '+ New' });
  await draft.focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Name of the new plan:' });
  await expect(dialog.getByRole('textbox')).toBeFocused();
  for (const name of ['Cancel', 'Create draft']) {
    await page.keyboard.press('Tab');
    await expect(dialog.getByRole('button', { name })).toBeFocused();
  }
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('textbox')).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(dialog.getByRole('button', { name: 'Create draft' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(draft).toBeFocused();
});
