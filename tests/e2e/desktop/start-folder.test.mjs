// A folder named on the command line that does not exist: the window opens all the same and the
// status line says why the folder could not be opened.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeTempProject, withApp } from './harness.mjs';
import { waitForStatus } from './ui-steps.mjs';

test('a start-up folder that does not exist opens the window with the reason in the status', async (t) => {
  const parent = makeTempProject({ 'kept/': '' });
  t.after(parent.cleanup);
  const missing = join(parent.root, 'gone');
  await withApp({ args: [missing] }, async ({ driver }) => {
    await waitForStatus(driver, `Open folder failed: ${missing} is not a directory`);
    assert.equal(await driver.getTitle(), 'Quarn Code Viewer');
  });
});
