// A reviewer's first comment in the desktop application: Demo, open a file from the tree, click
// a line, write and add a comment, grounded through the host's HTTP relay against a loopback
// retrieval stand-in.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { withApp } from './harness.mjs';

test('Demo, open src/routes/users.py, click line 7 and add a comment', () =>
  withApp({ rag: true }, async ({ driver, rag }) => {
    const css = (/** @type {string} */ selector) => driver.findElement(By.css(selector));
    const text = (/** @type {string} */ selector) =>
      driver.executeScript(
        'return document.querySelector(arguments[0])?.textContent ?? null',
        selector,
      );

    await driver.wait(until.elementLocated(By.css('#center .placeholder')), 10_000);
    await driver.findElement(By.xpath("//button[text()='Demo']")).click();
    await driver.wait(async () => (await text('#stack-badge')) === 'quarn-python · 90%', 5_000);

    await driver
      .findElement(By.xpath("//button[contains(@class,'chip')][text()='routes']"))
      .click();
    await driver
      .wait(until.elementLocated(By.css('#tree .tree-row[title="src/routes/users.py"]')), 5_000)
      .click();
    await driver.wait(
      async () => (await driver.findElements(By.css('#center .cl'))).length === 17,
      5_000,
    );
    assert.equal(await text('#center .code-header .path'), 'src/routes/users.py');

    const line7 = () =>
      driver.findElement(By.xpath("//div[contains(@class,'cl')][span[@class='ln'][text()='7']]"));
    // A pointer click at the row: WebKitWebDriver reports rows inside content-visibility blocks as not
    // interactable (for clicks and for pointer moves to an element), though they are on screen and
    // hit-testable, so the pointer goes to the row's centre by viewport coordinates.
    const box = /** @type {[number, number]} */ (
      await driver.executeScript(
        'const r = arguments[0].getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]',
        await line7(),
      )
    );
    await driver.actions().move({ x: box[0], y: box[1] }).click().perform();
    const body = await driver.wait(
      until.elementLocated(By.css('#center .inline-composer .ic-body')),
      5_000,
    );
    assert.equal(await text('#center .ic-head'), 'Comment on line 7');
    assert.equal(await text('#center .sel-info'), 'lines 7 selected');
    assert.equal(
      await driver.executeScript('return document.activeElement.className'),
      'input area ic-body',
    );

    await css('#center .ic-tags').sendKeys('orm, performance');
    await body.sendKeys('Paginate this query.');
    await css('#center .ic-add').click();

    await driver.wait(
      async () => (await driver.findElements(By.css('#center .inline-composer'))).length === 0,
      5_000,
    );
    assert.match(String(await line7().getAttribute('class')), /\bhas-comment\b/);
    assert.equal(await line7().findElement(By.css('.cm')).getAttribute('title'), '1 comment(s)');
    assert.equal(await text('#center .hint'), 'Click a line to comment · Shift-click to extend');

    await driver.wait(
      async () => (await text('#status')) === 'Attached 3 grounded snippet(s).',
      10_000,
    );
    const searches = rag.requests.filter((r) => r.path === '/v1/search');
    assert.equal(searches.length, 1);
    assert.equal(
      searches[0].json.query,
      'Paginate this query.\n    users = User().select()   # unbounded: no limit, no pagination',
    );
  }));
