// Code view and file tree in Chromium, on the built interface (build/ui) served on loopback.
//
//   node bench/code-view.bench.mjs [--rounds N] [--json] [--ui DIR]
//
// Real files (bench/real-inputs.mjs: 3000 and 6000 lines of Python's standard library) are written
// into the origin-private file system beside an 8000-entry tree of real names (a real folder of
// about 700 files and this project's node_modules; the tree shows names only, so those files are
// written empty) and opened through the folder picker, as a reviewer would.
// Reported, as medians over the rounds:
//   open-3000 / open-6000   click on the file's tree row → the first screen of rows laid out
//   pre-3000 / pre-6000     the same text in one <pre> inside the code view's scroll box (its
//                           font and size), in the emptied pane, laid out
//   select                  click on a line → the composer laid out
//   scroll-fps / pre-fps    a freshly opened 6000-line file scrolled to its end in 90 steps,
//                           one per frame: frames per second; scroll-max-frame the longest frame
//   expand                  click on the closed ~700-file folder's row → its rows laid out
//   filter-frame            each keystroke of a query typed into the tree filter → the frame
//                           that shows the character; filter-list → the list drawn, laid out
// Targets: open ≤ 1.0× the <pre>; scroll frame rate ≥ the <pre>'s, no frame over 50 ms; select
// and expand within one frame (16 ms); filter ≤ 16 ms median, ≤ 33 ms p95.
// The in-page measures shared with the desktop benchmark are in bench/page-measures.mjs.
import { chromium } from '@playwright/test';
import { CHROMIUM_LAUNCH } from '../tests/e2e/browser/chromium.mjs';
import { stats } from './stats.mjs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { startStaticServer } from '../scripts/static-server.mjs';
import { FILTER_QUERY, realProject, realPython } from './real-inputs.mjs';
import { expandFolder, scrollToEnd, selectLines, typeFilter } from './page-measures.mjs';

const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || 9;
const AS_JSON = args.includes('--json');
const UI_DIR = args.includes('--ui') ? args[args.indexOf('--ui') + 1] : null;
const root = fileURLToPath(new URL('..', import.meta.url));
const TREE_ENTRIES = 8000;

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
    const project = realProject(Object.keys(files), TREE_ENTRIES);
    const names = project.entries.slice(Object.keys(files).length).map((e) => e.path);
    await page.evaluate(
      async ({ files, names }) => {
        const root = await navigator.storage.getDirectory();
        for (const [name, text] of Object.entries(files)) {
          const writable = await (
            await root.getFileHandle(name, { create: true })
          ).createWritable();
          await writable.write(text);
          await writable.close();
        }
        /** @type {Map<string, FileSystemDirectoryHandle>} */
        const folders = new Map([['', root]]);
        const parentOf = (/** @type {string} */ path) => {
          const cut = path.lastIndexOf('/');
          return {
            folder: /** @type {FileSystemDirectoryHandle} */ (
              folders.get(path.slice(0, Math.max(0, cut)))
            ),
            name: path.slice(cut + 1),
          };
        };
        // Folders come before what they hold: made one by one, then the files many at a time.
        for (const path of names.filter((n) => n.endsWith('/'))) {
          const { folder, name } = parentOf(path.slice(0, -1));
          folders.set(path.slice(0, -1), await folder.getDirectoryHandle(name, { create: true }));
        }
        const fileNames = names.filter((n) => !n.endsWith('/'));
        for (let i = 0; i < fileNames.length; i += 200)
          await Promise.all(
            fileNames.slice(i, i + 200).map((path) => {
              const { folder, name } = parentOf(path);
              return folder.getFileHandle(name, { create: true });
            }),
          );
      },
      { files, names },
    );
    await page.evaluate(
      `globalThis.__measures = { scrollToEnd: ${scrollToEnd}, selectLines: ${selectLines}, expandFolder: ${expandFolder}, typeFilter: ${typeFilter} };`,
    );
    await page.getByRole('button', { name: 'Open folder…' }).click();
    await page.locator('#tree .tree-row[title="b6000.py"]').waitFor({ timeout: 60_000 });
    const entries = await page.evaluate(
      () => document.querySelector('#tree .tree-foot')?.textContent,
    );
    if (!entries?.includes('only the first 8000 entries'))
      throw new Error(`the tree does not hold its 8000 entries: its foot reads "${entries}"`);

    const results = await page.evaluate(
      async ({ files, rounds, folder, query }) => {
        const measures =
          /** @type {{ __measures: { scrollToEnd: typeof scrollToEnd, selectLines: typeof selectLines, expandFolder: typeof expandFolder, typeFilter: typeof typeFilter } }} */ (
            /** @type {unknown} */ (globalThis)
          ).__measures;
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
          expand: [],
          'filter-frame': [],
          'filter-list': [],
        };
        for (let round = 0; round < rounds; round++) {
          out['open-6000'].push(await timeOpen('b6000.py'));
          await pause();
          const scrolled = await measures.scrollToEnd('#center .code');
          out['scroll-fps'].push(scrolled.fps);
          out['scroll-max-frame'].push(scrolled.max);
          out['pre-6000'].push(timePre(files['b6000.py']));
          await pause();
          const preScrolled = await measures.scrollToEnd('#center .code');
          out['pre-fps'].push(preScrolled.fps);
          out['pre-max-frame'].push(preScrolled.max);
          out['pre-3000'].push(timePre(files['a3000.py']));
          await pause();
          out['open-3000'].push(await timeOpen('a3000.py'));
          await pause();
          out.select.push(...(await measures.selectLines([5, 12, 30])));
          out.expand.push(await measures.expandFolder(folder.path, folder.files));
          await pause();
          const typed = await measures.typeFilter(query);
          if (typed.rows === 0 || typed.rows >= 2000)
            throw new Error(`the filter left ${typed.rows} rows`);
          out['filter-frame'].push(...typed.frame);
          out['filter-list'].push(...typed.list);
          await pause();
        }
        return out;
      },
      { files, rounds: ROUNDS, folder: project.folder, query: FILTER_QUERY },
    );

    const summary = Object.fromEntries(
      Object.entries(results)
        .filter(([, v]) => v.length > 0)
        .map(([k, v]) => [k, stats(v)]),
    );
    if (AS_JSON) {
      console.log(
        JSON.stringify({
          rounds: ROUNDS,
          loadAverage: loadavg()[0],
          folderFiles: project.folder.files,
          query: FILTER_QUERY,
          stats: summary,
        }),
      );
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
