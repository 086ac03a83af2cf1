// Project search in the desktop window: the host's ripgrep run behind `search_text`, streamed
// to the page through the cursor, results opened at their line, file text shown as text.
import assert from 'node:assert/strict';
import { symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { invoke, makeTempProject, withApp } from './harness.mjs';
import { statusText, textsOf } from './ui-steps.mjs';

const HOSTILE = 'needle <img src=x onerror="window.__owned=1"><script>window.__owned=2</script>';
const filler = (/** @type {number} */ n) =>
  Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');

test('project search in the desktop window', async (t) => {
  const project = makeTempProject({
    'src/app.py': `${filler(150)}\nneedle = find()\n${filler(50)}\n`,
    'web/page.html': `${HOSTILE}\n`,
    'node_modules/pkg/index.js': 'needle\n',
    'generated/out.txt': 'needle\n',
    '.gitignore': 'generated/\n',
    'README.md': 'No Needle here? NEEDLE.\n',
  });
  const outside = makeTempProject({ 'secret.txt': 'needle outside\n' });
  symlinkSync(outside.root, join(project.root, 'outlink'));
  writeFileSync(join(project.root, 'data.bin'), Buffer.from('needle\0\x01'));
  t.after(() => {
    project.cleanup();
    outside.cleanup();
  });
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await driver.wait(async () => /^Detected|^Opened/.test(await statusText(driver)), 20_000);

    await t.test(
      'search_text answers the whole result, and streams it through a cursor',
      async () => {
        const whole = await invoke(driver, 'search_text', { root: project.root, query: 'needle' });
        assert.equal(whole.ok, true);
        const paths = whole.value.matches
          .map(
            (/** @type {{ path: string, line: number, column: number }} */ m) =>
              `${m.path}:${m.line}:${m.column}`,
          )
          .sort();
        assert.deepEqual(paths, ['README.md:1:4', 'src/app.py:151:1', 'web/page.html:1:1']);
        assert.deepEqual(
          [whole.value.files, whole.value.total, whole.value.truncated, whole.value.done],
          [3, 3, false, true],
        );

        let reply = await invoke(driver, 'search_text', {
          root: project.root,
          query: 'line',
          stream: true,
          maxResults: 100,
        });
        let received = reply.value.matches.length;
        while (!reply.value.done) {
          reply = await invoke(driver, 'search_text', {
            root: project.root,
            search: reply.value.search,
            from: received,
          });
          received += reply.value.matches.length;
        }
        assert.deepEqual([received, reply.value.total, reply.value.truncated], [100, 200, true]);

        const bad = await invoke(driver, 'search_text', {
          root: project.root,
          query: '(open',
          regex: true,
        });
        assert.equal(bad.ok, false);
        assert.match(bad.error, /regex parse error[\s\S]*unclosed group/);
        assert.deepEqual(await invoke(driver, 'cancel_search', {}), { ok: true, value: null });
      },
    );

    await t.test(
      'Ctrl+Shift+F searches, shows hostile text as text and opens a result at its line',
      async () => {
        await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f').perform();
        await driver.actions().keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
        const query = driver.findElement(By.css('.search-input'));
        await driver.wait(
          () =>
            driver.executeScript(
              "return document.activeElement.classList.contains('search-input')",
            ),
          5000,
        );
        await query.sendKeys('needle');

        let summary = '';
        await driver
          .wait(async () => {
            summary = (await textsOf(driver, '.search-summary')).join();
            return summary === '3 results in 3 files';
          }, 10_000)
          .catch(() => assert.fail(`search summary stayed ${JSON.stringify(summary)}`));
        const hostile = await driver.executeScript(
          `const group = [...document.querySelectorAll('.search-group')]
           .find((g) => g.querySelector('.search-file').title === 'web/page.html');
         const text = group.querySelector('.search-text');
         return [text.textContent, text.querySelectorAll('img, script').length,
                 [...text.querySelectorAll('mark')].map((m) => m.textContent), window.__owned ?? null];`,
        );
        assert.deepEqual(hostile, [HOSTILE, 0, ['needle'], null]);

        await driver
          .findElement(By.xpath("//div[contains(@class,'search-hit')][@title='src/app.py:151:1']"))
          .click();
        await driver.wait(
          async () => (await textsOf(driver, '.code-header .path')).join() === 'src/app.py',
          10_000,
        );
        await driver.wait(
          async () => (await textsOf(driver, '.cl.sel .ln')).join() === '151',
          5000,
        );
        const inView = await driver.executeScript(
          `const row = document.querySelector('.cl.sel');
         const box = row.closest('.center-pane').getBoundingClientRect();
         const r = row.getBoundingClientRect();
         return r.top >= box.top && r.bottom <= box.bottom;`,
        );
        assert.equal(inView, true);
      },
    );

    await t.test('the include and exclude fields reach the host as glob lists', async () => {
      await driver.findElement(By.css('.search-include')).sendKeys('*.py, *.{html,md}');
      await driver.findElement(By.css('.search-exclude')).sendKeys('web', Key.ENTER);
      /** @type {string[]} */
      let files = [];
      await driver
        .wait(async () => {
          files = await driver.executeScript(
            "return [...document.querySelectorAll('.search-file')].map((row) => row.title).sort()",
          );
          return files.join() === 'README.md,src/app.py';
        }, 10_000)
        .catch(() => assert.fail(`files shown stayed ${JSON.stringify(files)}`));
    });
  });
});
