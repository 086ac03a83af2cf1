// The desktop application against its floor, a bare WebKitGTK window (bench/bare_window.cpp).
// Needs an X display: scripts/bench runs it under xvfb-run.
//
//   node bench/desktop.bench.mjs [--rounds N] [--json] [--loaded-only | --startup-only] [--app PATH] [--bare PATH]
//
// Both programs load their page from one loopback server run here (the application through its
// --dev-url option, with the very files it embeds), and both pages carry the same probe script,
// so they are measured the same way:
//   start-up      process spawned → the page's first animation frame after DOMContentLoaded,
//                 as the probe's report reaches the server
//   memory        peak (VmHWM) and current (VmRSS) resident size of the UI process and of its
//                 WebKitWebProcess, read from /proc two seconds after the first screen; the
//                 application idle, with an 8000-entry project open at start, and again with a
//                 6000-line file open; the bare window idle, and holding the same amount of
//                 content (the file's text as one <pre>, one plain row per tree entry)
// With the project open, the probe also times, inside the page:
//   read_file     window.__QUARN_HOST__.invoke('read_file') of a 4 MiB file until its text is
//                 in the page, alternating with `cat` of the same file (spawned from here)
//   open          click on a 3000-line file's row → every row in the page, laid out, against
//                 the same text in one plain <pre> (its pane emptied first, untimed); and the
//                 same for a 6000-line (plain) file
//   scroll        the freshly opened 6000-line file scrolled to its end in 90 steps, one per
//                 frame (frame rate, longest frame), against the <pre> scrolled the same way
//   select        click on a line → the composer laid out
//   expand        click on the closed ~700-file folder's row → its rows laid out
//   filter        each keystroke of a query typed into the tree filter → the frame that shows
//                 the character, and → the filtered list drawn and laid out
// The project holds exactly 8000 entries of real files (bench/real-inputs.mjs), hard-linked (or
// copied) into a temporary folder; the in-page measures are bench/page-measures.mjs, shared with
// the Chromium benchmark.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import {
  copyFileSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { FILTER_QUERY, realProject, realPython } from './real-inputs.mjs';
import { expandFolder, scrollToEnd, selectLines, typeFilter } from './page-measures.mjs';
import { stats } from './stats.mjs';

/**
 * @typedef {import('./results.mjs').Measure} Measure
 * @typedef {import("./stats.mjs").Stats} Stats
 * @typedef {Omit<Measure, 'ours' | 'peer'> & { ours: Stats, peer: (Stats & { name: string }) | null }} DesktopMeasure
 * @typedef {{ op: 'readFile', root: string, relPath: string, bytes: number }
 *   | { op: 'waitForRow', path: string }
 *   | { op: 'open', path: string, lines: number }
 *   | { op: 'pre', text: string }
 *   | { op: 'scroll' }
 *   | { op: 'select', lines: number[] }
 *   | { op: 'expand', path: string, files: number }
 *   | { op: 'filter', query: string }} Task
 * @typedef {number | number[] | { fps: number, max: number }
 *   | { frame: number[], list: number[], rows: number }} TaskValue
 * @typedef {{ ok: true, value: TaskValue } | { ok: false, error: string }} TaskReply
 * @typedef {{ scrollToEnd: typeof scrollToEnd, selectLines: typeof selectLines,
 *   expandFolder: typeof expandFolder, typeFilter: typeof typeFilter }} PageMeasures
 * @typedef {{ event: string, at: number, now: number, dcl: number, frame: number,
 *   responseEnd: number, domInteractive: number, dclStart: number,
 *   files?: Record<string, number> }} Mark what the probe reports of the first screen
 * @typedef {import('node:child_process').ChildProcessByStdio<null, null, import('node:stream').Readable>
 *   & { log(): string }} Launched
 * @typedef {{ name: string | undefined, hwm: number, rss: number }} ProcessMemory
 */

const root = fileURLToPath(new URL('..', import.meta.url));
const args = process.argv.slice(2);
/** @type {(name: string, fallback: string) => string} */
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const ROUNDS = Number(option('--rounds', '')) || 7;
const AS_JSON = args.includes('--json');
/** --loaded-only: skip start-up and idle memory; run only the rounds with the project open. */
const LOADED_ONLY = args.includes('--loaded-only');
/** --startup-only: only the start-up rounds (no memory settle), with where the time went. */
const STARTUP_ONLY = args.includes('--startup-only');
const APP = option('--app', join(root, 'build', 'quarn-code-viewer'));
const BARE = option('--bare', join(root, 'build', 'bench', 'bare_window'));
/** --ui DIR: serve another build of the UI files (for comparing variants of the page). */
const UI_DIR = option('--ui', join(root, 'build', 'ui'));
const TREE_ENTRIES = 8000;
const BIG_FILE_BYTES = 4 * 1024 * 1024;
const SETTLE_MS = 2000;

// ---- The probe: runs in both pages -------------------------------------------------------------

/** Reports the first screen, then (in the application only) runs the tasks it is handed.
 * @param {PageMeasures} measures
 */
function probe(measures) {
  /** The application's host bridge, present in the application's page only. */
  const host =
    /** @type {{ __QUARN_HOST__?: { invoke(name: string, args: object): Promise<string> } }} */ (
      /** @type {unknown} */ (window)
    ).__QUARN_HOST__;
  const post = (/** @type {string} */ path, /** @type {unknown} */ body) =>
    fetch(`/__bench/${path}`, { method: 'POST', body: JSON.stringify(body), cache: 'no-store' });
  const layout = (/** @type {Element | null | undefined} */ el) =>
    el && el.getBoundingClientRect().height;
  const settled = (/** @type {() => unknown} */ test, /** @type {Node} */ within) =>
    /** @type {Promise<void>} */ (
      new Promise((resolve, reject) => {
        if (test()) return resolve();
        const timer = setTimeout(
          () => (observer.disconnect(), reject(new Error('timed out'))),
          60000,
        );
        const observer = new MutationObserver(() => {
          if (!test()) return;
          observer.disconnect();
          clearTimeout(timer);
          resolve();
        });
        observer.observe(within, { childList: true, subtree: true, characterData: true });
      })
    );
  const treeRow = (/** @type {string} */ path) =>
    /** @type {HTMLElement | null} */ (
      document.querySelector(`#tree .tree-row[title="${CSS.escape(path)}"]`)
    );
  // The application's page always has these; a missing one fails the task that needs it.
  const center = () => /** @type {HTMLElement} */ (document.getElementById('center'));

  /** @type {{ [op: string]: (task: any) => Promise<TaskValue> }} */
  const tasks = {
    /** @param {{ root: string, relPath: string, bytes: number }} task */
    async readFile({ root, relPath, bytes }) {
      const start = performance.now();
      const text = await /** @type {NonNullable<typeof host>} */ (host).invoke('read_file', {
        root,
        relPath,
      });
      const ms = performance.now() - start;
      if (text.length !== bytes)
        throw new Error(`read ${text.length} characters, expected ${bytes}`);
      return ms;
    },
    /** @param {{ path: string }} task */
    async waitForRow({ path }) {
      await settled(() => treeRow(path), document.body);
      return 0;
    },
    /** @param {{ path: string }} task */
    async open({ path }) {
      // The first screen: the header names the file and its first row is drawn.
      const opened = () =>
        center().querySelector('.code-header .path')?.textContent === path &&
        center().querySelector('.cl[data-line="1"]');
      let row = treeRow(path);
      if (!row) {
        // The files sort after the folders: the tree is scrolled to its end first (untimed).
        const tree = /** @type {HTMLElement} */ (document.getElementById('tree'));
        tree.scrollTop = tree.scrollHeight;
        tree.dispatchEvent(new Event('scroll'));
        row = treeRow(path);
      }
      const start = performance.now();
      /** @type {HTMLElement} */ (row).click();
      await settled(opened, center());
      const rows = center().querySelectorAll('.cl');
      layout(rows[rows.length - 1]);
      return performance.now() - start;
    },
    /** @param {{ text: string }} task */
    async pre({ text }) {
      // The pane is emptied first, untimed: tearing down the code view is not the <pre>'s cost.
      center().replaceChildren();
      layout(center());
      const start = performance.now();
      // In a scroll box styled as the code view's: its font, size and line height.
      const box = document.createElement('div');
      box.className = 'code';
      const pre = document.createElement('pre');
      pre.style.margin = '0';
      pre.style.font = 'inherit';
      pre.textContent = text;
      box.appendChild(pre);
      center().replaceChildren(box);
      layout(pre);
      return performance.now() - start;
    },
    async scroll() {
      return measures.scrollToEnd('#center .code');
    },
    /** @param {{ lines: number[] }} task */
    async select({ lines }) {
      return measures.selectLines(lines);
    },
    /** @param {{ path: string, files: number }} task */
    async expand({ path, files }) {
      return measures.expandFolder(path, files);
    },
    /** @param {{ query: string }} task */
    async filter({ query }) {
      const typed = await measures.typeFilter(query);
      if (typed.rows === 0 || typed.rows >= 2000) throw new Error(`filter left ${typed.rows} rows`);
      return typed;
    },
  };

  async function serve() {
    for (;;) {
      /** @type {Task} */
      const task = await (await fetch('/__bench/task', { cache: 'no-store' })).json();
      /** @type {TaskReply} */
      let reply;
      try {
        reply = { ok: true, value: await tasks[task.op](task) };
      } catch (error) {
        const message = error instanceof Error ? error.message : '';
        reply = { ok: false, error: String(message || error) };
      }
      await post('result', reply);
    }
  }

  // Where the start went, in page time: navigation timing, each file's arrival, and the first
  // frame; `now` lets the benchmark place the page's clock against its own.
  const breakdown = () => {
    const nav = /** @type {Partial<PerformanceNavigationTiming>} */ (
      window.performance.getEntriesByType('navigation')[0] || {}
    );
    /** @type {Record<string, number>} */
    const files = {};
    for (const r of /** @type {PerformanceResourceTiming[]} */ (
      window.performance.getEntriesByType('resource')
    ))
      files[/** @type {string} */ (r.name.split('/').pop())] = r.responseEnd;
    return {
      now: performance.now(),
      responseEnd: nav.responseEnd,
      domInteractive: nav.domInteractive,
      dclStart: nav.domContentLoadedEventStart,
      files,
    };
  };
  const firstScreen = () => {
    const dcl = performance.now();
    requestAnimationFrame(() => {
      post('mark', { event: 'first-screen', dcl, frame: performance.now(), ...breakdown() });
      if (host) serve();
    });
  };
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', firstScreen, { once: true });
  else firstScreen();
}

const PROBE_TAG = '<script src="/__bench/probe.js"></script>';
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>bare</title>${PROBE_TAG}</head>
<body><h1>Static page</h1><p>One static page in a bare web view.</p></body></html>`;

/** The fair floor for the loaded application: the bare window holding equivalent content, the
 * open file's text as one <pre> beside one plain row per tree entry, each in a scrolled pane.
 * @param {string} text
 * @param {string[]} entries
 */
function contentPage(text, entries) {
  const escape = (/** @type {string} */ t) =>
    t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const pane = 'overflow:auto;height:100vh';
  return `<!doctype html><html><head><meta charset="utf-8"><title>bare</title>${PROBE_TAG}</head>
<body style="margin:0;display:flex"><div style="${pane};width:280px">${entries.map((e) => `<div>${escape(e)}</div>`).join('')}</div>
<pre style="${pane};flex:1;margin:0">${escape(text)}</pre></body></html>`;
}

// ---- The loopback server the pages load from and report to ----------------------------------------

/** @type {Record<string, string>} */
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

function startServer() {
  let contentHtml = '';
  /** @type {{ mark: ((mark: Mark) => void)[], result: ((reply: TaskReply) => void)[], task: ((task: Task) => void)[] }} */
  const waiting = { mark: [], task: [], result: [] };
  /** @type {{ mark: Mark[], result: TaskReply[] }} */
  const pending = { mark: [], result: [] };
  /**
   * @template {'mark' | 'result'} K
   * @param {K} kind
   * @param {(typeof pending)[K][number]} value
   */
  const deliver = (kind, value) => {
    const waiter = /** @type {((value: (typeof pending)[K][number]) => void)[]} */ (
      waiting[kind]
    ).shift();
    if (waiter) waiter(value);
    else /** @type {(typeof pending)[K][number][]} */ (pending[kind]).push(value);
  };
  /**
   * @template {'mark' | 'result'} K
   * @param {K} kind
   * @returns {Promise<(typeof pending)[K][number]>}
   */
  const next = (kind) =>
    pending[kind].length
      ? Promise.resolve(/** @type {(typeof pending)[K][number]} */ (pending[kind].shift()))
      : new Promise((r) =>
          /** @type {((value: (typeof pending)[K][number]) => void)[]} */ (waiting[kind]).push(r),
        );

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const send = (/** @type {string} */ type, /** @type {string | Buffer} */ body) =>
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(body);
    const readBody = (/** @type {(body: any) => void} */ then) => {
      let body = '';
      req.on('data', (/** @type {Buffer} */ c) => (body += c));
      req.on('end', () => then(JSON.parse(body || '{}')));
    };
    switch (url.pathname) {
      case '/__bench/probe.js':
        return send(
          TYPES['.js'],
          `(${probe})({ scrollToEnd: ${scrollToEnd}, selectLines: ${selectLines}, expandFolder: ${expandFolder}, typeFilter: ${typeFilter} });`,
        );
      case '/__bench/bare.html':
        return send(TYPES['.html'], BARE_PAGE);
      case '/__bench/bare-content.html':
        return send(TYPES['.html'], contentHtml);
      case '/__bench/mark':
        return readBody((body) => {
          deliver('mark', { ...body, at: performance.now() });
          send('text/plain', 'ok');
        });
      case '/__bench/result':
        return readBody((body) => {
          deliver('result', body);
          send('text/plain', 'ok');
        });
      case '/__bench/task':
        waiting.task.push((task) => send('application/json', JSON.stringify(task)));
        return;
    }
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = normalize(join(UI_DIR, rel));
    if (!file.startsWith(UI_DIR + sep)) return res.writeHead(403).end();
    try {
      /** @type {string | Buffer} */
      let body = readFileSync(file);
      if (rel === '/index.html') body = body.toString().replace('<head>', `<head>${PROBE_TAG}`);
      send(TYPES[extname(file)] ?? 'application/octet-stream', body);
    } catch {
      res.writeHead(404).end();
    }
  });

  /**
   * Hands one task to the page and waits for its answer.
   * @param {Task} task
   */
  async function run(task) {
    const give = waiting.task.shift() ?? (await waitForPoll());
    give(task);
    const reply = await next('result');
    if (!reply.ok) throw new Error(`${task.op}: ${reply.error}`);
    return reply.value;
  }
  /** @returns {Promise<(task: Task) => void>} */
  const waitForPoll = () =>
    new Promise((resolve) => {
      const check = () => {
        const give = waiting.task.shift();
        if (give) resolve(give);
        else setTimeout(check, 5);
      };
      check();
    });

  /**
   * @typedef {object} BenchServer
   * @property {string} url
   * @property {() => Promise<Mark>} nextMark
   * @property {typeof run} run
   * @property {(page: string) => void} setContentPage
   * @property {() => void} reset
   * @property {() => void} close
   */
  return /** @type {Promise<BenchServer>} */ (
    new Promise((resolve) => {
      server.listen(0, '127.0.0.1', () =>
        resolve({
          url: `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`,
          nextMark: () => next('mark'),
          run,
          setContentPage: (page) => (contentHtml = page),
          reset: () => {
            waiting.task.length = 0;
            pending.mark.length = 0;
            pending.result.length = 0;
          },
          close: () => (server.closeAllConnections(), server.close()),
        }),
      );
    })
  );
}

// ---- Processes and their memory -----------------------------------------------------------------

/** A configuration folder for the measured runs: they never read or write the user's settings. */
let benchConfig = '';
process.on('exit', () => benchConfig && rmSync(benchConfig, { recursive: true, force: true }));

function childEnv() {
  const env = { ...process.env };
  delete env.DBUS_SESSION_BUS_ADDRESS; // no portal, as in the desktop tests
  benchConfig ||= mkdtempSync(join(tmpdir(), 'quarn-bench-config-'));
  env.XDG_CONFIG_HOME = benchConfig;
  return env;
}

/**
 * @param {string} binary
 * @param {string[]} argv
 * @returns {Launched}
 */
function launch(binary, argv) {
  const child = spawn(binary, argv, { env: childEnv(), stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (/** @type {Buffer} */ c) => (log += c));
  return Object.assign(child, { log: () => log });
}

/** @param {import('node:child_process').ChildProcess} child */
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
}

/** @type {<T>(promise: Promise<T>, ms: number, what: string) => Promise<T>} */
const withTimeout = (promise, ms, what) =>
  Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms)),
  ]);

/**
 * @param {number} pid
 * @returns {ProcessMemory | null}
 */
function statusOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (/** @type {string} */ field) =>
      Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? NaN);
    return {
      name: /^Name:\s+(.*)$/m.exec(text)?.[1],
      hwm: kb('VmHWM') / 1024,
      rss: kb('VmRSS') / 1024,
    };
  } catch {
    return null;
  }
}

/**
 * Every descendant of `pid`, found through the parent links in /proc.
 * @param {number} pid
 */
function descendants(pid) {
  /** @type {Map<number, number>} */
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  /** @type {number[]} */
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const current = queue.shift();
    for (const [child, ppid] of parent)
      if (ppid === current) (found.push(child), queue.push(child));
  }
  return found;
}

/** @param {number | undefined} pid */
function memoryOf(pid) {
  if (pid === undefined) throw new Error('the process did not start');
  const ui = statusOf(pid);
  const web = descendants(pid)
    .map(statusOf)
    .find((s) => s && s.name && s.name.startsWith('WebKitWebProc'));
  if (!ui || !web) throw new Error('UI or web process not found');
  return { ui, web };
}

// ---- Fixtures ---------------------------------------------------------------------------------------

/** The project of exactly 8000 entries: three files at the root (3000 and 6000 lines of real
 * Python and a 4 MiB file for read_file), a real folder of about 700 files and real files from
 * node_modules, each hard-linked (copied where a link cannot be made). Answers the root files'
 * texts, every entry's relative path and the large folder.
 * @param {string} dir
 */
function makeProject(dir) {
  /** @type {Record<string, string>} */
  const rootFiles = {
    'a3000.py': realPython(3000).text,
    'b6000.py': realPython(6000).text,
    'big.txt': 'x'.repeat(63) + '\n',
  };
  rootFiles['big.txt'] = rootFiles['big.txt'].repeat(BIG_FILE_BYTES / 64);
  for (const [name, text] of Object.entries(rootFiles)) writeFileSync(join(dir, name), text);
  const project = realProject(Object.keys(rootFiles), TREE_ENTRIES);
  for (const { path, source } of project.entries) {
    if (path.endsWith('/')) mkdirSync(join(dir, path));
    else if (source) {
      try {
        linkSync(source, join(dir, path));
      } catch {
        copyFileSync(source, join(dir, path));
      }
    }
  }
  return {
    files: rootFiles,
    entries: project.entries.map((e) => e.path.replace(/\/$/, '')),
    folder: project.folder,
  };
}

/**
 * @param {string} file
 * @returns {Promise<number>}
 */
function timeCat(file) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const child = spawn('cat', [file], { stdio: ['ignore', 'pipe', 'ignore'] });
    let bytes = 0;
    child.stdout.on('data', (/** @type {Buffer} */ c) => (bytes += c.length));
    child.on('error', reject);
    child.on('close', () =>
      bytes === BIG_FILE_BYTES
        ? resolve(performance.now() - start)
        : reject(new Error('cat read short')),
    );
  });
}

// ---- Measurements ---------------------------------------------------------------------------------

/**
 * Starts a program, waits for its first screen; answers the time it took and the process.
 * @param {Awaited<ReturnType<typeof startServer>>} server
 * @param {string} binary
 * @param {string[]} argv
 */
async function startAndWait(server, binary, argv) {
  server.reset();
  const start = performance.now();
  const child = launch(binary, argv);
  /** @type {Promise<never>} */
  const exited = new Promise((_, reject) =>
    child.once('exit', (code) =>
      reject(new Error(`${binary} exited (${code}) before its first screen: ${child.log()}`)),
    ),
  );
  exited.catch(() => {}); // once the first screen is in, a later exit is ours
  const mark = await withTimeout(
    Promise.race([server.nextMark(), exited]),
    30000,
    `${binary} start`,
  );
  // The page's clock starts at its navigation; `mark.now` is page time when the report left.
  const origin = mark.at - mark.now - start;
  /** @type {Record<string, number>} */
  const phases = {
    'spawn → navigation start': origin,
    'navigation start → page received': mark.responseEnd,
    'page received → parsed (domInteractive)': mark.domInteractive - mark.responseEnd,
    'parsed → DOMContentLoaded (scripts run)': mark.dclStart - mark.domInteractive,
    'DOMContentLoaded → first frame': mark.frame - mark.dcl,
  };
  for (const [file, at] of Object.entries(mark.files ?? {}))
    phases[`navigation start → ${file} received`] = at;
  return { ms: mark.at - start, child, phases };
}

const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const server = await startServer();
  const work = mkdtempSync(join(tmpdir(), 'quarn-bench-desktop-'));
  const project = join(work, 'project');
  mkdirSync(project);
  const { files, entries, folder } = makeProject(project);
  server.setContentPage(contentPage(files['b6000.py'], entries));
  const appArgs = ['--dev-url', `${server.url}/index.html`];
  /** @type {Record<string, number[]>} */
  const samples = {};
  const add = (/** @type {string} */ name, /** @type {TaskValue} */ value) => {
    if (typeof value !== 'number' && !Array.isArray(value))
      throw new Error(`${name}: ${JSON.stringify(value)} is not a figure`);
    (samples[name] ??= []).push(...[value].flat());
  };
  const recordMemory = (
    /** @type {string} */ side,
    /** @type {{ ui: ProcessMemory, web: ProcessMemory }} */ memory,
  ) => {
    add(`${side}:ui:hwm`, memory.ui.hwm);
    add(`${side}:ui:rss`, memory.ui.rss);
    add(`${side}:web:hwm`, memory.web.hwm);
    add(`${side}:web:rss`, memory.web.rss);
  };

  try {
    // Warm-up: the first start of each fills the disk cache and WebKit's caches.
    for (const [binary, argv] of /** @type {[string, string[]][]} */ ([
      [APP, appArgs],
      [BARE, [`${server.url}/__bench/bare.html`]],
    ])) {
      await stop((await startAndWait(server, binary, argv)).child);
    }

    // Start-up and idle memory, the two programs alternating.
    for (let round = 0; round < (LOADED_ONLY ? 0 : ROUNDS); round++) {
      for (const [side, binary, argv] of /** @type {[string, string, string[]][]} */ ([
        ['app', APP, appArgs],
        ['bare', BARE, [`${server.url}/__bench/bare.html`]],
      ])) {
        const { ms, child, phases } = await startAndWait(server, binary, argv);
        add(`${side}:start`, ms);
        for (const [phase, value] of Object.entries(phases)) add(`${side}:phase:${phase}`, value);
        if (STARTUP_ONLY) {
          await stop(child);
          continue;
        }
        await sleep(SETTLE_MS);
        recordMemory(side, memoryOf(child.pid));
        await stop(child);
      }
    }

    // The application with the project open at start.
    const loadedRounds = STARTUP_ONLY
      ? 0
      : LOADED_ONLY
        ? ROUNDS
        : Math.max(1, Math.ceil(ROUNDS / 3));
    for (let round = 0; round < loadedRounds; round++) {
      const { child } = await startAndWait(server, APP, [...appArgs, project]);
      try {
        await server.run({ op: 'waitForRow', path: 'b6000.py' });
        await sleep(SETTLE_MS);
        recordMemory('tree', memoryOf(child.pid));
        add('app:open-6000', await server.run({ op: 'open', path: 'b6000.py', lines: 6000 }));
        // Measured before any <pre> is drawn, whose memory the process may keep for a while.
        await sleep(SETTLE_MS);
        recordMemory('loaded', memoryOf(child.pid));
        // Each open reads the file again, so every scroll is of a freshly drawn view; the app
        // and the <pre> alternate.
        for (let i = 0; i < 3; i++) {
          add('app:pre-6000', await server.run({ op: 'pre', text: files['b6000.py'] }));
          add('app:open-6000', await server.run({ op: 'open', path: 'b6000.py', lines: 6000 }));
          await sleep(30);
          const scrolled = /** @type {{ fps: number, max: number }} */ (
            await server.run({ op: 'scroll' })
          );
          add('app:scroll-fps', scrolled.fps);
          add('app:scroll-max-frame', scrolled.max);
          add('app:pre-6000', await server.run({ op: 'pre', text: files['b6000.py'] }));
          await sleep(30);
          const preScrolled = /** @type {{ fps: number, max: number }} */ (
            await server.run({ op: 'scroll' })
          );
          add('app:pre-fps', preScrolled.fps);
          add('app:pre-max-frame', preScrolled.max);
        }

        for (let i = 0; i < 3; i++) {
          add('app:pre-3000', await server.run({ op: 'pre', text: files['a3000.py'] }));
          add('app:open-3000', await server.run({ op: 'open', path: 'a3000.py', lines: 3000 }));
        }
        add('app:select', await server.run({ op: 'select', lines: [5, 12, 20, 8, 16] }));
        for (let i = 0; i < 3; i++)
          add('app:expand', await server.run({ op: 'expand', ...folder }));
        const typed = /** @type {{ frame: number[], list: number[] }} */ (
          await server.run({ op: 'filter', query: FILTER_QUERY })
        );
        add('app:filter', typed.frame);
        add('app:filter-list', typed.list);
        for (let i = 0; i < 3; i++) {
          add(
            'app:read_file',
            await server.run({
              op: 'readFile',
              root: project,
              relPath: 'big.txt',
              bytes: BIG_FILE_BYTES,
            }),
          );
          add('cat', await timeCat(join(project, 'big.txt')));
        }
      } finally {
        await stop(child);
      }
      // Back to back: the bare window holding the same amount of content.
      const bare = (await startAndWait(server, BARE, [`${server.url}/__bench/bare-content.html`]))
        .child;
      try {
        await sleep(SETTLE_MS);
        recordMemory('bare-content', memoryOf(bare.pid));
      } finally {
        await stop(bare);
      }
    }
  } finally {
    server.close();
    rmSync(work, { recursive: true, force: true });
  }

  report(samples, folder.files);
}

/**
 * @param {Record<string, number[]>} samples
 * @param {number} folderFiles how many files the large folder holds
 */
function report(samples, folderFiles) {
  const s = (/** @type {string} */ name) => (samples[name] ? stats(samples[name]) : null);
  /** @type {DesktopMeasure[]} */
  const lines = [];
  /**
   * @param {string} group
   * @param {string} name
   * @param {string} unit
   * @param {Stats | null} ours
   * @param {DesktopMeasure['peer'] | undefined} peer
   * @param {Measure['target']} target
   */
  const measure = (group, name, unit, ours, peer, target) => {
    if (ours && peer !== undefined) lines.push({ group, measure: name, unit, ours, peer, target });
  };
  // A floor not measured in this run (--loaded-only) leaves its measures out.
  const peer = (/** @type {string} */ name, /** @type {Stats | null} */ figures) =>
    figures ? { name, ...figures } : undefined;

  measure(
    'Desktop start-up',
    'process start → first screen drawn',
    'ms',
    s('app:start'),
    peer('bare WebKitGTK window', s('bare:start')),
    { ratioAtMost: 1.2 },
  );
  for (const proc of ['ui', 'web']) {
    const label = proc === 'ui' ? 'UI process' : 'web process';
    measure(
      'Desktop memory',
      `${label} peak RSS, idle`,
      'MB',
      s(`app:${proc}:hwm`),
      peer('bare window, idle', s(`bare:${proc}:hwm`)),
      { ratioAtMost: 1.15 },
    );
    // Against an empty web view this says what the content costs, not what the views do: the
    // target is judged against the bare window holding the same content, below.
    measure(
      'Desktop memory',
      `${label} peak RSS, 8000-entry tree and 6000-line file open`,
      'MB',
      s(`loaded:${proc}:hwm`),
      peer('bare window, idle', s(`bare:${proc}:hwm`)),
      null,
    );
    measure(
      'Desktop memory',
      `${label} current RSS, idle`,
      'MB',
      s(`app:${proc}:rss`),
      peer('bare window, idle', s(`bare:${proc}:rss`)),
      null,
    );
    measure(
      'Desktop memory',
      `${label} current RSS, tree and file open`,
      'MB',
      s(`loaded:${proc}:rss`),
      peer('bare window, idle', s(`bare:${proc}:rss`)),
      null,
    );
    measure(
      'Desktop memory',
      `${label} current RSS, tree open, no file yet`,
      'MB',
      s(`tree:${proc}:rss`),
      peer('bare window, idle', s(`bare:${proc}:rss`)),
      null,
    );
    measure(
      'Desktop memory',
      `${label} peak RSS, tree and file open, against equivalent content`,
      'MB',
      s(`loaded:${proc}:hwm`),
      peer('bare window with the same text and 8000 rows', s(`bare-content:${proc}:hwm`)),
      { ratioAtMost: 1.15 },
    );
    measure(
      'Desktop memory',
      `${label} current RSS, tree and file open, against equivalent content`,
      'MB',
      s(`loaded:${proc}:rss`),
      peer('bare window with the same text and 8000 rows', s(`bare-content:${proc}:rss`)),
      null,
    );
  }
  measure(
    'Desktop commands',
    'read_file 4 MiB through __QUARN_HOST__ into the page',
    'ms',
    s('app:read_file'),
    peer('cat of the same file', s('cat')),
    { atMost: 150 },
  );
  measure(
    'Desktop code view',
    'open a 3000-line real file: click → first screen drawn',
    'ms',
    s('app:open-3000'),
    peer("same text in one <pre> in the code view's scroll box", s('app:pre-3000')),
    { ratioAtMost: 1 },
  );
  measure(
    'Desktop code view',
    'open a 6000-line real file (plain): click → first screen drawn',
    'ms',
    s('app:open-6000'),
    peer("same text in one <pre> in the code view's scroll box", s('app:pre-6000')),
    { ratioAtMost: 1 },
  );
  const pre = peer('the <pre> scrolled the same way', s('app:pre-fps'));
  measure(
    'Desktop code view',
    'scroll a freshly opened 6000-line file to the end: frame rate',
    'frames/s',
    s('app:scroll-fps'),
    pre,
    { ratioAtLeast: 1 },
  );
  measure(
    'Desktop code view',
    'scroll a freshly opened 6000-line file to the end: longest frame',
    'ms',
    s('app:scroll-max-frame'),
    peer('the <pre> scrolled the same way', s('app:pre-max-frame')),
    { atMost: 50 },
  );
  measure('Desktop code view', 'click a line → composer drawn', 'ms', s('app:select'), null, {
    atMost: 16,
  });
  measure(
    'Desktop file tree',
    `expand a real ${folderFiles}-file folder: click → its rows drawn`,
    'ms',
    s('app:expand'),
    null,
    { atMost: 16 },
  );
  measure(
    'Desktop file tree',
    'filter typing on the 8000-entry real tree, per keystroke: key → frame',
    'ms',
    s('app:filter'),
    null,
    { atMost: 16, p95AtMost: 33 },
  );
  measure(
    'Desktop file tree',
    'filter typing on the 8000-entry real tree, per keystroke: key → filtered list drawn',
    'ms',
    s('app:filter-list'),
    null,
    null,
  );

  if (AS_JSON) {
    for (const line of lines) console.log(JSON.stringify(line));
    return;
  }
  if (STARTUP_ONLY) {
    console.log('Start-up breakdown, ms, median (min–max):');
    for (const side of ['app', 'bare']) {
      for (const name of Object.keys(samples).filter((k) => k.startsWith(`${side}:phase:`))) {
        const x = /** @type {Stats} */ (s(name));
        console.log(
          `  ${side.padEnd(5)} ${name.slice(side.length + 7).padEnd(48)} ${x.median.toFixed(1)} (${x.min.toFixed(1)}–${x.max.toFixed(1)})`,
        );
      }
    }
  }
  const f = (/** @type {Stats} */ x) =>
    `${x.median.toFixed(1)} (${x.min.toFixed(1)}–${x.max.toFixed(1)})`;
  for (const l of lines) {
    const ratio = l.peer ? `  ${(l.ours.median / l.peer.median).toFixed(2)}×` : '';
    console.log(
      `${l.measure.padEnd(62)} ${f(l.ours)} ${l.unit}${l.peer ? `   ${l.peer.name}: ${f(l.peer)}` : ''}${ratio}`,
    );
  }
}

await main();
