// Reviewing a project's changes in the desktop window, on a real repository with commits and
// working-tree changes: the Changes list, the gutter markers, the diff toggle, a comment on a
// changed line, a deleted file read-only, and the export's record of the base.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import { makeTempProject, waitUntil, withApp } from './harness.mjs';
import { addComment, clickButton, clickLine, textsOf, waitForStatus } from './ui-steps.mjs';

/**
 * Runs git in the fixture only: the application itself reads the repository through libgit2.
 * @param {string} root
 * @param {string[]} args
 */
function git(root, ...args) {
  return execFileSync(
    'git',
    ['-c', 'user.name=Reviewer', '-c', 'user.email=r@example.org', ...args],
    {
      cwd: root,
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: root },
      encoding: 'utf8',
    },
  ).trim();
}

function reviewRepository() {
  const project = makeTempProject({
    'app.py': 'from quarn import App\napp = App()\napp.run()\n',
    'requirements.txt': 'quarn-python==3.1\n',
    'src/old.py': 'def legacy():\n    return 1\n',
  });
  git(project.root, 'init', '-q', '-b', 'main');
  git(project.root, 'add', '.');
  git(project.root, 'commit', '-q', '-m', 'first');
  // trunk stays at the fork point while main moves on by one commit.
  git(project.root, 'branch', 'trunk');
  writeFileSync(join(project.root, 'requirements.txt'), 'quarn-python==3.2\n');
  git(project.root, 'commit', '-q', '-am', 'upgrade');
  writeFileSync(
    join(project.root, 'app.py'),
    'from quarn import App\napp = App(debug=True)\napp.run()\nprint("started")\n',
  );
  rmSync(join(project.root, 'src/old.py'));
  writeFileSync(join(project.root, 'notes.md'), '# Notes\n');
  return project;
}

/**
 * The class of each drawn code row by line number.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @returns {Promise<Record<string, string>>}
 */
function rowClasses(driver) {
  return driver.executeScript(
    "return Object.fromEntries([...document.querySelectorAll('#center .cl')].map((r) => [r.dataset.line, r.className]));",
  );
}

test('the changes of a real repository', async (t) => {
  const project = reviewRepository();
  t.after(project.cleanup);
  const head = git(project.root, 'rev-parse', 'HEAD');

  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, /^Detected quarn-python/);

    await t.test('the Changes mode lists the changed files by folder', async () => {
      await driver.findElement(By.css('#tab-changes')).click();
      const rows = '#tree .change-row';
      assert.ok(await waitUntil(async () => (await textsOf(driver, rows)).length === 3, 15_000));
      const texts = await driver.executeScript(
        `return [...document.querySelectorAll(arguments[0])].map((r) =>
           [...r.children].map((c) => c.textContent).join(' '));`,
        rows,
      );
      assert.deepEqual(texts, [
        'M app.py +2 \u22121',
        'U notes.md +1 \u22120',
        'D old.py +0 \u22122',
      ]);
      assert.deepEqual(await textsOf(driver, '#tree .change-folder'), ['/', 'src']);
    });

    await t.test(
      'a changed file shows its gutter markers, and the diff between its rows',
      async () => {
        await driver.findElement(By.css('#tree .change-row[data-path="app.py"]')).click();
        await waitForStatus(driver, 'app.py — 5 lines');
        const classes = await rowClasses(driver);
        assert.equal(classes['1'], 'cl');
        assert.equal(classes['2'], 'cl chg-mod');
        assert.equal(classes['4'], 'cl chg-add');

        await driver.findElement(By.css('.diff-toggle')).click();
        const sequence = () => textsOf(driver, '#center .code .cl .src, #center .code .dl .src');
        assert.ok(
          await waitUntil(async () => (await textsOf(driver, '.dl .src')).length === 1, 5000),
        );
        assert.deepEqual((await sequence()).slice(0, 4), [
          'from quarn import App',
          'app = App()',
          'app = App(debug=True)',
          'app.run()',
        ]);
        await driver.findElement(By.css('.diff-toggle')).click();
        assert.ok(await waitUntil(async () => (await textsOf(driver, '.dl')).length === 0, 5000));
      },
    );

    await t.test('a comment on a changed line quotes its new text', async () => {
      await clickLine(driver, 2);
      await addComment(driver, {
        severity: 'must-fix',
        body: 'No debug in production',
        ground: false,
      });
      assert.deepEqual(await textsOf(driver, '.inline-comment .ic-text'), [
        'No debug in production',
      ]);
    });

    await t.test('a deleted file opens as it was, read-only', async () => {
      await driver.findElement(By.css('#tree .change-row[data-path="src/old.py"]')).click();
      await waitForStatus(driver, 'src/old.py — deleted; 2 lines as they were in HEAD, read-only');
      assert.deepEqual(await textsOf(driver, '#center .cl .src'), [
        'def legacy():',
        '    return 1',
      ]);
      assert.deepEqual(await textsOf(driver, '.change-tag.deleted'), ['deleted']);
      await clickLine(driver, 1);
      assert.deepEqual(await textsOf(driver, '.ic-body'), []);
    });

    await t.test('the export records the base in review.json and under the title', async () => {
      await clickButton(driver, 'Export review');
      await waitForStatus(
        driver,
        'Wrote review.md (root) + .quarn/review/review.json into the project.',
      );
      const json = /** @type {{ git: unknown, comments: { snippet: string }[] }} */ (
        assertValidReviewJson(readFileSync(join(project.root, '.quarn/review/review.json'), 'utf8'))
      );
      assert.equal(Object.keys(json).at(-1), 'git');
      assert.deepEqual(json.git, { branch: 'main', commit: head, base: 'HEAD', baseCommit: head });
      assert.equal(json.comments[0].snippet, 'app = App(debug=True)');
      const md = readFileSync(join(project.root, 'review.md'), 'utf8').split('\n');
      assert.equal(md[2], `Changes reviewed against HEAD (${head.slice(0, 7)})`);
    });

    await t.test('another base counts from its merge base, and is remembered', async () => {
      const fork = git(project.root, 'rev-parse', 'trunk');
      await driver.findElement(By.css('#tab-changes')).click();
      const refs = await driver.executeScript(
        "return [...document.querySelectorAll('#changes-refs option')].map((o) => o.value);",
      );
      assert.deepEqual(refs, ['HEAD', 'main', 'trunk']);
      const box = driver.findElement(By.css('.changes-base'));
      await box.clear();
      await box.sendKeys('trunk', Key.ENTER);
      // Against trunk, main's own commit counts too; the exported bundle is untracked.
      const paths = () =>
        driver.executeScript(
          "return [...document.querySelectorAll('#tree .change-row')].map((r) => r.dataset.path);",
        );
      assert.ok(await waitUntil(async () => (await paths()).includes('requirements.txt'), 15_000));
      assert.deepEqual(await paths(), [
        'app.py',
        'notes.md',
        'requirements.txt',
        'review.md',
        '.quarn/review/review.json',
        'src/old.py',
      ]);
      const remembered = await driver.executeScript(
        "return localStorage.getItem('quarn-code-viewer.changes.bases');",
      );
      // Other projects' bases (earlier runs' too: the page's storage outlives the app) stay.
      assert.equal(JSON.parse(remembered)[project.root], 'trunk');
      const status = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUARN_HOST__.invoke('git_status', { root: arguments[0], base: 'trunk' }).then(done, done);`,
        project.root,
      );
      assert.equal(status.base.commit, fork);
    });
  });
});

test('the changes follow commits made by another program, without a click', async (t) => {
  const project = makeTempProject({
    'app.py': 'app = 1\n',
    'requirements.txt': 'quarn-python==3.1\n',
  });
  t.after(project.cleanup);
  git(project.root, 'init', '-q', '-b', 'main');
  git(project.root, 'add', '.');
  git(project.root, 'commit', '-q', '-m', 'first');

  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, /^Detected quarn-python/);
    await driver.findElement(By.css('#tab-changes')).click();
    const paths = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('#tree .change-row')].map((r) => r.dataset.path);",
      );

    writeFileSync(join(project.root, 'app.py'), 'app = 2\n');
    assert.ok(
      await waitUntil(async () => (await paths()).join() === 'app.py', 15_000),
      `the edit is listed: ${await paths()}`,
    );
    const letter = await driver.executeScript(
      "return document.querySelector('#tree .change-row').firstElementChild.textContent;",
    );
    assert.equal(letter, 'M');
    await driver.findElement(By.css('#tree .change-row[data-path="app.py"]')).click();
    await waitForStatus(driver, /^app\.py — 2 lines/);
    assert.equal((await rowClasses(driver))['1'], 'cl chg-mod');

    // The agent commits: only files under .git change, and the list empties by itself.
    git(project.root, 'commit', '-q', '-am', 'second');
    assert.ok(
      await waitUntil(async () => (await paths()).length === 0, 15_000),
      `the commit empties the list: ${await paths()}`,
    );
    assert.ok(
      await waitUntil(async () => (await rowClasses(driver))['1'] === 'cl', 5000),
      'the mark of the committed line goes',
    );
  });
});
