// A review is never lost, misfiled or overwritten, in the real application: it resumes from the
// review.json of an earlier sitting, an unreadable one is moved aside rather than replaced,
// another project is opened only after asking and then holds none of the old comments, and a
// second new plan never replaces the first.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { copyFixture } from '../../fixtures/projects.mjs';
import { assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import { withApp } from './harness.mjs';
import { chooseFolder } from './x-input.mjs';
import { addComment, clickButton, clickLine, openTreeFile, waitForStatus } from './ui-steps.mjs';

const DETECTED = 'Detected quarn-python (100% confident).';
const WROTE = 'Wrote review.md (root) + .quarn/review/review.json into the project.';

/** @typedef {import('selenium-webdriver').WebDriver} WebDriver */
/** @typedef {{ id: string, body: string, createdAt: string }} ExportedComment */
/** @typedef {{ generatedAt: string, comments: ExportedComment[] }} ExportedReview */

/**
 * Opens app.py and adds a comment on `line`.
 * @param {WebDriver} driver
 * @param {number} line
 * @param {string} body
 */
async function commentOn(driver, line, body) {
  await openTreeFile(driver, 'app.py');
  await waitForStatus(driver, /^app\.py — \d+ lines$/);
  await clickLine(driver, line);
  await driver.wait(until.elementLocated(By.css('#center .inline-composer .ic-body')), 5_000);
  await addComment(driver, { severity: 'should', body, ground: false });
  await driver.wait(
    async () => (await driver.findElements(By.css('#center .inline-composer'))).length === 0,
    5_000,
  );
}

/**
 * @param {WebDriver} driver
 * @param {string | RegExp} status
 */
async function exportReview(driver, status = WROTE) {
  await clickButton(driver, 'Export review');
  await waitForStatus(driver, status);
}

/**
 * @param {string} root
 * @returns {ExportedReview}
 */
function reviewJson(root) {
  return /** @type {ExportedReview} */ (
    assertValidReviewJson(readFileSync(join(root, '.quarn/review/review.json'), 'utf8'))
  );
}

const bodies = (/** @type {ExportedReview} */ document) => document.comments.map((c) => c.body);

/** @param {WebDriver} driver */
async function dialogText(driver) {
  const dialog = await driver.wait(until.elementLocated(By.css('#dialog-host .dialog')), 5_000);
  return dialog.findElement(By.css('.dialog-message')).getText();
}

test('export, quit and reopen: the review resumes, and the next export holds both sittings', async (t) => {
  const project = copyFixture('python-shop');
  t.after(project.cleanup);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, DETECTED);
    await commentOn(driver, 1, 'From the first sitting');
    await exportReview(driver);
  });
  const { generatedAt } = reviewJson(project.root);

  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, `Resumed 1 comments from the review exported ${generatedAt}.`);
    const listed = await driver.findElements(By.css('#comment-list .comment .c-body'));
    assert.deepEqual(await Promise.all(listed.map((e) => e.getText())), ['From the first sitting']);
    await commentOn(driver, 2, 'From the second sitting');
    await exportReview(driver);
  });
  const second = reviewJson(project.root);
  assert.deepEqual(bodies(second), ['From the first sitting', 'From the second sitting']);
  assert.deepEqual(
    second.comments.map((c) => c.id),
    ['c1-rld', 'c2-1j6q'],
  );
  assert.equal(second.comments[0].createdAt, generatedAt);
  assert.match(readFileSync(join(project.root, 'review.md'), 'utf8'), /From the first sitting/);
});

test('an unreadable review.json is reported, kept, and moved aside before the next export', async (t) => {
  const project = copyFixture('python-shop');
  t.after(project.cleanup);
  const folder = join(project.root, '.quarn/review');
  mkdirSync(folder, { recursive: true });
  const broken = '{"schemaVersion": "1.0", "comments": [ {"id": ';
  writeFileSync(join(folder, 'review.json'), broken);

  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(
      driver,
      /^Could not read \.quarn\/review\/review\.json: it is not JSON \(.+\)\. It is kept, and moved aside before the next export\.$/,
    );
    assert.equal(readFileSync(join(folder, 'review.json'), 'utf8'), broken);
    await commentOn(driver, 1, 'After the broken file');
    await exportReview(
      driver,
      /^Moved the unreadable review\.json aside to \.quarn\/review\/review\.unreadable-[0-9T.Z-]+\.json\. Wrote review\.md/,
    );
  });
  const aside = readdirSync(folder).filter((name) => name.startsWith('review.unreadable-'));
  assert.equal(aside.length, 1);
  assert.equal(readFileSync(join(folder, aside[0]), 'utf8'), broken);
  assert.deepEqual(bodies(reviewJson(project.root)), ['After the broken file']);
});

test('opening another folder with unexported work asks first; the new project exports none of the old comments', async (t) => {
  const first = copyFixture('python-shop');
  const second = copyFixture('python-shop');
  t.after(first.cleanup);
  t.after(second.cleanup);
  await withApp({ args: [first.root] }, async ({ driver }) => {
    await waitForStatus(driver, DETECTED);
    await commentOn(driver, 1, 'Belongs to the first project');

    await clickButton(driver, 'Open folder…');
    assert.equal(
      await dialogText(driver),
      '1 review comment has not been exported and would be lost.',
    );
    await driver.findElement(By.css('#dialog-host .dialog-cancel')).click();
    await driver.wait(
      async () => (await driver.findElements(By.css('#dialog-host .dialog'))).length === 0,
      5_000,
    );
    assert.equal(
      await driver.findElements(By.css('#comment-list .comment')).then((l) => l.length),
      1,
    );

    await clickButton(driver, 'Open folder…');
    await dialogText(driver);
    await driver.findElement(By.css('#dialog-host .dialog-confirm')).click();
    await chooseFolder(second.root);
    await waitForStatus(driver, DETECTED);
    await driver.wait(
      async () => (await driver.findElements(By.css('#comment-list .comment'))).length === 0,
      5_000,
    );
    assert.equal(await driver.findElements(By.css('#center .code')).then((l) => l.length), 0);
    await commentOn(driver, 3, 'Belongs to the second project');
    await exportReview(driver);
  });
  assert.deepEqual(bodies(reviewJson(second.root)), ['Belongs to the second project']);
  assert.equal(existsSync(join(first.root, 'review.md')), false);
});

test('a second "+ New" plan gets a free name and does not overwrite the first', async (t) => {
  const project = copyFixture('python-shop');
  t.after(project.cleanup);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, DETECTED);
    await driver.findElement(By.css('#tab-plans')).click();
    const draft = async (/** @type {string} */ expectedName, /** @type {string} */ text) => {
      await driver.findElement(By.css('.plan-list-head button')).click();
      const field = await driver.wait(
        until.elementLocated(By.css('#dialog-host .dialog-field')),
        5_000,
      );
      assert.equal(await field.getAttribute('value'), expectedName);
      await driver.findElement(By.css('#dialog-host .dialog-confirm')).click();
      await waitForStatus(driver, `New plan draft: ${expectedName} (unsaved)`);
      const source = driver.findElement(By.css('.plan-src'));
      await source.sendKeys(text);
      await driver.findElement(By.css('.plan-head .btn')).click();
      await waitForStatus(driver, `Saved ${expectedName}`);
    };
    await draft('plan/new-plan.md', 'first plan');
    await draft('plan/new-plan-2.md', 'second plan');
  });
  assert.match(readFileSync(join(project.root, 'plan/new-plan.md'), 'utf8'), /first plan/);
  assert.match(readFileSync(join(project.root, 'plan/new-plan-2.md'), 'utf8'), /second plan/);
});
