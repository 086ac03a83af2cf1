// No review lost on close: with comments no export has written, closing the window (Ctrl+W, the
// same close request as the title bar and Window → Close) asks first, and the window stays
// until the reviewer chooses to close anyway; with everything exported it closes at once.
//
// A WebDriver session accepts every beforeunload request by itself (the window closes without
// asking), so the application is driven here without one, by pointer and keys through xdotool.
// Where to click is measured first in a WebDriver-controlled window of the same binary, folder
// and size; the hand-off files on disk show that each step took effect.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { copyFixture } from '../../fixtures/projects.mjs';
import { assertValidLiveLog } from '../../schema/handoff-schemas.mjs';
import { APP_BINARY, CLOSED_URL as RAG_CLOSED, findWindow, withApp } from './harness.mjs';
import { clickLine, openTreeFile, waitForStatus } from './ui-steps.mjs';

const run = promisify(execFile);
const pause = (/** @type {number | undefined} */ ms) => new Promise((r) => setTimeout(r, ms));
const MAIN_TITLE = 'Quarn Code Viewer';
const QUESTION_TITLE = 'Unexported review comments';
const COMMENT = 'Name the app after the project.';

/**
 * @param {string[]} args
 */
async function xdotool(...args) {
  return (await run('xdotool', args, { timeout: 15_000 })).stdout.trim();
}

/**
 * @param {string} title
 */
async function windowCount(title) {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', `^${title}$`))
      .split('\n')
      .filter(Boolean).length;
  } catch {
    return 0; // xdotool exits non-zero when nothing matches
  }
}

/**
 * @param {() => boolean | Promise<boolean>} check
 * @param {string} what
 */
async function waitUntil(check, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await pause(100);
  }
  throw new Error(`timed out waiting until ${what}`);
}

/** @typedef {[number, number]} Point */

/**
 * @typedef {object} Layout
 * @property {Point} viewport the web view's width and height
 * @property {Point} status
 * @property {Point} live
 * @property {Point} exportButton
 * @property {Point} file
 * @property {Point} line
 * @property {Point} body
 * @property {Point} plansTab
 * @property {Point} newPlan
 */

/**
 * Viewport points (centres) of everything the reviewer clicks, in page order of use.
 * @param {string} root
 * @returns {Promise<Layout>}
 */
function measureLayout(root) {
  return withApp({ args: [root] }, async ({ driver }) => {
    const centre = async (/** @type {string} */ css, index = 0) =>
      /** @type {Point} */ (
        await driver.executeScript(
          `const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
         return [Math.round(r.left + Math.min(r.width / 2, 120)), Math.round(r.top + r.height / 2)];`,
          css,
          index,
        )
      );
    await waitForStatus(driver, 'Detected quarn-python (100% confident).');
    const points = {
      viewport: /** @type {Point} */ (
        await driver.executeScript('return [innerWidth, innerHeight]')
      ),
      status: await centre('#status'),
      live: await centre('#live-toggle'),
      exportButton: await centre('.controls .btn.accent'),
      file: await centre('#tree .tree-row[title="app.py"]'),
    };
    await openTreeFile(driver, 'app.py');
    await waitForStatus(driver, 'app.py — 7 lines');
    const line = await centre('.code .cl', 0);
    await clickLine(driver, 1);
    const body = await centre('.ic-body');
    const plansTab = await centre('#tab-plans');
    await driver.executeScript("document.getElementById('tab-plans').click()");
    const newPlan = await centre('.plan-list-head button');
    return { ...points, line, body, plansTab, newPlan };
  });
}

/**
 * The application started as a reviewer starts it, with its window's viewport origin.
 * @param {string} root
 * @param {Point} viewport
 */
async function startPlain(root, viewport) {
  /** @type {NodeJS.ProcessEnv} */
  const env = { ...process.env, QUARN_RAG_URL: RAG_CLOSED };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(APP_BINARY, [root], { env, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const id = await findWindow(MAIN_TITLE);
  const geometry = Object.fromEntries(
    (await xdotool('getwindowgeometry', '--shell', id)).split('\n').map((line) => line.split('=')),
  );
  // The menu bar sits above the web view; the view fills the rest of the window.
  const origin = [
    Number(geometry.X) + Number(geometry.WIDTH) - viewport[0],
    Number(geometry.Y) + Number(geometry.HEIGHT) - viewport[1],
  ];
  await pause(6000); // The page loads and opens the start folder; nothing outside it shows when.
  const click = async (/** @type {Point} */ [x, y]) => {
    await xdotool(
      'mousemove',
      '--sync',
      String(origin[0] + x),
      String(origin[1] + y),
      'click',
      '1',
    );
    await pause(400);
  };

  const press = async (/** @type {string} */ title, /** @type {string} */ key) => {
    await xdotool('windowfocus', '--sync', await findWindow(title), 'key', key);
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  };
  return { child, exited, click, press, stop };
}

describe('closing the window', () => {
  const project = copyFixture('python-shop');
  const liveLog = join(project.root, '.quarn/review/live.jsonl');
  /** @type {Layout} */
  let points;
  /** @type {Awaited<ReturnType<typeof startPlain>> | undefined} */
  let running;

  before(async () => {
    points = await measureLayout(project.root);
  });

  after(async () => {
    await running?.stop();
    project.cleanup();
  });

  /** Starts the app, switches live hand-off on and adds one comment on line 1 of app.py. */
  async function startWithComment() {
    await running?.stop();
    const linesBefore = existsSync(liveLog)
      ? readFileSync(liveLog, 'utf8').split('\n').length - 1
      : 0;
    const expectedLines = linesBefore + 1;
    const app = await startPlain(project.root, points.viewport);
    running = app;
    // The window may spend its first pointer press on taking the input focus: a press on the
    // status line, where a click does nothing, goes first.
    await app.click(points.status);
    await app.click(points.live);
    await app.click(points.file);
    await app.click(points.line);
    await app.click(points.body);
    await xdotool('type', '--delay', '5', COMMENT);
    // Keys reach the page in order, so the shortcut adds the comment only after the whole body.
    await xdotool('key', 'ctrl+Return');
    await waitUntil(
      () =>
        existsSync(liveLog) &&
        readFileSync(liveLog, 'utf8').split('\n').length === expectedLines + 1,
      'the comment reaches the live log',
    );
    assert.equal(assertValidLiveLog(readFileSync(liveLog, 'utf8')).at(-1)?.body, COMMENT);
    return app;
  }

  test('with an unexported comment asks first; "keep" keeps the window, "close anyway" ends the app', async () => {
    const app = await startWithComment();

    await app.press(MAIN_TITLE, 'ctrl+w');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 1, 'the question shows');
    await app.press(QUESTION_TITLE, 'Escape');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 0, 'the question goes');
    // Nothing announces that the app stays: give its exit a bounded chance to happen.
    const gone = await Promise.race([app.exited.then(() => true), pause(500).then(() => false)]);
    assert.equal(gone, false);
    assert.equal(await windowCount(MAIN_TITLE), 1);

    await app.press(MAIN_TITLE, 'ctrl+w');
    await waitUntil(
      async () => (await windowCount(QUESTION_TITLE)) === 1,
      'the question shows again',
    );
    await app.press(QUESTION_TITLE, 'alt+c');
    assert.equal(await app.exited, 0);
    assert.equal(existsSync(join(project.root, 'review.md')), false);
  });

  test('with an unsaved plan draft asks first too', async () => {
    await running?.stop();
    const app = await startPlain(project.root, points.viewport);
    running = app;
    await app.click(points.status);
    await app.click(points.plansTab);
    await app.click(points.newPlan);
    // The name question opens with a free name in its field, which has the keyboard: Enter takes it.
    await xdotool('key', 'Return');
    await pause(500);

    await app.press(MAIN_TITLE, 'ctrl+w');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 1, 'the question shows');
    await app.press(QUESTION_TITLE, 'alt+c');
    assert.equal(await app.exited, 0);
    assert.equal(existsSync(join(project.root, 'plan/new-plan.md')), false);
  });

  test('after a successful export closes at once, without asking', async () => {
    const app = await startWithComment();
    await app.click(points.exportButton);
    await waitUntil(() => existsSync(join(project.root, 'review.md')), 'the export is written');

    await app.press(MAIN_TITLE, 'ctrl+w');
    assert.equal(await app.exited, 0);
    assert.equal(await windowCount(QUESTION_TITLE), 0);
  });

  test('a page that stopped answering does not hold the window open', async () => {
    const app = await startWithComment();
    const { stdout } = await run('pgrep', ['-P', String(app.child.pid), 'WebKitWebProc']);
    const pages = stdout.split('\n').filter(Boolean);
    assert.ok(pages.length > 0, 'the page runs in a process of its own');
    for (const pid of pages) process.kill(Number(pid), 'SIGSTOP');
    try {
      // The first request waits on the page; once the engine finds it unresponsive, the next closes.
      await app.press(MAIN_TITLE, 'ctrl+w');
      await waitUntil(
        async () => {
          if (app.child.exitCode !== null) return true;
          await app.press(MAIN_TITLE, 'ctrl+w').catch(() => {});
          await pause(900);
          return app.child.exitCode !== null;
        },
        'the window closes',
        20_000,
      );
      assert.equal(await app.exited, 0);
    } finally {
      for (const pid of pages) {
        try {
          process.kill(Number(pid), 'SIGCONT');
        } catch {
          // already gone with the application
        }
      }
    }
  });
});
