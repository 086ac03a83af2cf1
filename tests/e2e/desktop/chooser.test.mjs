// "Open folder…" through the real GTK folder chooser, driven from the keyboard with xdotool as a
// reviewer would: type the path into the location field, confirm; then open it again and cancel.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { copyFixture } from '../../fixtures/projects.mjs';
import { withApp } from './harness.mjs';
import { cancelChooser, chooseFolder, findWindow } from './x-input.mjs';
import { clickButton, statusText, waitForStatus } from './ui-steps.mjs';

test('the folder chooser', async (t) => {
  const project = copyFixture('nodejs-api');
  t.after(project.cleanup);
  await withApp({}, async ({ driver }) => {
    await t.test('a path typed into the location field opens that folder', async () => {
      await clickButton(driver, 'Open folder…');
      await chooseFolder(project.root);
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
        await cancelChooser();
        await waitForStatus(driver, before);
        assert.equal(
          await driver.findElement(By.css('#stack-badge .badge')).getText(),
          'quarn-nodejs · 100%',
        );
      },
    );
  });
});
