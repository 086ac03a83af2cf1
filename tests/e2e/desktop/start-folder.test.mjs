// A folder named on the command line that does not exist: the window opens all the same and the
// status line says why the folder could not be opened.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchApp, makeTempProject, waitForPage } from './harness.mjs';
import { waitForStatus } from './ui-steps.mjs';

const parent = makeTempProject({ 'kept/': '' });
let app;

before(async () => {
  app = await launchApp({ args: [join(parent.root, 'gone')] });
  await waitForPage(app.driver);
});

after(async () => {
  await app?.close();
  parent.cleanup();
});

test('a start-up folder that does not exist opens the window with the reason in the status', async () => {
  const missing = join(parent.root, 'gone');
  await waitForStatus(app.driver, `Open folder failed: ${missing} is not a directory`);
  assert.equal(await app.driver.getTitle(), 'Quarn Code Viewer');
});
