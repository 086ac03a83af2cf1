// "Open folder…" through the real GTK folder chooser, driven from the keyboard with xdotool as a
// reviewer would: type the path into the location field, confirm; then open it again and cancel.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { copyFixture } from '../../fixtures/projects.mjs';
import { findWindow, waitUntil, withApp } from './harness.mjs';
import { clickButton, statusText, waitForStatus } from './ui-steps.mjs';

const run = promisify(execFile);
const CHOOSER = '^Open folder$';

/**
 * @param {string[]} args
 */
async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

/** The chooser's window id, or '' while none is shown. */
async function chooserWindow() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', CHOOSER)).split('\n')[0] ?? '';
  } catch {
    return ''; // xdotool exits non-zero when nothing matches
  }
}

/**
 * Gives the chooser the keyboard and presses `keys` (one xdotool command each) until it closes.
 * A chooser just shown may not take keys yet, and nothing outside it tells when it does: each
 * try waits for the window to go, and only a chooser still open after that is tried again.
 * @param {string[][]} keys
 */
async function answerChooser(keys) {
  await findWindow('Open folder');
  const closed = await waitUntil(
    async () => {
      const id = await chooserWindow();
      if (id === '') return true;
      await xdotool('windowfocus', '--sync', id);
      for (const command of keys) await xdotool(...command);
      return waitUntil(async () => (await chooserWindow()) === '', 5_000);
    },
    30_000,
    0,
  );
  assert.ok(closed, 'the chooser closes');
}

test('the folder chooser', async (t) => {
  const project = copyFixture('nodejs-api');
  t.after(project.cleanup);
  await withApp({}, async ({ driver }) => {
    await t.test('a path typed into the location field opens that folder', async () => {
      await clickButton(driver, 'Open folder…');
      // The location field, emptied; the path; any inline completion the field appended
      // dropped; confirmed. The project's folder is the only one in its parent, so a completion
      // that lands later can only add the separator.
      await answerChooser([
        ['key', 'ctrl+l', 'ctrl+a', 'BackSpace'],
        ['type', '--delay', '5', project.root],
        ['key', 'Delete', 'Return'],
      ]);
      await waitForStatus(driver, 'Detected quarn-nodejs (100% confident).');
      assert.equal(
        await driver.findElement(By.css('#stack-badge .badge')).getText(),
        'quarn-nodejs · 100%',
      );
      assert.deepEqual(
        await driver.executeScript(
          "return [...document.querySelectorAll('.layout-chips .chip')].map((c) => c.title)",
        ),
        ['src/routes', 'src/models'],
      );
    });

    await t.test(
      'cancelling the chooser leaves the project and the status line as they were',
      async () => {
        const before = await statusText(driver);
        await clickButton(driver, 'Open folder…');
        await findWindow('Open folder');
        assert.equal(await statusText(driver), `⏳ Opening folder…  ·  ${before}`);
        await answerChooser([['key', 'Escape']]);
        await waitForStatus(driver, before);
        assert.equal(
          await driver.findElement(By.css('#stack-badge .badge')).getText(),
          'quarn-nodejs · 100%',
        );
      },
    );
  });
});
