// The window through the real binary: its GTK title names the open project, the recent
// projects and zoom survive a restart in the settings file under XDG_CONFIG_HOME, Ctrl+= zooms
// the web view itself, and the menu bar's items run the page's commands.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeTempProject, waitUntil, withApp } from './harness.mjs';
import { findWindow, pressKeys } from './x-input.mjs';
import { waitForStatus } from './ui-steps.mjs';

/** @param {string} file */
function readSettings(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

/** The GTK window's own title, as the window manager sees it. @param {string} id */
function windowName(id) {
  return execFileSync('xdotool', ['getwindowname', id]).toString().trim();
}

/**
 * Waits until the web view shows the page at `level`: the window is that many times fewer CSS
 * pixels across.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {number} level
 */
function zoomedTo(driver, level) {
  return waitUntil(async () => {
    const [inner, outer] = /** @type {number[]} */ (
      await driver.executeScript('return [innerWidth, outerWidth]')
    );
    return Math.abs(inner - outer / level) <= 1;
  }, 10_000);
}

test('the title, recent projects and zoom, across a restart', async (t) => {
  const project = makeTempProject({ 'app.py': 'print("shop")\n', 'README.md': '# Shop\n' });
  const config = mkdtempSync(join(tmpdir(), 'quarn-config-'));
  t.after(() => {
    project.cleanup();
    rmSync(config, { recursive: true, force: true });
  });
  const settingsFile = join(config, 'quarn-code-viewer', 'settings.json');
  const name = basename(project.root);
  const title = `${name} — Quarn Code Viewer`;

  await withApp({ args: [project.root], env: { XDG_CONFIG_HOME: config } }, async ({ driver }) => {
    const id = await findWindow(title);
    assert.equal(windowName(id), title);
    assert.equal(await driver.getTitle(), title);
    assert.ok(
      await waitUntil(
        () => readSettings(settingsFile)?.recentProjects?.[0]?.root === project.root,
        10_000,
      ),
      'the opened folder is written to the settings file',
    );

    assert.ok(await zoomedTo(driver, 1), 'the page starts at 100 %');
    pressKeys(id, 'ctrl+equal');
    assert.ok(await zoomedTo(driver, 1.1), 'the web view zooms in to 110 %');
    assert.ok(await waitUntil(() => readSettings(settingsFile)?.zoom === 1.1, 10_000));
  });

  await withApp({ env: { XDG_CONFIG_HOME: config } }, async ({ driver }) => {
    const id = await findWindow('Quarn Code Viewer');
    // The zoom is back before anything is clicked.
    assert.ok(await zoomedTo(driver, 1.1), 'the remembered zoom applies again');
    // Back to 100 %: the driver's clicks land where the page is drawn only when unzoomed.
    pressKeys(id, 'ctrl+0');
    assert.ok(await zoomedTo(driver, 1), 'Ctrl+0 resets the zoom');
    const recent = await driver.wait(
      async () => (await driver.findElements(By.css('#center .recent-project')))[0],
      15_000,
    );
    assert.equal(await recent.findElement(By.css('.recent-label')).getText(), name);
    await recent.click();
    await waitForStatus(driver, `Opened ${name}. Could not confidently detect a Quarn stack.`);
    await driver.findElement(By.css('#tree .tree-row[title="app.py"]'));
    assert.equal(windowName(id), title);
    assert.equal(existsSync(join(config, 'quarn-code-viewer')), true);
  });
});

/** The visible windows of the application: its own and any menu popped up. */
function appWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'quarn-code-viewer'])
      .toString()
      .trim()
      .split('\n');
  } catch {
    return [];
  }
}

/**
 * Presses `key` and waits until the set of popped-up menus has changed.
 * @param {string} key
 * @param {string} [menu] the menu it should open, for the failure's message
 */
async function pressForMenu(key, menu = key) {
  const before = appWindows().join();
  execFileSync('xdotool', ['key', key]);
  assert.ok(
    await waitUntil(() => appWindows().join() !== before, 10_000),
    `${menu} opens after ${key}`,
  );
}

test('menu bar items run the page commands', async (t) => {
  const project = makeTempProject({ 'app.py': 'x = 1\n' });
  t.after(project.cleanup);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    const id = await findWindow(`${basename(project.root)} — Quarn Code Viewer`);
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    // F10 opens the first menu and → the File menu; ↓ ↓ reaches its second item, Open Recent….
    await pressForMenu('F10');
    await pressForMenu('Right');
    execFileSync('xdotool', ['key', 'Down', 'Down', 'Return']);
    const dialog = await driver.wait(
      async () => (await driver.findElements(By.css('.recent-dialog')))[0],
      10_000,
    );
    const labels = await dialog.findElements(By.css('.recent-label'));
    assert.deepEqual(await Promise.all(labels.map((label) => label.getText())), [
      basename(project.root),
    ]);
    pressKeys(id, 'Escape');
    await driver.wait(
      async () => (await driver.findElements(By.css('.recent-dialog'))).length === 0,
      10_000,
      'Escape closes the dialog',
    );

    // View is the fourth menu; its fifth item opens the Theme submenu, whose second is Light.
    await pressForMenu('F10');
    for (const menu of ['File', 'Edit', 'View']) await pressForMenu('Right', menu);
    execFileSync('xdotool', ['key', 'Down', 'Down', 'Down', 'Down', 'Down']);
    await pressForMenu('Right', 'Theme');
    // A submenu opened by → has its first item chosen already.
    execFileSync('xdotool', ['key', 'Down', 'Return']);
    await driver.wait(
      async () =>
        (await driver.executeScript('return document.documentElement.dataset.theme')) === 'light',
      10_000,
      'View → Theme → Light marks the page light',
    );
  });
});

test('a settings file that cannot be read is reported, and kept when new settings are saved', async (t) => {
  const config = mkdtempSync(join(tmpdir(), 'quarn-config-'));
  t.after(() => rmSync(config, { recursive: true, force: true }));
  const folder = join(config, 'quarn-code-viewer');
  const file = join(folder, 'settings.json');
  mkdirSync(folder);
  writeFileSync(file, '{ "zoom": 1.1, ');
  await withApp({ env: { XDG_CONFIG_HOME: config } }, async ({ driver }) => {
    await waitForStatus(
      driver,
      new RegExp(
        `^Settings not read \\(the defaults apply; the stored ones are kept\\): ${file} is not valid JSON: `,
      ),
    );
    assert.ok(await zoomedTo(driver, 1), 'the defaults apply');
    pressKeys(await findWindow('Quarn Code Viewer'), 'ctrl+equal');
    await waitForStatus(
      driver,
      /^The settings that could not be read were kept as (\S+); new ones are saved in /,
    );
    const kept = readdirSync(folder).filter((name) => name.startsWith('settings.unreadable-'));
    assert.equal(kept.length, 1);
    assert.equal(readFileSync(join(folder, kept[0] ?? ''), 'utf8'), '{ "zoom": 1.1, ');
    assert.equal(readSettings(file)?.zoom, 1.1);
  });
});
