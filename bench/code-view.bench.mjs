// Code view redraw cost in Chromium, on the built interface (build/ui) served on loopback.
//
//   node bench/code-view.bench.mjs [--rounds N] [--json] [--ui DIR]
//
// --ui serves another build of the interface than build/ui (to compare two builds).
//
// Generated python files of 3000 lines (highlighted) and 6000 lines (plain) are written into the
// origin-private file system and opened through the folder picker, as a reviewer would. Reported,
// as medians over the rounds:
//   open-3000 / open-6000  click on the file's tree row → every row in the page, laid out
//   pre-3000 / pre-6000    the same text put into one plain <pre> in the same pane (emptied first,
//                          untimed), laid out
//   select-3000            click on a line of the open 3000-line file → rows redrawn with the
//                          composer, laid out
// Targets: open-3000 within 3× pre-3000; select-3000 under 30 ms.
import { chromium } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { startStaticServer } from '../scripts/static-server.mjs';
import { pythonSource } from './python-source.mjs';

const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || 15;
const AS_JSON = args.includes('--json');
const UI_DIR = args.includes('--ui') ? args[args.indexOf('--ui') + 1] : null;
const root = fileURLToPath(new URL('..', import.meta.url));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const server = await startStaticServer(UI_DIR ?? join(root, 'build', 'ui'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.addInitScript(() => {
      window.showDirectoryPicker = () => navigator.storage.getDirectory();
    });
    await page.goto(`http://127.0.0.1:${server.address().port}/?rag=http://127.0.0.1:9`);
    const files = { 'a3000.py': pythonSource(3000), 'b6000.py': pythonSource(6000) };
    await page.evaluate(async (files) => {
      const dir = await navigator.storage.getDirectory();
      for (const [name, text] of Object.entries(files)) {
        const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
        await writable.write(text);
        await writable.close();
      }
    }, files);
    await page.getByRole('button', { name: 'Open folder…' }).click();
    await page.locator('#tree .tree-row[title="b6000.py"]').waitFor();

    const results = await page.evaluate(
      async ({ files, rounds }) => {
        const center = document.getElementById('center');
        const layout = (el) => el.getBoundingClientRect().height;
        const rowOf = (path) => document.querySelector(`#tree .tree-row[title="${path}"]`);
        const opened = (path, count) =>
          new Promise((resolve) => {
            const done = () =>
              center.querySelector('.code-header .path')?.textContent === path &&
              center.querySelectorAll('.cl').length === count;
            if (done()) return resolve();
            const observer = new MutationObserver(() => {
              if (done()) {
                observer.disconnect();
                resolve();
              }
            });
            observer.observe(center, { childList: true, subtree: true });
          });
        const timeOpen = async (path, count) => {
          const start = performance.now();
          rowOf(path).click();
          await opened(path, count);
          const rows = center.querySelectorAll('.cl');
          layout(rows[rows.length - 1]);
          return performance.now() - start;
        };
        const timePre = (text) => {
          // The pane is emptied first, untimed: tearing down the code view is not the <pre>'s cost.
          center.replaceChildren();
          layout(center);
          const start = performance.now();
          const pre = document.createElement('pre');
          pre.textContent = text;
          center.replaceChildren(pre);
          layout(pre);
          return performance.now() - start;
        };
        const pause = () => new Promise((r) => setTimeout(r, 30));
        const out = {
          'open-3000': [],
          'pre-3000': [],
          'open-6000': [],
          'pre-6000': [],
          'select-3000': [],
        };
        for (let round = 0; round < rounds; round++) {
          out['open-6000'].push(await timeOpen('b6000.py', 6000));
          await pause();
          out['pre-6000'].push(timePre(files['b6000.py']));
          await pause();
          out['pre-3000'].push(timePre(files['a3000.py']));
          await pause();
          out['open-3000'].push(await timeOpen('a3000.py', 3000));
          await pause();
          for (const line of [120, 1500, 2900]) {
            const row = center.querySelectorAll('.cl')[line - 1];
            const start = performance.now();
            row.click();
            layout(center.querySelector('.inline-composer'));
            out['select-3000'].push(performance.now() - start);
            await pause();
          }
        }
        return out;
      },
      { files, rounds: ROUNDS },
    );

    const summary = Object.fromEntries(
      Object.entries(results).map(([k, v]) => [k, +median(v).toFixed(2)]),
    );
    summary['open-3000 / pre-3000'] = +(summary['open-3000'] / summary['pre-3000']).toFixed(2);
    if (AS_JSON) {
      console.log(JSON.stringify({ rounds: ROUNDS, loadAverage: loadavg()[0], medians: summary }));
    } else {
      console.log(
        `code view in Chromium, medians over ${ROUNDS} rounds (ms); load average ${loadavg()[0].toFixed(1)}`,
      );
      for (const [name, value] of Object.entries(summary))
        console.log(`  ${name.padEnd(22)} ${value}`);
      console.log('  targets: open-3000 / pre-3000 ≤ 3; select-3000 < 30 ms');
    }
  } finally {
    await browser.close();
    server.close();
  }
}

await main();
