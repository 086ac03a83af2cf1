// axe-core in the desktop application's own web view: no violation of impact serious or critical
// on the first screen and on the demo with a file open and a comment, in both palettes, as
// WebKitGTK draws them (its fonts, its form controls, its colour mixing).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { withApp } from './harness.mjs';
import { addComment, clickLine, openTreeFile, waitForStatus } from './ui-steps.mjs';

const AXE_SOURCE = readFileSync(
  createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
  'utf8',
);

/**
 * The serious and critical violations axe finds in the whole document, one line per element.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @returns {Promise<string[]>}
 */
async function seriousViolations(driver) {
  if (!(await driver.executeScript("return typeof window.axe === 'object'"))) {
    // WebDriver's scripts run as functions: axe, seeing no module system, sets window.axe.
    await driver.executeScript(`${AXE_SOURCE}\nreturn typeof window.axe;`);
  }
  const violations =
    /** @type {{ id: string, impact: string, nodes: { target: string[], failureSummary: string }[] }[]} */ (
      await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.axe
        .run(document, { resultTypes: ['violations'] })
        .then((result) => done(result.violations), (error) => done([{ id: 'axe failed', impact: 'critical', nodes: [{ target: [String(error)], failureSummary: '' }] }]));
    `)
    );
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .flatMap((v) =>
      v.nodes.map((n) => `${v.id} (${v.impact}) ${n.target.join(' ')}: ${n.failureSummary}`),
    );
}

/**
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {'dark' | 'light'} theme
 */
async function setTheme(driver, theme) {
  await driver.executeScript(`document.documentElement.dataset.theme = ${JSON.stringify(theme)}`);
}

test('axe finds no serious violation on the first screen and the demo, in both palettes', () =>
  withApp({}, async ({ driver }) => {
    await driver.wait(until.elementLocated(By.css('#center .placeholder')), 10_000);
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `first screen, ${theme}`);
    }

    await driver.findElement(By.xpath("//button[normalize-space(.)='Demo']")).click();
    await driver.findElement(By.xpath("//button[contains(@class,'chip') and .='routes']")).click();
    await openTreeFile(driver, 'src/routes/users.py');
    await waitForStatus(driver, /^src\/routes\/users\.py — /);
    await clickLine(driver, 7);
    await addComment(driver, { severity: 'must-fix', body: 'Paginate this.', ground: false });
    await driver.wait(until.elementLocated(By.css('#side .comment')), 5_000);
    // The composer open on another line, so its severity choice is checked too.
    await clickLine(driver, 9);
    await driver.wait(until.elementLocated(By.css('#center .inline-composer')), 5_000);
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `demo with a file open, ${theme}`);
    }
  }));

test('the check reports a planted fault in the desktop web view', () =>
  withApp({}, async ({ driver }) => {
    await driver.wait(until.elementLocated(By.css('#center .placeholder')), 10_000);
    // Styled through the object model: the page's policy refuses style attributes in markup.
    await driver.executeScript(`
      const probe = document.createElement('p');
      probe.className = 'probe-text';
      probe.textContent = 'faint';
      probe.style.color = '#777';
      probe.style.background = '#666';
      document.body.append(probe);
    `);
    const found = await seriousViolations(driver);
    assert.ok(
      found.some((v) => v.startsWith('color-contrast (serious) .probe-text')),
      found.join('\n'),
    );
  }));
