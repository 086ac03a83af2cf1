// Takes docs/screenshot.png from the real binary: the demo project with a comment and the
// composer open. Run under a virtual display:
//   xvfb-run -a -s '-screen 0 1600x1000x24' node scripts/screenshot.mjs
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { withApp } from '../tests/e2e/desktop/harness.mjs';
import { findWindow } from '../tests/e2e/desktop/x-input.mjs';
import {
  addComment,
  clickLine,
  openTreeFile,
  waitForStatus,
} from '../tests/e2e/desktop/ui-steps.mjs';

const output = join(dirname(fileURLToPath(import.meta.url)), '..', 'docs', 'screenshot.png');
await withApp({}, async ({ driver }) => {
  await driver.findElement(By.xpath("//button[normalize-space(.)='Demo']")).click();
  await driver.findElement(By.xpath("//button[contains(@class,'chip') and .='routes']")).click();
  await openTreeFile(driver, 'src/routes/users.py');
  await waitForStatus(driver, /^src\/routes\/users\.py — /);
  await clickLine(driver, 6);
  await clickLine(driver, 8, true);
  await addComment(driver, {
    severity: 'must-fix',
    tags: 'orm, perf',
    body: 'Unbounded select: paginate with limit/offset before this ships.',
    ground: false,
  });
  await clickLine(driver, 14);
  await driver.findElement(By.css('.ic-body')).sendKeys('Validate name before it reaches the ORM.');
  await driver.executeScript('document.activeElement.blur()');
  // Two frames: the one that drops the focus ring has been drawn before the window is read.
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
  execFileSync('import', [
    '-window',
    await findWindow('demo-quarn-python — Quarn Code Viewer'),
    output,
  ]);
  console.log(`wrote ${output}`);
});
