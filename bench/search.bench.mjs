// Project search in the desktop application against ripgrep alone, side by side.
//
//   node bench/search.bench.mjs [--rounds N] [--json]      (under xvfb-run, as scripts/bench runs it)
//
// The tree is made of installed sources: the Python standard library and Debian's Python
// packages, hard-linked into several copies until it holds at least 10 000 searchable files (hard
// links: real files, no extra disk). The application is started on it under WebDriver and every
// figure is taken inside its page: the query is typed into the Search pane and Enter pressed (no
// typing pause), then a mutation observer notes when the first result row exists and when the
// summary stops saying "Searching…" (everything shown: the host's rg run, the streamed batches
// and the drawing). Rounds alternate with ripgrep alone, spawned by the benchmark with the very
// options the host passes (JSON output, the same ignore rules on its standard input), read to
// its end; the time to its first match line is the floor beside our first results.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withApp } from '../tests/e2e/desktop/harness.mjs';
import { waitForStatus } from '../tests/e2e/desktop/ui-steps.mjs';
import { importUiModule } from './ui-module.mjs';
import { printMeasures } from './report.mjs';
import { stats } from './stats.mjs';

/**
 * @typedef {{ query: string, regex: boolean }} Search
 * @typedef {{ first: number | null, whole: number }} Timing
 * @typedef {import('./results.mjs').Measure} Measure
 */

const args = process.argv.slice(2);
const option = (/** @type {string} */ name, /** @type {string} */ fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const ROUNDS = Number(option('--rounds', '')) || 5;
const AS_JSON = args.includes('--json');
const MIN_FILES = 10_000;
const SOURCES = ['/usr/lib/python3.11', '/usr/lib/python3'].filter((dir) => existsSync(dir));

// A common word (the 2000 kept, the rest counted), a few hundred hits, a regular expression.
const QUERIES = [
  { query: 'import', regex: false },
  { query: 'def __init__(self', regex: false },
  { query: 'class \\w+Error\\b', regex: true },
];

// The folders the tree leaves out (one list for the host's scan and the browser walk), as the
// host hands them to rg.
/** @type {{ IGNORED_DIRS: readonly string[] }} */
const { IGNORED_DIRS } = await importUiModule('ui/bridge/browser.ts');
const IGNORE_RULES =
  ['.*/', '!.quarn/', ...IGNORED_DIRS.map((name) => `${name}/`)].join('\n') + '\n';

/** @param {Search} search */
function rgArgs({ query, regex }) {
  return [
    '--json',
    '--no-config',
    '--no-messages',
    '--hidden',
    '--no-ignore-parent',
    '--no-ignore-global',
    '--no-require-git',
    '--ignore-file',
    '/dev/stdin',
    '--max-filesize',
    '4194304',
    ...(regex ? [] : ['--fixed-strings']),
    '--smart-case',
    '--regexp',
    query,
    '--',
    '.',
  ];
}

/** @param {string} root */
function makeTree(root) {
  let copies = 0;
  const count = () =>
    Number(
      execFileSync('sh', ['-c', `find . -type f -not -path '*/__pycache__/*' | wc -l`], {
        cwd: root,
        encoding: 'utf8',
      }),
    );
  while (count() < MIN_FILES) {
    copies += 1;
    for (const source of SOURCES) {
      execFileSync('cp', ['-al', source, join(root, `${source.split('/').pop()}-copy${copies}`)]);
    }
    if (copies > 50) throw new Error('the installed sources are too small for the tree');
  }
  return count();
}

/**
 * rg alone: spawned, its whole output read. Wall milliseconds to its first match line and to its
 * end.
 * @param {string} root
 * @param {Search} search
 * @returns {Promise<Timing>}
 */
function timeRg(root, search) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    /** @type {number | null} */
    let first = null;
    const child = spawn('rg', rgArgs(search), { cwd: root, stdio: ['pipe', 'pipe', 'ignore'] });
    child.stdin.end(IGNORE_RULES);
    child.stdout.on('data', (chunk) => {
      if (first === null && chunk.includes('"type":"match"')) first = performance.now() - start;
    });
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== null && code > 1) reject(new Error(`rg failed with ${code}`));
      else resolve({ first, whole: performance.now() - start });
    });
  });
}

/**
 * Our search, timed in the page: Enter → first result row, and → everything shown.
 * @param {import('selenium-webdriver').WebDriver} driver
 * @param {Search} search
 * @returns {Promise<Timing & { summary: string }>}
 */
function timeOurs(driver, { query, regex }) {
  return driver.executeAsyncScript(
    `const [query, regex, done] = arguments;
     const toggle = document.querySelector('.toggle-regex');
     if ((toggle.getAttribute('aria-pressed') === 'true') !== regex) toggle.click();
     const input = document.querySelector('.search-input');
     input.value = query;
     input.dispatchEvent(new Event('input', { bubbles: true }));
     const tree = document.getElementById('tree');
     let first = null;
     const start = performance.now();
     const check = () => {
       if (first === null && tree.querySelector('.search-hit')) first = performance.now() - start;
       const summary = tree.querySelector('.search-summary')?.textContent ?? '';
       if (summary.includes('Searching…')) return false;
       observer.disconnect();
       done({ first, whole: performance.now() - start, summary });
       return true;
     };
     const observer = new MutationObserver(check);
     observer.observe(tree, { childList: true, subtree: true });
     input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
     check();`,
    query,
    regex,
  );
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'quarn-bench-search-'));
  const root = join(work, 'project');
  execFileSync('mkdir', [root]);
  /** @type {Measure[]} */
  const lines = [];
  try {
    const files = makeTree(root);
    await withApp({ args: [root] }, async ({ driver }) => {
      await waitForStatus(driver, /^(Detected|Opened)/, 60_000);
      await driver.executeScript("document.getElementById('tab-search').click()");
      const group = `Project search (desktop, ${files} files of installed Python sources)`;
      for (const search of QUERIES) {
        // Warm-up: the disk cache and the page's first drawing of results.
        await timeRg(root, search);
        const warm = await timeOurs(driver, search);
        const first = [];
        const whole = [];
        const rg = [];
        const rgFirst = [];
        for (let round = 0; round < ROUNDS; round++) {
          const alone = await timeRg(root, search);
          rg.push(alone.whole);
          if (alone.first !== null) rgFirst.push(alone.first);
          const ours = await timeOurs(driver, search);
          if (ours.first !== null) first.push(ours.first);
          whole.push(ours.whole);
        }
        const label = `"${search.query}"${search.regex ? ' (regex)' : ''}, ${warm.summary}`;
        lines.push({
          group,
          measure: `${label}: Enter → first results in the page`,
          unit: 'ms',
          ours: stats(first),
          peer: { name: 'rg alone: its first match line', ...stats(rgFirst) },
          target: { atMost: 150 },
        });
        lines.push({
          group,
          measure: `${label}: Enter → whole search shown`,
          unit: 'ms',
          ours: stats(whole),
          peer: { name: 'rg alone, same options', ...stats(rg) },
          target: { ratioAtMost: 2 },
        });
      }
    });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  printMeasures(lines, { json: AS_JSON, peerLabel: 'rg alone' });
}

await main();
