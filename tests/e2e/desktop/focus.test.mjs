// The keyboard's focus as WebKitGTK shows it: real key presses (through the X server) walk the
// first screen and the composer, and every stop draws its ring; the severity choice keeps its
// ring after an arrow key has moved it (where WebKitGTK no longer matches :focus-visible).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { waitUntil, withApp } from './harness.mjs';
import { findWindow, pressKeys } from './x-input.mjs';
import { clickLine, openTreeFile, waitForStatus } from './ui-steps.mjs';

/** The focused element and whether it, the item it names or its label draws an outline. */
const FOCUS_STOP = `
  const active = document.activeElement;
  if (!active || active === document.body) return { what: 'body', ring: false };
  const named = active.getAttribute('aria-activedescendant');
  const shown = [named ? document.getElementById(named) : active, active.closest('label')];
  const ring = shown.some((el) => el && getComputedStyle(el).outlineStyle !== 'none');
  const name = active.getAttribute('aria-label') ?? active.closest('label')?.textContent ?? active.textContent;
  return { what: active.tagName.toLowerCase() + '.' + active.className + ' "' + name.trim().slice(0, 30) + '"', ring };
`;

/**
 * Presses `key` and answers where the focus went, once the key has reached the page.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {string} window
 * @param {string} key
 * @returns {Promise<{ what: string, ring: boolean }>}
 */
async function press(driver, window, key) {
  // Element references read back through WebDriver are new objects each time: compare in the page.
  await driver.executeScript('window.__focusBefore = document.activeElement');
  pressKeys(window, key);
  const moved = await waitUntil(
    async () => driver.executeScript('return document.activeElement !== window.__focusBefore'),
    5_000,
  );
  assert.ok(moved, `${key} moved the focus`);
  return /** @type {{ what: string, ring: boolean }} */ (await driver.executeScript(FOCUS_STOP));
}

test('Tab walks the first screen with a ring on every stop; the severity choice keeps its ring', () =>
  withApp({}, async ({ driver }) => {
    await driver.wait(until.elementLocated(By.css('#center .placeholder')), 10_000);
    const window = await findWindow('Quarn Code Viewer');
    const stops = [];
    for (let i = 0; i < 12; i++) stops.push(await press(driver, window, 'Tab'));
    const shown = stops.map((s) => s.what).join('\n');
    assert.ok(shown.includes('button.btn primary "Open folder…"'), shown);
    assert.ok(shown.includes('input.filter "Filter files"'), shown);
    assert.deepEqual(
      stops.filter((s) => !s.ring && s.what !== 'body').map((s) => s.what),
      [],
    );

    await driver.findElement(By.xpath("//button[normalize-space(.)='Demo']")).click();
    await driver.findElement(By.xpath("//button[contains(@class,'chip') and .='routes']")).click();
    await openTreeFile(driver, 'src/routes/users.py');
    await waitForStatus(driver, /^src\/routes\/users\.py — /);
    await clickLine(driver, 6);
    await driver.wait(until.elementLocated(By.css('#center .inline-composer .ic-body')), 5_000);
    assert.deepEqual(await press(driver, window, 'shift+Tab'), {
      what: 'input.input ic-tags "Tags"',
      ring: true,
    });
    assert.deepEqual(await press(driver, window, 'shift+Tab'), {
      what: 'input.sev-radio "Should"',
      ring: true,
    });
    assert.deepEqual(await press(driver, window, 'Right'), {
      what: 'input.sev-radio "Question"',
      ring: true,
    });
  }));
