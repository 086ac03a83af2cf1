// The project is live in the desktop window: another process (this test) writes into the open
// folder, and the viewer follows through the host's change watch. The open file reloads, its
// comments move with their lines or go outdated, files that come and go show in the tree, and the
// export records which comments are outdated.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import { makeTempProject, withApp } from './harness.mjs';
import {
  addComment,
  clickButton,
  clickLine,
  fileRowPaths,
  openTreeFile,
  textsOf,
  waitForStatus,
} from './ui-steps.mjs';

const APP = [
  'import os',
  '',
  'def main():',
  '    return os.getcwd()',
  '',
  'def helper():',
  '    pass',
];

/**
 * The text of line `line` of the open file, or null while it has no row.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {number} line
 * @returns {Promise<string | null>}
 */
function lineText(driver, line) {
  return driver.executeScript(
    `const row = document.querySelector('#center .cl[data-line="' + arguments[0] + '"] .src');
     return row ? row.textContent : null;`,
    line,
  );
}

/**
 * Each comment in the side panel: its body, its place and its mark (moved or outdated).
 * @param {import('selenium-webdriver').WebDriver} driver
 * @returns {Promise<string[][]>}
 */
function commentMarks(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('#comment-list .comment')].map((row) => [
       row.querySelector('.c-body').textContent.trim(),
       row.querySelector('.c-where').textContent,
       row.querySelector('.c-moved, .c-outdated')?.textContent ?? '',
     ]);`,
  );
}

test('the viewer follows what another process writes into the open folder', async (t) => {
  const project = makeTempProject({
    'app.py': APP.join('\n'),
    'lib/util.py': 'x = 1\n',
    'README.md': '# Live\n',
  });
  t.after(project.cleanup);
  const write = (/** @type {string} */ rel, /** @type {string} */ text) =>
    writeFileSync(join(project.root, rel), text);

  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, /^(Detected|Opened)/, 30_000);
    await openTreeFile(driver, 'app.py');
    await waitForStatus(driver, 'app.py — 7 lines');
    await clickLine(driver, 3);
    await clickLine(driver, 4, true);
    await addComment(driver, { severity: 'should', body: 'Say which folder', ground: false });
    await clickLine(driver, 7);
    await addComment(driver, { severity: 'note', body: 'Needed?', ground: false });
    await driver.wait(
      async () => (await textsOf(driver, '#comment-list .comment')).length === 2,
      5000,
    );

    await t.test('an edit reloads the open file and its comments follow their lines', async () => {
      // Two lines above the first comment; the second comment's line replaced.
      write('app.py', ['"""Tools."""', '', ...APP.slice(0, 6), '    return 42'].join('\n'));
      await driver.wait(async () => (await lineText(driver, 1)) === '"""Tools."""', 10_000);
      await waitForStatus(driver, /^app\.py changed on disk — reloaded, 9 lines/);
      assert.equal(await lineText(driver, 9), '    return 42');

      assert.deepEqual(await commentMarks(driver), [
        ['Say which folder', 'L5–6', 'moved from L3–4'],
        ['Needed?', 'L7', 'outdated'],
      ]);
      assert.deepEqual(await textsOf(driver, '#center .inline-comment.outdated .ic-outdated'), [
        'outdated',
      ]);
    });

    await t.test(
      'files created and deleted by another process come and go in the tree',
      async () => {
        await driver.findElement(By.css('#tree .tree-row[title="lib"]')).click();
        await driver.wait(async () => (await fileRowPaths(driver)).includes('lib/util.py'), 5000);
        write('lib/new_module.py', 'y = 2\n');
        rmSync(join(project.root, 'README.md'));
        await driver.wait(async () => {
          const paths = await fileRowPaths(driver);
          return paths.includes('lib/new_module.py') && !paths.includes('README.md');
        }, 10_000);
        assert.deepEqual(await fileRowPaths(driver), [
          'lib/new_module.py',
          'lib/util.py',
          'app.py',
        ]);
        // The open file is still the one shown.
        assert.equal(await lineText(driver, 1), '"""Tools."""');
      },
    );

    await t.test('the export records the outdated comment', async () => {
      await clickButton(driver, 'Export review');
      await waitForStatus(
        driver,
        'Wrote review.md (root) + .quarn/review/review.json into the project.',
      );
      const json =
        /** @type {{ comments: { body: string, range: object, outdated?: boolean }[] }} */ (
          assertValidReviewJson(
            readFileSync(join(project.root, '.quarn/review/review.json'), 'utf8'),
          )
        );
      assert.deepEqual(
        json.comments.map((c) => [c.body, c.range, c.outdated]),
        [
          ['Say which folder', { start: 5, end: 6 }, undefined],
          ['Needed?', { start: 7, end: 7 }, true],
        ],
      );
      const markdown = readFileSync(join(project.root, 'review.md'), 'utf8');
      assert.match(markdown, /^### \[Note\] line 7 \(outdated\)$/m);
      assert.match(markdown, /^### \[Should\] lines 5-6$/m);
    });
  });
});
