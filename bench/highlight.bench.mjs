// Highlighter throughput: ours against highlight.js and Prism on the same
// real 3000-line texts (bench/real-inputs.mjs: Python's standard library,
// TypeScript's lib files, a JSON file from node_modules, real PHP), in one Node process, rounds interleaved so that
// machine noise hits every side alike.
//
//   node bench/highlight.bench.mjs [--rounds N] [--only python,json] [--wall] [--json]
//
// Prints lines per millisecond of processor time (of wall time with --wall),
// median, min and max over the rounds, and the ratio of our median to each
// peer's median. Each sample repeats a run for
// about 40 ms, so a single garbage collection or scheduling hiccup does not
// decide it.
import { createRequire } from 'node:module';
import { realJson, realPhp, realPython, realTypeScript } from './real-inputs.mjs';
import { stats } from './stats.mjs';
import { importUiModule } from './ui-module.mjs';

const LINES = 3000;
const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || (args.includes('--rounds') ? 0 : 9);
const AS_JSON = args.includes('--json');
const ONLY = args.includes('--only') ? args[args.indexOf('--only') + 1].split(',') : null;

const require = createRequire(import.meta.url);
/** @type {import('highlight.js').HLJSApi} */
const hljs = require('highlight.js');
const Prism = require('prismjs');
require('prismjs/components/')(['python', 'typescript', 'php', 'json']);

/** @type {typeof import('../ui/views/highlight')} */
const { highlightLine } = await importUiModule('ui/views/highlight.ts');

// ---- Real sources found on the machine --------------------------------------

const FILES = [
  { language: 'python', ...realPython(LINES) },
  { language: 'typescript', ...realTypeScript(LINES) },
  { language: 'php', ...realPhp(LINES) },
  { language: 'json', ...realJson(LINES) },
];

// ---- Engines -----------------------------------------------------------------

/** @typedef {(text: string, language: string) => string | string[]} Engine */
/** @typedef {import("./stats.mjs").Stats} Stats */

/**
 * Ours, the way the code view uses it: split, one call per line, state passed along.
 * @type {Engine}
 */
function ours(text, language) {
  const lines = text.split('\n');
  /** @type {string[]} */
  const html = new Array(lines.length);
  /** @type {import('../ui/views/highlight').HighlightState} */
  let state = {};
  for (let i = 0; i < lines.length; i++) {
    const result = highlightLine(lines[i], language, state);
    html[i] = result.html;
    state = result.state;
  }
  return html;
}

/** @type {Record<string, Engine>} */
const ENGINES = {
  ours,
  'highlight.js': (text, language) =>
    hljs.highlight(text, { language, ignoreIllegals: true }).value,
  Prism: (text, language) => Prism.highlight(text, Prism.languages[language], language),
};

// ---- Measurement --------------------------------------------------------------

/**
 * The clock, in milliseconds: processor time of the whole process by default,
 * because the machine is shared and time spent waiting for a core says nothing
 * about either highlighter; wall time with --wall. Processor time includes
 * V8's background collector threads, so garbage left by one engine can be
 * charged to the next; wall time does not, but counts waits for a core.
 */
const WALL = args.includes('--wall');
function clock() {
  if (WALL) return Number(process.hrtime.bigint()) / 1e6;
  const used = process.cpuUsage();
  return (used.user + used.system) / 1000;
}

/**
 * Milliseconds per run of `fn`, over `reps` repetitions.
 * @param {() => string | string[]} fn
 * @param {number} reps
 */
function time(fn, reps) {
  const start = clock();
  for (let r = 0; r < reps; r++) {
    const out = fn();
    if (!out || out.length === 0) throw new Error('engine produced nothing');
  }
  return (clock() - start) / reps;
}

const SAMPLE_MS = 40;
const WARM_UP_MS = 500;

/** @param {() => unknown} fn */
function warmUp(fn) {
  const start = clock();
  do fn();
  while (clock() - start < WARM_UP_MS);
}

/** @param {() => string | string[]} fn */
function repetitionsFor(fn) {
  return Math.max(1, Math.ceil(SAMPLE_MS / time(fn, 1)));
}

/**
 * @typedef {{ language: string, lines: number, files: (string | undefined)[],
 *   vsHighlightJs: number, vsPrism: number } & Record<string, Stats>} Row
 */
/** @type {Row[]} */
const results = [];
for (const file of FILES.filter((f) => !ONLY || ONLY.includes(f.language))) {
  const lineCount = file.text.split('\n').length;
  // Warm-up, about half a second of processor time each, so that every
  // engine runs fully optimised code before it is timed.
  for (const run of Object.values(ENGINES)) warmUp(() => run(file.text, file.language));
  const reps = Object.fromEntries(
    Object.entries(ENGINES).map(([name, run]) => [
      name,
      repetitionsFor(() => run(file.text, file.language)),
    ]),
  );
  const samples = Object.fromEntries(
    Object.keys(ENGINES).map((name) => [name, /** @type {number[]} */ ([])]),
  );
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, run] of Object.entries(ENGINES)) {
      samples[name].push(lineCount / time(() => run(file.text, file.language), reps[name]));
    }
  }
  const row = /** @type {Row} */ ({
    language: file.language,
    lines: lineCount,
    files: file.files.map((f) => f.split('/').pop()),
  });
  for (const name of Object.keys(ENGINES)) row[name] = stats(samples[name]);
  row.vsHighlightJs = row.ours.median / row['highlight.js'].median;
  row.vsPrism = row.ours.median / row.Prism.median;
  results.push(row);
}

if (AS_JSON) {
  console.log(
    JSON.stringify({ clock: WALL ? 'wall' : 'processor', rounds: ROUNDS, results }, null, 2),
  );
} else {
  const f = (/** @type {Stats} */ s) =>
    `${s.median.toFixed(0)} (${s.min.toFixed(0)}–${s.max.toFixed(0)})`;
  console.log(
    `Highlighter throughput, lines per ${WALL ? 'wall' : 'processor'} ms, median (min–max) of ${ROUNDS} rounds, ${LINES}-line files`,
  );
  console.log('| Language | ours | highlight.js | Prism | ours / highlight.js | ours / Prism |');
  console.log('|---|---|---|---|---|---|');
  for (const r of results) {
    console.log(
      `| ${r.language} | ${f(r.ours)} | ${f(r['highlight.js'])} | ${f(r.Prism)} | ${r.vsHighlightJs.toFixed(1)}× | ${r.vsPrism.toFixed(1)}× |`,
    );
  }
}
