// The project is live: how soon another process's edit shows in the desktop application, and how
// a burst of writes is taken.
//
//   node bench/watch.bench.mjs [--rounds N] [--json]      (under xvfb-run, as scripts/bench runs it)
//
// The application is started under WebDriver on a generated project of 1000 Python modules with
// app.py open. Every figure is taken against one clock: the benchmark notes the wall time just
// before it writes, the page notes it (performance.timeOrigin + performance.now()) when it sees
// the result.
//   edit    app.py is rewritten with a new first line → that line is drawn in the code view;
//           rounds alternate with the floor: the host's own answer to a watch_changes call the
//           page keeps waiting on another folder, for a file written there the same way (its
//           100 ms coalescing window included)
//   burst   a child process rewrites all 1000 modules and then app.py, as fast as it can, as a
//           formatter run over the tree would; counted until the page has settled (app.py shows
//           the new text and no refresh for a second): the refreshes it took (the page's
//           "project-refresh" performance measures) and the longest gap between two animation
//           frames
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from '../tests/e2e/desktop/harness.mjs';
import { waitForStatus } from '../tests/e2e/desktop/ui-steps.mjs';
import { printMeasures } from './report.mjs';
import { stats } from './stats.mjs';

/**
 * @typedef {import('./results.mjs').Measure} Measure
 * @typedef {import('selenium-webdriver').WebDriver} WebDriver
 */

const args = process.argv.slice(2);
const option = (/** @type {string} */ name, /** @type {string} */ fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const ROUNDS = Number(option('--rounds', '')) || 9;
const BURST_ROUNDS = Math.max(1, Math.round(ROUNDS / 3));
const AS_JSON = args.includes('--json');
const MODULES = 1000;
// Longer than the page's pause after a refresh (250 ms) and the host's window (100 ms): the
// page is waiting on its watch again before the next round writes.
const BETWEEN_ROUNDS_MS = 800;
// No refresh for this long after the last write: the burst has been taken.
const QUIET_MS = 1000;

const wallNow = () => performance.timeOrigin + performance.now();
const pause = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/** @param {number} round */
function appText(round) {
  return [`# round ${round}`, 'import os', '', 'def main():', '    return os.getcwd()', ''].join(
    '\n',
  );
}

/** @param {string} root */
function makeProject(root) {
  for (let i = 0; i < MODULES; i++) {
    const dir = join(root, 'src', `pkg${Math.floor(i / 50)}`);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, `mod${i}.py`), `def f${i}(x):\n    return x + ${i}\n`);
  }
  writeFileSync(join(root, 'app.py'), appText(0));
}

/**
 * Waits in the page until line 1 of the open file reads `text`; gives the wall time it was seen.
 * Call `arm` before writing, then `seen`.
 * @param {WebDriver} driver
 * @param {string} text
 */
async function armLineWatch(driver, text) {
  await driver.executeScript(
    `const text = arguments[0];
     const center = document.getElementById('center');
     const line = () => center.querySelector('.cl[data-line="1"] .src')?.textContent;
     window.__benchSeen = new Promise((resolve) => {
       const observer = new MutationObserver(() => {
         if (line() !== text) return;
         const at = performance.timeOrigin + performance.now();
         observer.disconnect();
         resolve(at);
       });
       observer.observe(center, { childList: true, subtree: true, characterData: true });
     });`,
    text,
  );
  return () =>
    /** @type {Promise<number>} */ (
      driver.executeAsyncScript(
        `const done = arguments[0];
         const bound = setTimeout(() => done(-1), 20000);
         window.__benchSeen.then((at) => (clearTimeout(bound), done(at)));`,
      )
    );
}

/**
 * The floor: a watch_changes call the page keeps waiting on `root`, answered for a write there.
 * @param {WebDriver} driver
 * @param {string} root
 */
async function floorWatch(driver, root) {
  /** @type {string} */
  let cursor = await driver.executeAsyncScript(
    `const [root, done] = arguments;
     window.__QUARN_HOST__.invoke('watch_changes', { root, cursor: null })
       .then((answer) => done(answer.cursor), (error) => done(String(error)));`,
    root,
  );
  let round = 0;
  return {
    /** Writes a file there; gives write → answer in the page, in ms. */
    async time() {
      await driver.executeScript(
        `const [root, cursor] = arguments;
         window.__benchAnswer = window.__QUARN_HOST__.invoke('watch_changes', { root, cursor })
           .then((answer) => ({ at: performance.timeOrigin + performance.now(), answer }));`,
        root,
        cursor,
      );
      // The call has reached the host once the script above ran; give it a moment to be kept.
      await pause(50);
      const start = wallNow();
      writeFileSync(join(root, `f${round++}.txt`), 'x\n');
      /** @type {{ at: number, answer: { cursor: string, paths: string[] } }} */
      const { at, answer: batch } = await driver.executeAsyncScript(
        `const done = arguments[0]; window.__benchAnswer.then(done);`,
      );
      cursor = batch.cursor;
      if (batch.paths.length === 0) throw new Error('the floor watch answered with no paths');
      return at - start;
    },
  };
}

/**
 * Starts counting in the page: frame gaps and refreshes since now.
 * @param {WebDriver} driver
 */
function startCounting(driver) {
  return driver.executeScript(
    `const state = { longest: 0, refreshes: 0, lastRefresh: 0, running: true };
     window.__benchCount = state;
     let last = performance.now();
     const frame = (now) => {
       state.longest = Math.max(state.longest, now - last);
       last = now;
       if (state.running) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     state.observer = new PerformanceObserver((list) => {
       for (const entry of list.getEntriesByName('project-refresh')) {
         state.refreshes += 1;
         state.lastRefresh = performance.now();
       }
     });
     state.observer.observe({ entryTypes: ['measure'] });`,
  );
}

/**
 * Waits until line 1 reads `text` and no refresh came for QUIET_MS; gives what was counted.
 * @param {WebDriver} driver
 * @param {string} text
 * @param {number} startedAt wall time of the first write
 * @returns {Promise<{ refreshes: number, longest: number, settledAfter: number, timedOut: boolean }>}
 */
function settle(driver, text, startedAt) {
  return driver.executeAsyncScript(
    `const [text, quiet, startedAt, done] = arguments;
     const state = window.__benchCount;
     const bound = performance.now() + 60000;
     const line = () =>
       document.querySelector('#center .cl[data-line="1"] .src')?.textContent;
     const check = () => {
       const now = performance.now();
       const settled = line() === text && now - state.lastRefresh >= quiet;
       if (!settled && now < bound) return setTimeout(check, 50);
       state.running = false;
       state.observer.disconnect();
       done({
         refreshes: state.refreshes,
         longest: state.longest,
         settledAfter: performance.timeOrigin + state.lastRefresh - startedAt,
         timedOut: !settled,
       });
     };
     check();`,
    text,
    QUIET_MS,
    startedAt,
  );
}

/**
 * A child process rewrites every module, then app.py; resolves when it has finished.
 * @param {string} root
 * @param {number} round
 */
function burst(root, round) {
  const script = `
    const { writeFileSync } = require('node:fs');
    const { join } = require('node:path');
    const [root, round, modules] = process.argv.slice(1);
    for (let i = 0; i < Number(modules); i++) {
      const file = join(root, 'src', 'pkg' + Math.floor(i / 50), 'mod' + i + '.py');
      writeFileSync(file, 'def f' + i + '(x):  # formatted ' + round + '\\n    return x + ' + i + '\\n');
    }
    writeFileSync(join(root, 'app.py'), process.env.APP_TEXT);`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script, root, String(round), String(MODULES)], {
      env: { ...process.env, APP_TEXT: appText(round) },
      stdio: 'ignore',
    });
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve(undefined) : reject(new Error(`burst writer exited ${code}`)),
    );
  });
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'quarn-bench-watch-'));
  const root = join(work, 'project');
  const floorRoot = join(work, 'floor');
  mkdirSync(root);
  mkdirSync(floorRoot);
  makeProject(root);
  /** @type {Measure[]} */
  const lines = [];
  try {
    await withApp({ args: [root] }, async ({ driver }) => {
      await waitForStatus(driver, /^(Detected|Opened)/, 60_000);
      await driver.executeScript(
        `document.querySelector('#tree .tree-row[title="app.py"]').click()`,
      );
      await driver.wait(
        async () =>
          (await driver.executeScript(
            `return document.querySelector('#center .cl[data-line="1"] .src')?.textContent`,
          )) === '# round 0',
        20_000,
      );
      const floor = await floorWatch(driver, floorRoot);
      await pause(BETWEEN_ROUNDS_MS);

      const ours = [];
      const floors = [];
      // Round 0 warms up both paths and is not counted.
      for (let round = 1; round <= ROUNDS + 1; round++) {
        const seen = await armLineWatch(driver, `# round ${round}`);
        const start = wallNow();
        writeFileSync(join(root, 'app.py'), appText(round));
        const at = await seen();
        if (at < 0) throw new Error(`round ${round}: the edit never showed`);
        const floorMs = await floor.time();
        if (round > 1) {
          ours.push(at - start);
          floors.push(floorMs);
        }
        await pause(BETWEEN_ROUNDS_MS);
      }
      const group = `Live project (desktop, ${MODULES + 1} files, app.py open)`;
      lines.push({
        group,
        measure: 'another process rewrites the open file → its new first line drawn',
        unit: 'ms',
        ours: stats(ours),
        peer: { name: "the host's watch_changes answer in the page, alone", ...stats(floors) },
        target: { atMost: 300 },
      });

      const refreshes = [];
      const longest = [];
      const settled = [];
      for (let round = 0; round < BURST_ROUNDS; round++) {
        const marker = 1000 + round;
        await startCounting(driver);
        const start = wallNow();
        await burst(root, marker);
        const wrote = wallNow() - start;
        const counted = await settle(driver, `# round ${marker}`, start);
        if (counted.timedOut) throw new Error(`burst ${round}: the page did not settle`);
        if (counted.refreshes === 0) throw new Error('no project-refresh measure was recorded');
        refreshes.push(counted.refreshes);
        longest.push(counted.longest);
        settled.push(counted.settledAfter);
        if (!AS_JSON) console.error(`burst ${round}: written in ${wrote.toFixed(0)} ms`, counted);
        await pause(BETWEEN_ROUNDS_MS);
      }
      const burstLabel = `a child process rewrites ${MODULES} modules and the open file`;
      lines.push({
        group,
        measure: `${burstLabel}: refreshes until settled`,
        unit: 'refreshes',
        ours: stats(refreshes),
        peer: null,
        target: { atMost: 5 },
      });
      lines.push({
        group,
        measure: `${burstLabel}: longest frame while it settles`,
        unit: 'ms',
        ours: stats(longest),
        peer: null,
        target: { atMost: 100 },
      });
      lines.push({
        group,
        measure: `${burstLabel}: first write → last refresh done`,
        unit: 'ms',
        ours: stats(settled),
        peer: null,
        target: null,
      });
    });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  printMeasures(lines, { json: AS_JSON, peerLabel: 'floor' });
}

await main();
