// What a reviewer does and sees in the desktop window, as WebDriver steps. Code rows sit in
// blocks the engine may skip rendering until they scroll into view, and the driver refuses to
// address elements inside them, so rows are clicked by their position in the viewport: still a
// real pointer click, delivered by the driver.
import { By, Key } from 'selenium-webdriver';

export const ISO_TIME = /\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z/g;

/**
 * Replaces every ISO timestamp in `text` by a fixed marker.
 * @param {string} text
 */
export function normaliseTimes(text) {
  return text.replace(ISO_TIME, '<time>');
}

/**
 * The status line exactly as set (rendered text would collapse its double spaces).
 * @param {import("selenium-webdriver").WebDriver} driver
 * @returns {Promise<string>}
 */
export function statusText(driver) {
  return driver.executeScript("return document.getElementById('status').textContent");
}

/**
 * Waits until the status line reads `expected` (text) or matches it (RegExp); returns it.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string | RegExp} expected
 */
export async function waitForStatus(driver, expected, timeoutMs = 15_000) {
  let last = '';
  try {
    await driver.wait(async () => {
      last = await statusText(driver);
      return typeof expected === 'string' ? last === expected : expected.test(last);
    }, timeoutMs);
  } catch {
    throw new Error(`status line stayed ${JSON.stringify(last)}, expected ${expected}`);
  }
  return last;
}

/**
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} text
 */
export async function clickButton(driver, text) {
  await driver
    .findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(text)}]`))
    .click();
}

/**
 * Clicks the centre of a viewport point range given by a page script returning [x, y].
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} pointScript
 * @param {unknown[]} args
 * @param {boolean} shift
 */
async function clickPoint(driver, pointScript, args, shift) {
  const [x, y] = /** @type {[number, number]} */ (await driver.executeScript(pointScript, ...args));
  let actions = driver.actions();
  if (shift) actions = actions.keyDown(Key.SHIFT);
  actions = actions.move({ x, y }).click();
  if (shift) actions = actions.keyUp(Key.SHIFT);
  await actions.perform();
}

/**
 * Clicks line `line` of the open file (Shift held when `shift`).
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {number} line
 */
export function clickLine(driver, line, shift = false) {
  return clickPoint(
    driver,
    `const code = document.querySelector('#center .code');
     const find = () => code.querySelector('.cl[data-line="' + arguments[0] + '"]');
     // Only rows near the viewport exist: scroll to the line first when it has none.
     if (!find()) {
       code.scrollTop = (arguments[0] - 1) * 20;
       code.dispatchEvent(new Event('scroll'));
     }
     const row = find();
     row.scrollIntoView({ block: 'center' });
     const r = row.getBoundingClientRect();
     return [Math.round(r.left + Math.min(r.width / 2, 120)), Math.round(r.top + r.height / 2)];`,
    [line],
    shift,
  );
}

/**
 * Types `keys` into the tree filter and waits for the list, which follows in the next frame.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string[]} keys
 */
export async function typeFilter(driver, ...keys) {
  await driver.findElement(By.css('.filter')).sendKeys(...keys);
  await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(done));',
  );
}

/**
 * Text of every element matching `css`, in document order.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} css
 * @returns {Promise<string[]>}
 */
export function textsOf(driver, css) {
  return driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);',
    css,
  );
}

/**
 * The `title` (full path) of every tree or plan-list row showing a file.
 * @param {import("selenium-webdriver").WebDriver} driver
 */
export function fileRowPaths(driver) {
  return driver.executeScript(
    "return [...document.querySelectorAll('#tree .tree-row.file')].map((e) => e.title);",
  );
}

/**
 * Clicks the element matching `css`. The project is live, so the tree may be drawn again (after
 * the viewer's own write, say) between finding a row and clicking it: the click is retried on
 * the element found anew.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} css
 */
export async function clickElement(driver, css, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await driver.findElement(By.css(css)).click();
      return;
    } catch (error) {
      const stale = error instanceof Error && error.name === 'StaleElementReferenceError';
      if (!stale || Date.now() >= deadline) throw error;
    }
  }
}

/**
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} path
 */
export async function openTreeFile(driver, path) {
  await clickElement(driver, `#tree .tree-row[title=${JSON.stringify(path)}]`);
}

/**
 * Fills the open composer and adds the comment.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {{ severity: string, tags?: string, body: string, ground: boolean }} comment
 */
export async function addComment(driver, { severity, tags = '', body, ground }) {
  await driver.findElement(By.css(`.ic-sev .sev-radio[value=${JSON.stringify(severity)}]`)).click();
  if (tags) await driver.findElement(By.css('.ic-tags')).sendKeys(tags);
  await driver.findElement(By.css('.ic-body')).sendKeys(body);
  const box = driver.findElement(By.css('.ic-ground'));
  if ((await box.isSelected()) !== ground) await box.click();
  await driver.findElement(By.css('.ic-add')).click();
}
