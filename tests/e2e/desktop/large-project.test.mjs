// A large project in the desktop application: an 8000-entry tree cut at the scan's cap, the
// filter over it, and a 6000-line file commented near its end, whose long line scrolls sideways.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { withApp } from './harness.mjs';
import { addComment, clickLine, openTreeFile, textsOf, typeFilter } from './ui-steps.mjs';

test('a large project', async (t) => {
  const project = mkdtempSync(join(tmpdir(), 'quarn-large-'));
  t.after(() => rmSync(project, { recursive: true, force: true }));
  const lines = Array.from({ length: 6000 }, (_, i) => `line_${i + 1} = ${i + 1}`);
  lines[99] = `long = "${'x'.repeat(600)}"  # end of the long line`;
  writeFileSync(join(project, 'six.py'), lines.join('\n'));
  // With six.py, 8001 entries: the scan lists the first 8000.
  for (let d = 0; d < 40; d++) {
    const dir = join(project, `pkg_${String(d).padStart(2, '0')}`);
    mkdirSync(dir);
    for (let f = 0; f < 199; f++) writeFileSync(join(dir, `mod_${f}.py`), '');
  }
  await withApp({ args: [project] }, async ({ driver }) => {
    const text = (/** @type {string} */ selector) =>
      driver.executeScript(
        'return document.querySelector(arguments[0])?.textContent ?? null',
        selector,
      );
    const rowClass = (/** @type {number} */ line) =>
      driver.executeScript(
        'return document.querySelector(`#center .cl[data-line="${arguments[0]}"]`)?.className ?? null',
        line,
      );

    await t.test('the tree notes the scan cap and the filter says where it cuts', async () => {
      await driver.wait(until.elementLocated(By.css('#tree .tree-row[title="six.py"]')), 15_000);
      assert.equal(
        await text('#tree .tree-foot'),
        'The project is larger than this: only the first 8000 entries are listed.',
      );
      await typeFilter(driver, 'mod_1');
      await driver.wait(
        async () => /^first 2000 of \d+ shown$/.test(await text('#tree .tree-head')),
        5_000,
      );
      assert.ok((await textsOf(driver, '#tree .tree-row')).length < 200);
      await typeFilter(driver, Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      await driver.wait(async () => (await text('#tree .tree-head')) === '', 5_000);
    });

    await t.test(
      'go to line 5990 of a 6000-line file, comment on it, and scroll a long line sideways',
      async () => {
        await openTreeFile(driver, 'six.py');
        await driver.wait(async () => (await rowClass(1)) !== null, 10_000);
        await driver.findElement(By.css('#center .goto-line')).sendKeys('5990', Key.ENTER);
        await driver.wait(async () => (await rowClass(5990)) === 'cl target cursor', 5_000);
        assert.equal(await rowClass(1), null);

        await clickLine(driver, 5990);
        await driver.wait(until.elementLocated(By.css('#center .inline-composer .ic-body')), 5_000);
        assert.equal(await text('#center .ic-head'), 'Comment on line 5990');
        await addComment(driver, { severity: 'must-fix', body: 'Near the end', ground: false });
        await driver.wait(
          async () => (await rowClass(5990)) === 'cl has-comment target cursor',
          5_000,
        );
        assert.equal(await text('#center .cl[data-line="5990"] .cm'), '●');
        assert.equal(await text('#center .inline-comment'), 'Must fixNear the end');

        await driver.findElement(By.css('#center .goto-line')).clear();
        await driver.findElement(By.css('#center .goto-line')).sendKeys('100', Key.ENTER);
        await driver.wait(async () => (await rowClass(100)) === 'cl target cursor', 5_000);
        const [scrolled, overflowBefore, overflowAfter] = await driver.executeScript(`
        const code = document.querySelector('#center .code');
        const src = code.querySelector('.cl[data-line="100"] .src');
        const overflow = () => src.getBoundingClientRect().right - code.getBoundingClientRect().right;
        code.scrollLeft = 0;
        const before = overflow();
        code.scrollLeft = code.scrollWidth;
        return [code.scrollLeft, before, overflow()];`);
        assert.ok(overflowBefore > 3000, `the long line reaches ${overflowBefore}px past the view`);
        assert.ok(scrolled > 3000, `scrolled ${scrolled}px sideways`);
        assert.ok(overflowAfter <= 0, `the line's end is in view (${overflowAfter})`);
      },
    );
  });
});
