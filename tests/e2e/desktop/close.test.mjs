// No review lost on close: with comments no export has written, closing the window (Ctrl+W, the
// same close request as the title bar and Window → Close) asks first, and the window stays
// until the reviewer chooses to close anyway; with everything exported it closes at once.
//
// A WebDriver session accepts every beforeunload request by itself (the window closes without
// asking), so the application is driven here without one, by pointer and keys through xdotool.
// The page is read through the engine's inspector: where each element is, and when a step has
// taken effect; the hand-off files on disk show the rest.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, describe, test } from 'node:test';
import { copyFixture } from '../../fixtures/projects.mjs';
import { assertValidLiveLog } from '../../schema/handoff-schemas.mjs';
import {
  APP_BINARY,
  CLOSED_URL as RAG_CLOSED,
  freePort,
  waitUntil as pollUntil,
} from './harness.mjs';
import { connectToPage } from './page-reader.mjs';
import { findWindow, windowsTitled, xdotool } from './x-input.mjs';

const run = promisify(execFile);
// The window is titled by the folder it has open.
const MAIN_TITLE = 'python-shop — Quarn Code Viewer';
const QUESTION_TITLE = 'Unexported review comments';
const COMMENT = 'Name the app after the project.';
// Opening ends with the stack found, or with the review an earlier export left resumed.
const OPENED = /^(Detected quarn-python \(100% confident\)|Resumed \d+ comments from)/;

/** @param {string} title */
const windowCount = async (title) => (await windowsTitled(title)).length;

/**
 * @param {() => boolean | Promise<boolean>} check
 * @param {string} what
 */
async function waitUntil(check, what, timeoutMs = 10_000) {
  if (!(await pollUntil(check, timeoutMs, 100))) throw new Error(`timed out waiting until ${what}`);
}

/** A page expression: the element `css` has the keyboard focus. */
const focused = (/** @type {string} */ css) =>
  `document.activeElement?.matches(${JSON.stringify(css)}) === true`;

/**
 * The application started as a reviewer starts it, once its start folder has opened.
 * @param {string} root
 */
async function startPlain(root) {
  const port = await freePort();
  // A configuration folder of its own: the user's settings are neither read nor written.
  const config = mkdtempSync(join(tmpdir(), 'quarn-config-'));
  /** @type {NodeJS.ProcessEnv} */
  const env = {
    ...process.env,
    QUARN_RAG_URL: RAG_CLOSED,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
    XDG_CONFIG_HOME: config,
    GSETTINGS_BACKEND: 'memory',
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const child = spawn(APP_BINARY, [root], { env, stdio: 'ignore' });
  const pid = /** @type {number} */ (child.pid);
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  void exited.then(() => rmSync(config, { recursive: true, force: true }));
  /** @type {import('./page-reader.mjs').PageReader | undefined} */
  let reader;
  const stop = async () => {
    reader?.close();
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
    // The X server drops the window once it sees the connection close: the next start must not
    // find this one.
    await waitUntil(async () => (await windowCount(MAIN_TITLE)) === 0, 'the window goes');
  };
  /** @type {number[]} */
  let origin;
  try {
    reader = await connectToPage(port);
    await reader.waitFor(
      `${OPENED}.test(document.getElementById('status')?.textContent ?? '')`,
      'the start folder opens',
    );
    const geometry = Object.fromEntries(
      (await xdotool('getwindowgeometry', '--shell', await findWindow(MAIN_TITLE, { pid })))
        .split('\n')
        .map((line) => line.split('=')),
    );
    const viewport = /** @type {[number, number]} */ (
      await reader.evaluate('[innerWidth, innerHeight]')
    );
    // The menu bar sits above the web view; the view fills the rest of the window.
    origin = [
      Number(geometry.X) + Number(geometry.WIDTH) - viewport[0],
      Number(geometry.Y) + Number(geometry.HEIGHT) - viewport[1],
    ];
  } catch (error) {
    await stop();
    throw error;
  }
  const page = reader;

  /**
   * Clicks the element `css` with the pointer, then waits until `effect` holds in the page.
   * @param {string} css
   * @param {string} effect a page expression
   */
  const click = async (css, effect) => {
    const [x, y] = /** @type {[number, number]} */ (
      await page.evaluate(
        `(() => {
           const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
           return [Math.round(r.left + Math.min(r.width / 2, 120)), Math.round(r.top + r.height / 2)];
         })()`,
      )
    );
    await xdotool(
      'mousemove',
      '--sync',
      String(origin[0] + x),
      String(origin[1] + y),
      'click',
      '1',
    );
    await page.waitFor(effect, `a click on ${css} shows ${effect}`);
  };
  const press = async (/** @type {string} */ title, /** @type {string} */ key) => {
    await xdotool('windowfocus', '--sync', await findWindow(title, { pid }), 'key', key);
  };
  return { child, page, exited, click, press, stop };
}

describe('closing the window', () => {
  const project = copyFixture('python-shop');
  const liveLog = join(project.root, '.quarn/review/live.jsonl');
  /** @type {Awaited<ReturnType<typeof startPlain>> | undefined} */
  let running;

  after(async () => {
    await running?.stop();
    project.cleanup();
  });

  async function start() {
    await running?.stop();
    running = await startPlain(project.root);
    // The window may spend its first pointer press on taking the input focus: a press on the
    // status line, where a click does nothing, goes first.
    await running.click('#status', 'document.hasFocus()');
    return running;
  }

  /** Starts the app, switches live hand-off on and adds one comment on line 1 of app.py. */
  async function startWithComment() {
    const linesBefore = existsSync(liveLog)
      ? readFileSync(liveLog, 'utf8').split('\n').length - 1
      : 0;
    const app = await start();
    await app.click('#live-toggle', "document.getElementById('live-toggle').checked");
    await app.click(
      '#tree .tree-row[title="app.py"]',
      "document.getElementById('status').textContent === 'app.py — 7 lines'",
    );
    await app.click('.code .cl', focused('.ic-body'));
    await xdotool('type', '--delay', '5', COMMENT);
    await app.page.waitFor(
      `document.querySelector('.ic-body')?.value === ${JSON.stringify(COMMENT)}`,
      'the comment is typed',
    );
    await xdotool('key', 'ctrl+Return');
    await waitUntil(
      () =>
        existsSync(liveLog) && readFileSync(liveLog, 'utf8').split('\n').length === linesBefore + 2,
      'the comment reaches the live log',
    );
    assert.equal(assertValidLiveLog(readFileSync(liveLog, 'utf8')).at(-1)?.body, COMMENT);
    return app;
  }

  /**
   * Whether the application exits within `ms`: nothing announces that it stays.
   * @param {Awaited<ReturnType<typeof startPlain>>} app
   * @param {number} ms
   */
  async function exitsWithin(app, ms) {
    /** @type {NodeJS.Timeout | undefined} */
    let timer;
    const stays = new Promise((resolve) => (timer = setTimeout(() => resolve(false), ms)));
    return Promise.race([app.exited.then(() => true), stays]).finally(() => clearTimeout(timer));
  }

  test('with an unexported comment asks first; "keep" keeps the window, "close anyway" ends the app', async () => {
    const app = await startWithComment();

    await app.press(MAIN_TITLE, 'ctrl+w');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 1, 'the question shows');
    await app.press(QUESTION_TITLE, 'Escape');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 0, 'the question goes');
    assert.equal(await exitsWithin(app, 1000), false);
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
    const app = await start();
    await app.click('#tab-plans', "document.querySelector('.plan-list-head button') !== null");
    // The name question opens with a free name in its field, which has the keyboard: Enter takes it.
    await app.click('.plan-list-head button', focused('.dialog-field'));
    await xdotool('key', 'Return');
    await app.page.waitFor(
      "document.querySelector('.plan-editor .plan-path')?.textContent === 'plan/new-plan.md'",
      'the new plan opens',
    );

    await app.press(MAIN_TITLE, 'ctrl+w');
    await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 1, 'the question shows');
    await app.press(QUESTION_TITLE, 'alt+c');
    assert.equal(await app.exited, 0);
    assert.equal(existsSync(join(project.root, 'plan/new-plan.md')), false);
  });

  test('after a successful export closes at once, without asking', async () => {
    const app = await startWithComment();
    await app.click(
      '.controls .btn.accent',
      "document.getElementById('status').textContent.startsWith('Wrote review.md')",
    );
    await waitUntil(() => existsSync(join(project.root, 'review.md')), 'the export is written');

    await app.press(MAIN_TITLE, 'ctrl+w');
    assert.equal(await app.exited, 0);
    assert.equal(await windowCount(QUESTION_TITLE), 0);
  });

  test('a page too slow to answer is asked about all the same, and closes on "close anyway"', async () => {
    const app = await startWithComment();
    app.page.close();
    const { stdout } = await run('pgrep', ['-P', String(app.child.pid), 'WebKitWebProc']);
    const pages = stdout.split('\n').filter(Boolean);
    assert.ok(pages.length > 0, 'the page runs in a process of its own');
    // A stopped page is slower than any busy one: the window must not go unasked.
    for (const pid of pages) process.kill(Number(pid), 'SIGSTOP');
    const resume = () => {
      for (const pid of pages) {
        try {
          process.kill(Number(pid), 'SIGCONT');
        } catch {
          // already gone with the application
        }
      }
    };
    try {
      await app.press(MAIN_TITLE, 'ctrl+w');
      await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 1, 'the question shows');
      assert.equal(app.child.exitCode, null);
      // The page answering late keeps the question; keeping the window keeps the review.
      resume();
      await app.press(QUESTION_TITLE, 'Escape');
      await waitUntil(async () => (await windowCount(QUESTION_TITLE)) === 0, 'the question goes');
      assert.equal(await exitsWithin(app, 1000), false);

      for (const pid of pages) process.kill(Number(pid), 'SIGSTOP');
      await app.press(MAIN_TITLE, 'ctrl+w');
      await waitUntil(
        async () => (await windowCount(QUESTION_TITLE)) === 1,
        'the question shows again',
      );
      await app.press(QUESTION_TITLE, 'alt+c');
      assert.equal(await app.exited, 0);
    } finally {
      resume();
    }
  });
});
