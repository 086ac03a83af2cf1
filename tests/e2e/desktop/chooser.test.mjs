// "Open folder…" through the real GTK folder chooser, driven from the keyboard with xdotool as a
// reviewer would: type the path into the location field, confirm; then open it again and cancel.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { copyFixture } from '../../fixtures/projects.mjs';
import { withApp } from './harness.mjs';
import { clickButton, statusText, waitForStatus } from './ui-steps.mjs';

const run = promisify(execFile);
const pause = (/** @type {number | undefined} */ ms) => new Promise((r) => setTimeout(r, ms));

/**
 * @param {string[]} args
 */
async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 15_000 });
  return stdout.trim();
}

/** Waits for the chooser window, gives it the keyboard and returns its id. */
async function focusChooser() {
  const id = (await xdotool('search', '--sync', '--onlyvisible', '--name', '^Open folder$')).split(
    '\n',
  )[0];
  await xdotool('windowfocus', '--sync', id);
  await pause(300);
  return id;
}

async function chooserOpen() {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', '^Open folder$')) !== '';
  } catch {
    return false; // xdotool exits non-zero when nothing matches
  }
}

test('the folder chooser', async (t) => {
  const project = copyFixture('nodejs-api');
  t.after(project.cleanup);
  await withApp({}, async ({ driver }) => {
    await t.test('a path typed into the location field opens that folder', async () => {
      await clickButton(driver, 'Open folder…');
      await focusChooser();
      await xdotool('key', 'ctrl+l');
      await xdotool('type', '--delay', '5', project.root);
      await pause(300);
      // Drop any inline completion the location field appended, then confirm.
      await xdotool('key', 'Delete', 'Return');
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
      assert.equal(await chooserOpen(), false);
    });

    await t.test(
      'cancelling the chooser leaves the project and the status line as they were',
      async () => {
        const before = await statusText(driver);
        await clickButton(driver, 'Open folder…');
        await focusChooser();
        assert.equal(await statusText(driver), `⏳ Opening folder…  ·  ${before}`);
        await xdotool('key', 'Escape');
        await waitForStatus(driver, before);
        assert.equal(await chooserOpen(), false);
        assert.equal(
          await driver.findElement(By.css('#stack-badge .badge')).getText(),
          'quarn-nodejs · 100%',
        );
      },
    );
  });
});
