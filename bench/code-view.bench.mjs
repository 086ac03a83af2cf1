// Code view and file tree in Chromium, on the built interface (build/ui) served on loopback.
//
//   node bench/code-view.bench.mjs [--rounds N] [--json] [--ui DIR]
//
// Real files (bench/real-inputs.mjs: 3000 and 6000 lines of Python's standard library) are written into the
// origin-private file system and opened through the folder picker, as a reviewer would. Filter
// typing over an 8000-entry tree is measured in the desktop benchmark.
// Reported, as medians over the rounds:
//   open-3000 / open-6000   click on the file's tree row → the first screen of rows laid out
//   pre-3000 / pre-6000     the same text in one <pre> inside the code view's scroll box (its
//                           font and size), in the emptied pane, laid out
//   select                  click on a line → the composer laid out
//   scroll-fps / pre-fps    a freshly opened 6000-line file scrolled to its end in 90 steps,
//                           one per frame: frames per second; scroll-max-frame the longest frame
// Targets: open ≤ 1.0× the <pre>; scroll frame rate ≥ the <pre>'s, no frame over 50 ms; select
// within one frame (16 ms).
import { chromium } from '@playwright/test';
import { CHROMIUM_LAUNCH } from '../tests/e2e/browser/chromium.mjs';
import { stats } from './stats.mjs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { startStaticServer } from '../scripts/static-server.mjs';
import { realPython } from './real-inputs.mjs';

const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || 9;
const AS_JSON = args.includes('--json');
const UI_DIR = args.includes('--ui') ? args[args.indexOf('--ui') + 1] : null;
const root = fileURLToPath(new URL('..', import.meta.url));

async function main() {
  const server = await startStaticServer(UI_DIR ?? join(root, 'build', 'ui'));
  const browser = await chromium.launch(CHROMIUM_LAUNCH);
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(() => {
      /** @type {{ showDirectoryPicker?: () => Promise<FileSystemDirectoryHandle> }} */ (
        /** @type {unknown} */ (window)
      ).showDirectoryPicker = () => navigator.storage.getDirectory();
    });
    const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
    await page.goto(`http://127.0.0.1:${port}/?rag=http://127.0.0.1:9`);
    const files = { 'a3000.py': realPython(3000).text, 'b6000.py': realPython(6000).text };
    await page.evaluate(
      async ({ files }) => {
        const dir = await navigator.storage.getDirectory();
        for (const [name, text] of Object.entries(files)) {
          const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
          await writable.write(text);
          await writable.close();
        }
      },
      { files },
    );
    await page.getByRole('button', { name: 'Open folder…' }).click();
    await page.locator('#tree .tree-row[title="b6000.py"]').waitFor();

    const results = await page.evaluate(
      async ({ files, rounds }) => {
        // The page's own panes: present once the folder is open.
        const center = /** @type {HTMLElement} */ (document.getElementById('center'));
        const layout = (/** @type {Element} */ el) => el.getBoundingClientRect().height;
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        // The two files sort after the folders: the tree is scrolled to its end first (untimed).
        const rowOf = (/** @type {string} */ path) => {
          const tree = /** @type {HTMLElement} */ (document.getElementById('tree'));
          const find = () =>
            /** @type {HTMLElement} */ (tree.querySelector(`.tree-row[title="${path}"]`));
          if (!find()) {
            tree.scrollTop = tree.scrollHeight;
            tree.dispatchEvent(new Event('scroll'));
          }
          return find();
        };
        const opened = (/** @type {string} */ path) =>
          /** @type {Promise<void>} */ (
            new Promise((resolve) => {
              const done = () =>
                center.querySelector('.code-header .path')?.textContent === path &&
                center.querySelector('.cl[data-line="1"]');
              if (done()) return resolve();
              const observer = new MutationObserver(() => {
                if (done()) (observer.disconnect(), resolve());
              });
              observer.observe(center, { childList: true, subtree: true });
            })
          );
        const timeOpen = async (/** @type {string} */ path) => {
          const start = performance.now();
          rowOf(path).click();
          await opened(path);
          const rows = center.querySelectorAll('.cl');
          layout(rows[rows.length - 1]);
          return performance.now() - start;
        };
        // The floor: the text in one <pre> inside a scroll box styled as the code view's.
        const preBox = (/** @type {string} */ text) => {
          const box = document.createElement('div');
          box.className = 'code';
          const pre = document.createElement('pre');
          pre.style.margin = '0';
          pre.style.font = 'inherit';
          pre.textContent = text;
          box.appendChild(pre);
          return { box, pre };
        };
        const timePre = (/** @type {string} */ text) => {
          center.replaceChildren();
          layout(center);
          const start = performance.now();
          const { box, pre } = preBox(text);
          center.replaceChildren(box);
          layout(pre);
          return performance.now() - start;
        };
        const scrollToEnd = async (/** @type {Element} */ box) => {
          const steps = 90;
          const stepBy = (box.scrollHeight - box.clientHeight) / steps;
          /** @type {number[]} */
          const times = [];
          await frame();
          let last = performance.now();
          for (let i = 1; i <= steps; i++) {
            box.scrollTop = Math.round(i * stepBy);
            await frame();
            const now = performance.now();
            times.push(now - last);
            last = now;
          }
          const total = times.reduce((a, b) => a + b, 0);
          return { fps: (1000 * times.length) / total, max: Math.max(...times) };
        };
        const pause = () => new Promise((r) => setTimeout(r, 30));
        /** @type {Record<string, number[]>} */
        const out = {
          'open-3000': [],
          'pre-3000': [],
          'open-6000': [],
          'pre-6000': [],
          select: [],
          'scroll-fps': [],
          'scroll-max-frame': [],
          'pre-fps': [],
          'pre-max-frame': [],
          filter: [],
        };
        for (let round = 0; round < rounds; round++) {
          out['open-6000'].push(await timeOpen('b6000.py'));
          await pause();
          const scrolled = await scrollToEnd(
            /** @type {Element} */ (center.querySelector('.code')),
          );
          out['scroll-fps'].push(scrolled.fps);
          out['scroll-max-frame'].push(scrolled.max);
          out['pre-6000'].push(timePre(files['b6000.py']));
          await pause();
          const preScrolled = await scrollToEnd(
            /** @type {Element} */ (center.querySelector('.code')),
          );
          out['pre-fps'].push(preScrolled.fps);
          out['pre-max-frame'].push(preScrolled.max);
          out['pre-3000'].push(timePre(files['a3000.py']));
          await pause();
          out['open-3000'].push(await timeOpen('a3000.py'));
          await pause();
          for (const line of [5, 12, 30]) {
            const row = /** @type {HTMLElement} */ (
              center.querySelector(`.cl[data-line="${line}"]`)
            );
            const start = performance.now();
            row.click();
            layout(/** @type {Element} */ (center.querySelector('.inline-composer')));
            out.select.push(performance.now() - start);
            await pause();
          }
        }
        return out;
      },
      { files, rounds: ROUNDS },
    );

    const summary = Object.fromEntries(
      Object.entries(results)
        .filter(([, v]) => v.length > 0)
        .map(([k, v]) => [k, stats(v)]),
    );
    if (AS_JSON) {
      console.log(JSON.stringify({ rounds: ROUNDS, loadAverage: loadavg()[0], stats: summary }));
    } else {
      console.log(
        `code view in Chromium over ${ROUNDS} rounds; load average ${loadavg()[0].toFixed(1)}`,
      );
      for (const [name, s] of Object.entries(summary))
        console.log(
          `  ${name.padEnd(18)} median ${s.median.toFixed(2)}  p95 ${s.p95.toFixed(2)}  (${s.min.toFixed(2)}–${s.max.toFixed(2)})`,
        );
    }
  } finally {
    await browser.close();
    server.close();
  }
}

await main();
