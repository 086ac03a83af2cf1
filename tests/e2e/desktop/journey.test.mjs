// A whole review of a Python project in the desktop window, as the reviewer lives it: the
// folder opens at start, the reviewer browses, comments (live hand-off on, one comment grounded
// against the retrieval stand-in), audits the development server through the host's relay,
// drafts and saves a plan, exports, and the project's sources are left exactly as they were.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  FIXTURES_DIR,
  copyFixture,
  snapshotFiles,
  writeOversizedFile,
} from '../../fixtures/projects.mjs';
import {
  assertValidLiveLine,
  assertValidReviewJson,
  documentedMembers,
} from '../../schema/handoff-schemas.mjs';
import { CLOSED_URL, withApp } from './harness.mjs';
import {
  addComment,
  clickButton,
  clickLine,
  fileRowPaths,
  normaliseTimes,
  openTreeFile,
  statusText,
  textsOf,
  typeFilter,
  waitForStatus,
} from './ui-steps.mjs';

const GOLDENS = join(FIXTURES_DIR, 'goldens');
const LIVE_LOG = '.quarn/review/live.jsonl';

/**
 * @param {string} root
 */
function liveLines(root) {
  const path = join(root, LIVE_LOG);
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map(assertValidLiveLine);
}

test('a review of a Python project, from start-up folder to export', async (t) => {
  const project = copyFixture('python-shop');
  t.after(project.cleanup);
  const sourcesBefore = snapshotFiles(project.root);
  await withApp({ args: [project.root], mcp: true, rag: true }, async ({ driver, mcp, rag }) => {
    await t.test('the start-up folder opens and its stack is detected', async () => {
      await waitForStatus(driver, 'Detected quarn-python (100% confident).');
      const badge = driver.findElement(By.css('#stack-badge .badge'));
      assert.equal(await badge.getText(), 'quarn-python · 100%');
      assert.equal(
        await badge.getAttribute('title'),
        'layout marker matched, quarn dependency declared, found app.py, found requirements.txt',
      );
    });

    await t.test(
      'layout chips open their folders and the filter narrows the tree to matching files',
      async () => {
        assert.deepEqual(await textsOf(driver, '.layout-chips .chip'), [
          'routes',
          'orm',
          'templates',
          'migrations',
        ]);
        await driver
          .findElement(By.xpath("//button[contains(@class,'chip') and .='routes']"))
          .click();
        assert.deepEqual(await fileRowPaths(driver), [
          'src/routes/orders.py',
          'README.md',
          'app.py',
          'requirements.txt',
          'roadmap.md',
        ]);

        await typeFilter(driver, 'order');
        assert.deepEqual(await fileRowPaths(driver), [
          'src/orm/order.py',
          'src/routes/orders.py',
          'src/templates/order.html',
        ]);
        assert.deepEqual(await textsOf(driver, '#tree .tree-row.file .dir'), [
          'src/orm',
          'src/routes',
          'src/templates',
        ]);
        await typeFilter(driver, Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
        assert.equal((await fileRowPaths(driver)).length, 5);
      },
    );

    await t.test(
      'a range comment with tags streams one live line and is grounded by the retrieval service',
      async () => {
        await driver.findElement(By.id('live-toggle')).click();
        await openTreeFile(driver, 'src/routes/orders.py');
        await waitForStatus(driver, 'src/routes/orders.py — 20 lines');
        await clickLine(driver, 9);
        await clickLine(driver, 11, true);
        assert.equal(
          await driver.findElement(By.css('.sel-info')).getText(),
          'lines 9–11 selected',
        );
        assert.equal(
          await driver.findElement(By.css('.ic-head')).getText(),
          'Comment on lines 9–11',
        );

        await addComment(driver, {
          severity: 'must-fix',
          tags: 'orm, perf',
          body: 'Paginate this list; it loads every order.',
          ground: true,
        });
        await waitForStatus(driver, 'Attached 3 grounded snippet(s).');

        const snippet =
          'def list_orders(request: Request) -> Response:\n' +
          '    orders = Order.objects.all()\n' +
          '    return Response([o.to_dict() for o in orders])';
        const lines = liveLines(project.root);
        assert.equal(lines.length, 1);
        // The head members, then the comment as review.json documents it.
        assert.deepEqual(Object.keys(lines[0]), [
          'type',
          'at',
          'project',
          ...documentedMembers('comment'),
        ]);
        assert.deepEqual(
          { ...lines[0], at: '<time>' },
          {
            type: 'comment',
            at: '<time>',
            project: 'python-shop',
            id: 'c1-rld',
            file: 'src/routes/orders.py',
            language: 'python',
            range: { start: 9, end: 11 },
            snippet,
            severity: 'must-fix',
            body: 'Paginate this list; it loads every order.',
            tags: ['orm', 'perf'],
            ragContext: [],
            createdAt: null,
          },
        );

        const searches = rag.requests.filter((r) => r.path === '/v1/search');
        assert.equal(searches.length, 1);
        assert.equal(
          searches[0].json.query,
          `Paginate this list; it loads every order.\n${snippet}`,
        );
        assert.equal(
          await driver.findElement(By.css('.c-ground summary')).getText(),
          '✓ 3 grounded snippet(s)',
        );
      },
    );

    await t.test('a second, ungrounded comment on one line of another file', async () => {
      await typeFilter(driver, 'order.py');
      await openTreeFile(driver, 'src/orm/order.py');
      await waitForStatus(driver, 'src/orm/order.py — 11 lines');
      await clickLine(driver, 7);
      await addComment(driver, {
        severity: 'question',
        body: 'Should totals carry a currency?',
        ground: false,
      });
      await driver.wait(
        async () => (await textsOf(driver, '#comment-list .comment')).length === 2,
        5000,
      );
      assert.deepEqual(await textsOf(driver, '#comment-list .c-where'), ['L7', 'L9–11']);
      assert.equal(rag.requests.filter((r) => r.path === '/v1/search').length, 1);
      assert.equal(liveLines(project.root).length, 2);
      await typeFilter(driver, Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    });

    await t.test(
      'connect and audit reach the development server through the host relay',
      async () => {
        await clickButton(driver, 'Connect MCP');
        await waitForStatus(driver, /^MCP connected: /);
        await clickButton(driver, 'Audit');
        await waitForStatus(driver, 'Audit snapshot captured into the review bundle.');
        assert.deepEqual(await textsOf(driver, '.audit-facts span'), [
          'Routes: 8',
          'ORM models: 1',
          'Migrations: 2 pending',
        ]);
        // Requests relayed by the host carry no page origin; a page fetch from quarn://app would.
        assert.ok(mcp.messages.length > 0);
        assert.deepEqual([...new Set(mcp.messages.map((m) => m.origin))], [undefined]);
        assert.deepEqual(mcp.toolRuns.map((run) => run.name).sort(), [
          'migration_status',
          'orm_describe',
          'project_overview',
          'route_list',
        ]);
      },
    );

    await t.test('a drafted plan is edited, saved to disk, listed and streamed', async () => {
      await driver.findElement(By.id('tab-plans')).click();
      assert.deepEqual(await fileRowPaths(driver), ['roadmap.md']);
      await clickButton(driver, '+ New');
      assert.equal(
        await driver.findElement(By.css('#dialog-host .dialog-field')).getAttribute('value'),
        'plan/new-plan.md',
      );
      await clickButton(driver, 'Create draft');
      await waitForStatus(driver, 'New plan draft: plan/new-plan.md (unsaved)');
      const source = driver.findElement(By.css('.plan-src'));
      assert.equal(
        await source.getAttribute('value'),
        '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n',
      );
      await source.sendKeys('Paginate GET /api/orders.');
      await clickButton(driver, 'Save');
      await waitForStatus(driver, 'Saved plan/new-plan.md');

      const saved = '# new-plan\n\n## Goal\n\n## Steps\n\n1. \nPaginate GET /api/orders.';
      assert.equal(readFileSync(join(project.root, 'plan/new-plan.md'), 'utf8'), saved);
      assert.deepEqual(await fileRowPaths(driver), ['plan/new-plan.md', 'roadmap.md']);
      const planLine = liveLines(project.root)[2];
      assert.deepEqual(
        { ...planLine, at: '<time>' },
        {
          type: 'plan',
          at: '<time>',
          project: 'python-shop',
          file: 'plan/new-plan.md',
          action: 'saved',
        },
      );
      await driver.findElement(By.id('tab-files')).click();
      assert.ok((await textsOf(driver, '#tree .tree-row.dir .nm')).includes('plan'));
    });

    await t.test('the export writes review.md and review.json equal to the goldens', async () => {
      await clickButton(driver, 'Export review');
      await waitForStatus(
        driver,
        'Wrote review.md (root) + .quarn/review/review.json into the project.',
      );
      for (const [written, golden] of [
        ['review.md', 'python-shop.review.md'],
        ['.quarn/review/review.json', 'python-shop.review.json'],
      ]) {
        const actual = normaliseTimes(readFileSync(join(project.root, written), 'utf8'));
        assert.equal(actual, readFileSync(join(GOLDENS, golden), 'utf8'), written);
      }
      assertValidReviewJson(readFileSync(join(project.root, '.quarn/review/review.json'), 'utf8'));
    });

    await t.test(
      'the project sources are byte-for-byte unchanged and only hand-off files were added',
      () => {
        const after = snapshotFiles(project.root);
        for (const [path, bytes] of sourcesBefore) assert.ok(after.get(path)?.equals(bytes), path);
        assert.deepEqual([...after.keys()].filter((path) => !sourcesBefore.has(path)).sort(), [
          '.quarn/review/live.jsonl',
          '.quarn/review/review.json',
          'plan/new-plan.md',
          'review.md',
        ]);
      },
    );
  });
});

test('what a reviewer meets when things go wrong', async (t) => {
  const project = copyFixture('hostile');
  t.after(project.cleanup);
  writeOversizedFile(join(project.root, 'big.log'));
  // Nothing listens at the development server's address.
  const downUrl = CLOSED_URL;
  await withApp({ args: [project.root] }, async ({ driver }) => {
    await waitForStatus(driver, 'Opened hostile. Could not confidently detect a Quarn stack.');
    const pwned = () =>
      driver.executeScript('return window.__pwned === undefined ? null : window.__pwned');
    const markupElements = () =>
      driver.executeScript(
        "return document.querySelectorAll('#app img, #app svg, #app script, #app b').length",
      );

    await t.test(
      'names and texts carrying markup are shown as plain text, in the tree, the code and the plan preview',
      async () => {
        await driver
          .findElement(By.xpath("//div[contains(@class,'tree-row') and @title='<i>dir']"))
          .click();
        const names = await textsOf(driver, '#tree .tree-row .nm');
        assert.ok(names.includes('<i>dir'), names.join(' | '));
        assert.ok(names.includes('<svg onload=window.__pwned=1>.py'));
        assert.ok(names.includes('<img src=x onerror=window.__pwned=1>.py'));

        await openTreeFile(driver, 'notes.md');
        await waitForStatus(driver, 'notes.md — 6 lines');
        const shown = await textsOf(driver, '.code .cl .src');
        assert.equal(shown[0], '# Notes <script>window.__pwned = 1</script>');
        assert.equal(shown[2], '<img src=x onerror="window.__pwned = 1">');

        await driver.findElement(By.id('tab-plans')).click();
        await driver.findElement(By.css('#tree .tree-row[title="plan/hostile.md"]')).click();
        await waitForStatus(driver, 'Editing plan: plan/hostile.md');
        assert.match(
          await driver.findElement(By.css('.plan-preview')).getText(),
          /<img src=x onerror=/,
        );
        await driver.findElement(By.id('tab-files')).click();

        assert.equal(await markupElements(), 0);
        assert.equal(await pwned(), null);
      },
    );

    await t.test(
      'a Latin-1 file and a file over 4 MiB do not open, and the status says why',
      async () => {
        for (const [path, reason] of [
          ['latin1.txt', 'not a UTF-8 text file'],
          ['big.log', 'file too large to view (>4 MB)'],
        ]) {
          await openTreeFile(driver, path);
          await waitForStatus(driver, `Open ${path} failed: ${reason}`);
        }
      },
    );

    await t.test(
      'a development server that is down fails the connection with the relay reason',
      async () => {
        await clickButton(driver, 'Connect MCP');
        await waitForStatus(
          driver,
          `MCP connect failed: error sending request for url (${downUrl}/__dev/mcp)`,
        );
        assert.equal(await driver.findElement(By.css('.status-dot')).getText(), 'error');
        await clickButton(driver, 'Audit');
        await waitForStatus(driver, "Connect to the project's /__dev/mcp first.");
      },
    );

    await t.test(
      "the demo's export and plan save are refused: it has no folder on disk",
      async () => {
        await clickButton(driver, 'Demo');
        // Work the export has not written asks first; the demo then starts with a review of its own.
        if ((await driver.findElements(By.css('#dialog-host .dialog'))).length > 0)
          await clickButton(driver, 'Open another project');
        await waitForStatus(driver, /^Loaded demo quarn-python project\./);
        await driver
          .findElement(By.xpath("//button[contains(@class,'chip') and .='routes']"))
          .click();
        await openTreeFile(driver, 'src/routes/users.py');
        await waitForStatus(driver, /^src\/routes\/users\.py — \d+ lines$/);
        await clickLine(driver, 1);
        await addComment(driver, { severity: 'note', body: 'Demo comment.', ground: false });
        await clickButton(driver, 'Export review');
        await waitForStatus(driver, 'Export failed: no project root open');

        await driver.findElement(By.id('tab-plans')).click();
        await clickButton(driver, '+ New');
        await clickButton(driver, 'Create draft');
        await clickButton(driver, 'Save');
        await waitForStatus(driver, 'Save plan failed: no project root open');
        assert.deepEqual(
          [...snapshotFiles(project.root).keys()].filter(
            (path) => path.endsWith('.md') || path.startsWith('.quarn'),
          ),
          ['notes.md', 'plan/hostile.md'],
        );
      },
    );
  });
});
