// A project whose file names are not all UTF-8, opened from the command line: each such name is
// its own tree row, dimmed, saying why it cannot be opened, and clicking it opens nothing.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { basename } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeTempProject, withApp } from './harness.mjs';
import { waitForStatus } from './ui-steps.mjs';

const UNREADABLE = "this file's name is not valid UTF-8 and cannot be opened here";

test('names that are not UTF-8 show as distinct dimmed rows that do not open', async (t) => {
  const project = makeTempProject({ 'ok.py': 'x = 1\n' });
  t.after(project.cleanup);
  for (const byte of [0xfe, 0xff]) {
    const name = Buffer.concat([
      Buffer.from(`${project.root}/bad`),
      Buffer.from([byte]),
      Buffer.from('.py'),
    ]);
    writeFileSync(name, 'y = 2\n');
  }

  await withApp({ args: [project.root] }, async ({ driver }) => {
    const label = basename(project.root);
    await waitForStatus(driver, `Opened ${label}. Could not confidently detect a Quarn stack.`);
    const rows = await driver.executeScript(
      `return [...document.querySelectorAll('#tree .tree-row.file')].map((row) => ({
         name: row.querySelector('.nm').textContent,
         cls: row.className,
         title: row.title,
         color: getComputedStyle(row).color,
         fontStyle: getComputedStyle(row).fontStyle,
       }));`,
    );
    // Dimmed: drawn in another colour than a readable name, and in italics.
    const readableColor = rows.find(
      (/** @type {{name: string}} */ row) => row.name === 'ok.py',
    )?.color;
    const dimmed = { cls: 'tree-row file unreadable', title: UNREADABLE, fontStyle: 'italic' };
    assert.deepEqual(
      rows.map((/** @type {{color: string}} */ { color, ...row }) => ({
        ...row,
        dimmed: color !== readableColor,
      })),
      [
        { name: 'bad\uFFFD.py', ...dimmed, dimmed: true },
        { name: 'bad\uFFFD.py (2)', ...dimmed, dimmed: true },
        { name: 'ok.py', cls: 'tree-row file', title: 'ok.py', fontStyle: 'normal', dimmed: false },
      ],
    );

    // A real click on each dimmed row, then on the readable file: only that one opens.
    for (const row of await driver.findElements(By.css('#tree .tree-row.unreadable')))
      await row.click();
    await driver.findElement(By.css('#tree .tree-row[title="ok.py"]')).click();
    await waitForStatus(driver, 'ok.py — 2 lines');
    const active = await driver.executeScript(
      "return [...document.querySelectorAll('#tree .tree-row.active')].map((row) => row.title);",
    );
    assert.deepEqual(active, ['ok.py']);
  });
});
