// The workspace store's actions through the real desktop host, on a real temporary project
// handed over on the command line: start-up scan and detection, CR LF file reads, a plan
// saved into the project with its live line, and the host's refusals surfacing in the status.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';
import { assertValidLiveLog, assertValidReviewJson } from '../../schema/handoff-schemas.mjs';
import { makeTempProject, withApp } from './harness.mjs';
import { clickButton, clickElement, clickLine, waitForStatus } from './ui-steps.mjs';

test('workspace store in the desktop host', async (t) => {
  const project = makeTempProject({
    'app.py': 'app = App()\n',
    'requirements.txt': 'quarn-python==3\n',
    'src/routes/users.py': 'a\r\nb\r\n',
    'src/orm/': '',
    // Only root-level manifests count: this one must not pull detection towards quarn-js.
    'web/package.json': '{"dependencies":{"quarnjs":"1"}}',
  });
  t.after(project.cleanup);
  const label = basename(project.root);
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await t.test(
      'opens the folder given at start and detects its stack from root manifests',
      async () => {
        await waitForStatus(driver, 'Detected quarn-python (100% confident).');
        assert.match(await driver.findElement(By.id('stack-badge')).getText(), /quarn-python/);
      },
    );

    await t.test('reads a CR LF file through the host as LF lines', async () => {
      await clickElement(driver, '.tree-row[title="src"]');
      await clickElement(driver, '.tree-row[title="src/routes"]');
      await clickElement(driver, '.tree-row[title="src/routes/users.py"]');
      await waitForStatus(driver, 'src/routes/users.py — 3 lines');
    });

    await t.test('refuses an export without comments, writing nothing', async () => {
      await clickButton(driver, 'Export review');
      await waitForStatus(driver, 'No comments yet — add at least one before exporting.');
      assert.equal(existsSync(join(project.root, 'review.md')), false);
    });

    await t.test(
      'saves a new plan into the project, lists it once and streams one live line per save',
      async () => {
        await clickElement(driver, '#live-toggle');
        await clickElement(driver, '#tab-plans');
        await clickButton(driver, '+ New');
        await clickButton(driver, 'Create draft');
        await waitForStatus(driver, 'New plan draft: plan/new-plan.md (unsaved)');
        await clickButton(driver, 'Save');
        await waitForStatus(driver, 'Saved plan/new-plan.md');
        assert.equal(
          readFileSync(join(project.root, 'plan/new-plan.md'), 'utf8'),
          '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n',
        );
        await clickButton(driver, 'Save');
        await waitForStatus(driver, 'Saved plan/new-plan.md');
        const rows = await driver.findElements(By.css('.tree-row[title="plan/new-plan.md"]'));
        assert.equal(rows.length, 1);

        const log = join(project.root, '.quarn/review/live.jsonl');
        await driver.wait(
          async () => existsSync(log) && readFileSync(log, 'utf8').split('\n').length === 3,
          10_000,
        );
        const events = assertValidLiveLog(readFileSync(log, 'utf8'));
        for (const event of events) {
          assert.deepEqual(Object.keys(event), ['type', 'at', 'project', 'file', 'action']);
          assert.deepEqual(
            { ...event, at: undefined },
            {
              type: 'plan',
              at: undefined,
              project: label,
              file: 'plan/new-plan.md',
              action: 'saved',
            },
          );
        }
      },
    );

    await t.test(
      'a comment holding a lone surrogate reaches the live log and the export as U+FFFD',
      async () => {
        await clickElement(driver, '#tab-files');
        await clickElement(driver, '.tree-row[title="app.py"]');
        await waitForStatus(driver, 'app.py — 2 lines');
        await clickLine(driver, 1);
        // Typed text is always well-formed; a pasted or scripted value need not be.
        await driver.executeScript(
          "document.querySelector('.ic-body').value = 'lone \\ud800 surrogate \\u2028 here';",
        );
        await clickElement(driver, '.ic-add');
        const log = join(project.root, '.quarn/review/live.jsonl');
        await driver.wait(async () => readFileSync(log, 'utf8').split('\n').length === 4, 10_000);
        const comment = assertValidLiveLog(readFileSync(log, 'utf8'))[2];
        assert.equal(comment.body, 'lone \ufffd surrogate \u2028 here');

        await clickButton(driver, 'Export review');
        await waitForStatus(
          driver,
          'Wrote review.md (root) + .quarn/review/review.json into the project.',
        );
        const jsonText = readFileSync(join(project.root, '.quarn/review/review.json'), 'utf8');
        assert.ok(jsonText.includes('"body": "lone \ufffd surrogate \\u2028 here"'));
        const review = /** @type {{ comments: unknown[] }} */ (assertValidReviewJson(jsonText));
        assert.equal(review.comments.length, 1);
        assert.ok(
          readFileSync(join(project.root, 'review.md'), 'utf8').includes('lone \ufffd surrogate'),
        );
        await clickElement(driver, '#tab-plans');
      },
    );

    await t.test(
      'the demo serves its plan from memory and the host refuses to save it',
      async () => {
        await clickButton(driver, 'Demo');
        await waitForStatus(
          driver,
          'Loaded demo quarn-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.',
        );
        await clickElement(driver, '.tree-row[title="plan/v3-roadmap.md"]');
        await waitForStatus(driver, 'Editing plan: plan/v3-roadmap.md');
        await clickButton(driver, 'Save');
        await waitForStatus(driver, 'Save plan failed: no project root open');
      },
    );
  });
});
