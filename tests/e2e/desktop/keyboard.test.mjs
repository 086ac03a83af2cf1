// A whole review in the desktop window by the keyboard alone: the project named on the command
// line, a file found with quick open, lines chosen and commented in the code view, go to line,
// find, the export written into the project, and a plan drafted and saved. Only WebDriver key
// actions are sent, and the page counts every pointer event it sees: there must be none.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { copyFixture } from '../../fixtures/projects.mjs';
import { waitUntil, withApp } from './harness.mjs';
import { waitForStatus } from './ui-steps.mjs';

/** @typedef {import('selenium-webdriver').WebDriver} WebDriver */

const COUNT_POINTER_EVENTS = `
  const seen = (window.__pointerEvents = []);
  for (const type of ['mousedown', 'mouseup', 'pointerdown', 'pointerup', 'dblclick', 'contextmenu', 'wheel'])
    window.addEventListener(type, () => seen.push(type), true);
  // A click a key made (Enter on a button) has a detail of 0; a pointer's has 1 or more.
  window.addEventListener('click', (event) => { if (event.detail > 0) seen.push('click'); }, true);
`;

/**
 * Presses `key` with the modifiers before it held down, as one chord.
 * @param {WebDriver} driver
 * @param {...string} keys modifiers (Key.CONTROL, Key.SHIFT) and then the key
 */
async function chord(driver, ...keys) {
  const key = /** @type {string} */ (keys.pop());
  let actions = driver.actions();
  for (const modifier of keys) actions = actions.keyDown(modifier);
  actions = actions.sendKeys(key);
  for (const modifier of keys.reverse()) actions = actions.keyUp(modifier);
  await actions.perform();
}

/**
 * Types `text` (or presses keys) into whatever has the focus.
 * @param {WebDriver} driver
 * @param {...string} keys
 */
function type(driver, ...keys) {
  return driver
    .actions()
    .sendKeys(...keys)
    .perform();
}

/**
 * Waits until `script` (a page expression) is true; fails with `what` and the focus if not.
 * @param {WebDriver} driver
 * @param {string} script
 * @param {string} what
 */
async function waitFor(driver, script, what) {
  const held = await waitUntil(() => driver.executeScript(`return ${script}`), 5_000);
  if (held) return;
  const focus = await driver.executeScript(
    'const a = document.activeElement; return a ? a.outerHTML.slice(0, 120) : "none"',
  );
  throw new Error(`${what}: never held; the focus is on ${focus}`);
}

/**
 * Presses Tab (Shift+Tab with `back`) until the focused element matches `selector`.
 * @param {WebDriver} driver
 * @param {string} selector
 */
async function tabTo(driver, selector, back = false) {
  for (let i = 0; i < 40; i++) {
    const there = await driver.executeScript(
      'return document.activeElement?.matches(arguments[0]) ?? false',
      selector,
    );
    if (there) return;
    if (back) await chord(driver, Key.SHIFT, Key.TAB);
    else await type(driver, Key.TAB);
  }
  throw new Error(`Tab never reached ${selector}`);
}

/** @param {WebDriver} driver */
const cursorLine = (driver) =>
  driver.executeScript("return document.querySelector('#center .cl.cursor')?.dataset.line");

const codeFocused = "document.activeElement?.matches('#center .code')";

test('a review by keys alone: quick open, comment, go to line, find, export, plan', async (t) => {
  const project = copyFixture('python-shop');
  t.after(project.cleanup);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, 'Detected quarn-python (100% confident).');
    await driver.executeScript(COUNT_POINTER_EVENTS);

    // Quick open, a few letters, Enter: the file opens with the focus on its code.
    await chord(driver, Key.CONTROL, 'p');
    await waitFor(
      driver,
      "document.activeElement?.matches('.qo-input')",
      'quick open has the focus',
    );
    await type(driver, 'routord');
    await waitFor(
      driver,
      `document.querySelector('.qo-item')?.title === 'src/routes/orders.py'`,
      'orders.py is the best match',
    );
    await type(driver, Key.ENTER);
    await waitForStatus(driver, 'src/routes/orders.py — 20 lines');
    await waitFor(driver, codeFocused, 'the code has the focus');

    // Down to line 9, Shift+↓ twice, Enter, a comment, Ctrl+Enter from the ground box.
    for (let i = 0; i < 9; i++) await type(driver, Key.ARROW_DOWN);
    assert.equal(await cursorLine(driver), '9');
    await chord(driver, Key.SHIFT, Key.ARROW_DOWN);
    await chord(driver, Key.SHIFT, Key.ARROW_DOWN);
    await type(driver, Key.ENTER);
    await waitFor(
      driver,
      "document.activeElement?.matches('#center .inline-composer .ic-body')",
      'the composer has the focus',
    );
    assert.equal(
      await driver.executeScript("return document.querySelector('.ic-head').textContent"),
      'Comment on lines 9–11',
    );
    await type(driver, 'Paginate: this loads every order.');
    await tabTo(driver, '.ic-ground');
    await type(driver, Key.SPACE);
    await chord(driver, Key.CONTROL, Key.ENTER);
    await waitFor(
      driver,
      "document.querySelectorAll('#side .comment').length === 1",
      'comment added',
    );
    await waitFor(driver, codeFocused, 'the focus is back on the code');
    assert.equal(await cursorLine(driver), '11');

    // Go to line 3 and comment on it with C.
    await chord(driver, Key.CONTROL, 'g');
    await waitFor(driver, "document.activeElement?.matches('.goto-line')", 'go to line');
    await type(driver, '3', Key.ENTER);
    await waitFor(driver, codeFocused, 'the focus is back on the code');
    assert.equal(await cursorLine(driver), '3');
    await type(driver, 'c');
    await waitFor(driver, "document.activeElement?.matches('.ic-body')", 'the composer on line 3');
    await type(driver, 'Import the model lazily?');
    await tabTo(driver, '.ic-ground');
    await type(driver, Key.SPACE);
    await chord(driver, Key.CONTROL, Key.ENTER);
    await waitFor(
      driver,
      "document.querySelectorAll('#side .comment').length === 2",
      'second comment',
    );

    // Find: five matches of "order.", round the ends both ways; Escape back to the code.
    await chord(driver, Key.CONTROL, 'f');
    await waitFor(driver, "document.activeElement?.matches('.find-input')", 'the find bar');
    await type(driver, 'order.');
    const count = () =>
      driver.executeScript("return document.querySelector('.find-count').textContent");
    await waitFor(
      driver,
      "document.querySelector('.find-count').textContent === '1 of 5'",
      'count',
    );
    await chord(driver, Key.SHIFT, Key.ENTER);
    assert.equal(await count(), '5 of 5');
    await type(driver, Key.ENTER);
    assert.equal(await count(), '1 of 5');
    await type(driver, Key.F3);
    assert.equal(await count(), '2 of 5');
    assert.equal(
      await driver.executeScript(
        "return document.querySelector('#center mark.find-hit.current').closest('.cl').dataset.line",
      ),
      '16',
    );
    await type(driver, Key.ESCAPE);
    await waitFor(driver, codeFocused, 'the focus is back on the code');
    assert.equal(await cursorLine(driver), '16');

    // Export: review.md and review.json in the project, with both comments in line order.
    await chord(driver, Key.CONTROL, Key.SHIFT, 'e');
    await waitForStatus(driver, /^Wrote review\.md/);
    const review = JSON.parse(
      readFileSync(join(project.root, '.quarn/review/review.json'), 'utf8'),
    );
    assert.deepEqual(
      review.comments.map((/** @type {{ body: string, range: object }} */ c) => [c.body, c.range]),
      [
        ['Import the model lazily?', { start: 3, end: 3 }],
        ['Paginate: this loads every order.', { start: 9, end: 11 }],
      ],
    );
    assert.match(readFileSync(join(project.root, 'review.md'), 'utf8'), /every order\./);

    // Plans: Ctrl+2, back to "+ New", Enter; the name asked for, Enter; typed and saved.
    await chord(driver, Key.CONTROL, '2');
    await waitFor(driver, "document.activeElement?.matches('#tree .tree-row')", 'the plan list');
    await tabTo(driver, '.plan-list-head button', true);
    await type(driver, Key.ENTER);
    await waitFor(driver, "document.activeElement?.matches('#dialog-host .dialog-field')", 'name');
    await type(driver, Key.ENTER);
    await waitForStatus(driver, 'New plan draft: plan/new-plan.md (unsaved)');
    await tabTo(driver, '#center .plan-src');
    await chord(driver, Key.CONTROL, Key.END);
    await type(driver, 'Paginate GET /api/orders.');
    await chord(driver, Key.CONTROL, 's');
    await waitForStatus(driver, 'Saved plan/new-plan.md');
    const plan = join(project.root, 'plan/new-plan.md');
    assert.ok(existsSync(plan));
    assert.match(readFileSync(plan, 'utf8'), /1\. \nPaginate GET \/api\/orders\.$/);

    assert.deepEqual(await driver.executeScript('return window.__pointerEvents'), []);
  });
});
