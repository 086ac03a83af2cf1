// axe-core in the desktop application's own web view: no violation of impact serious or critical
// on the first screen, the demo with a file open and a comment, and a repository's changes (the
// Changes list, the diff's tinted rows, a deleted file), in both palettes, as WebKitGTK draws
// them (its fonts, its form controls, its colour mixing).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeTempProject, waitUntil, withApp } from './harness.mjs';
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

test('axe finds no serious violation on the first screen, with a failure shown, and the demo, in both palettes', () =>
  withApp({}, async ({ driver }) => {
    await driver.wait(until.elementLocated(By.css('#center .placeholder')), 10_000);
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `first screen, ${theme}`);
    }

    // A failure in the status line, drawn as an error by WebKitGTK: the error colour after a
    // warning sign (the sign's spoken text empty, the message says what failed).
    await driver.findElement(By.xpath("//button[normalize-space(.)='Connect MCP']")).click();
    await waitForStatus(driver, /^MCP connect failed: /);
    assert.deepEqual(
      await driver.executeScript(`
        const error = document.getElementById('status-error');
        const probe = document.createElement('span');
        probe.style.color = 'var(--bad)';
        document.body.append(probe);
        const bad = getComputedStyle(probe).color;
        probe.remove();
        return [getComputedStyle(error).color === bad, getComputedStyle(error, '::before').content];
      `),
      [true, '"⚠ " / ""'],
    );
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `a failure shown, ${theme}`);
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

/**
 * A repository with a changed file and a deleted one. git runs in the fixture only.
 */
function changedRepository() {
  const project = makeTempProject({
    'app.py': 'from quarn import App\napp = App()\napp.run()\n',
    'requirements.txt': 'quarn-python==3.1\n',
    'old.py': 'def legacy():\n    return 1\n',
  });
  const git = (/** @type {string[]} */ ...args) =>
    execFileSync('git', ['-c', 'user.name=R', '-c', 'user.email=r@example.org', ...args], {
      cwd: project.root,
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: project.root },
    });
  git('init', '-q', '-b', 'main');
  git('add', '.');
  git('commit', '-q', '-m', 'first');
  writeFileSync(
    join(project.root, 'app.py'),
    'from quarn import App\napp = App(debug=True)\nprint(1)\n',
  );
  rmSync(join(project.root, 'old.py'));
  return project;
}

test('axe finds no serious violation in the Changes mode, the diff and a deleted file', async (t) => {
  const project = changedRepository();
  t.after(project.cleanup);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, /^Detected quarn-python/);
    await driver.findElement(By.css('#tab-changes')).click();
    const row = (/** @type {string} */ path) => By.css(`#tree .change-row[data-path="${path}"]`);
    await driver.wait(until.elementLocated(row('app.py')), 15_000).click();
    await waitForStatus(driver, /^app\.py — /);
    await driver.findElement(By.css('.diff-toggle')).click();
    assert.ok(
      await waitUntil(async () => (await driver.findElements(By.css('.dl'))).length > 0, 5000),
    );
    // A changed line selected in the diff shows the selection, not the tint (and the composer).
    await clickLine(driver, 2);
    await driver.wait(until.elementLocated(By.css('#center .inline-composer')), 5_000);
    const [drawn, selected] = /** @type {[string, string]} */ (
      await driver.executeScript(`
        const probe = document.createElement('div');
        probe.style.background = 'var(--sel)';
        document.body.append(probe);
        const selected = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return [getComputedStyle(document.querySelector('#center .cl[data-line="2"]')).backgroundColor, selected];
      `)
    );
    assert.equal(drawn, selected);
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `diff, ${theme}`);
    }
    await driver.findElement(row('old.py')).click();
    await waitForStatus(driver, /^old\.py — deleted/);
    for (const theme of /** @type {const} */ (['dark', 'light'])) {
      await setTheme(driver, theme);
      assert.deepEqual(await seriousViolations(driver), [], `deleted file, ${theme}`);
    }
  });
});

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
