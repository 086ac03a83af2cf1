// Highlighter throughput: ours against highlight.js and Prism on the same
// generated 3000-line files, in one Node process, rounds interleaved so that
// machine noise hits every side alike.
//
//   node bench/highlight.bench.mjs [--rounds N] [--only python,json] [--wall] [--json]
//
// Prints lines per millisecond of processor time (of wall time with --wall),
// median, min and max over the rounds, and the ratio of our median to each
// peer's median. Each sample repeats a run for
// about 40 ms, so a single garbage collection or scheduling hiccup does not
// decide it.
import { build } from 'esbuild';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const LINES = 3000;
const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || (args.includes('--rounds') ? 0 : 9);
const AS_JSON = args.includes('--json');
const ONLY = args.includes('--only') ? args[args.indexOf('--only') + 1].split(',') : null;

const require = createRequire(import.meta.url);
const hljs = require('highlight.js');
const Prism = require('prismjs');
require('prismjs/components/')(['python', 'typescript', 'php', 'json']);

const { highlightLine } = await loadHighlighter();

/** Bundles the TypeScript highlighter into a temporary module and imports it. */
async function loadHighlighter() {
  const root = fileURLToPath(new URL('..', import.meta.url));
  const dir = mkdtempSync(join(tmpdir(), 'quarn-bench-'));
  try {
    const out = join(dir, 'highlight.mjs');
    const result = await build({
      entryPoints: [join(root, 'ui/views/highlight.ts')],
      bundle: true,
      format: 'esm',
      platform: 'neutral',
      write: false,
    });
    writeFileSync(out, result.outputFiles[0].text);
    return await import(pathToFileURL(out).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- Deterministic generated sources ---------------------------------------

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Repeats numbered blocks of code until the text has exactly LINES lines. */
function generate(seed, block) {
  const rnd = random(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const lines = [];
  for (let i = 0; lines.length < LINES; i++) lines.push(...block(i, pick, rnd));
  return lines.slice(0, LINES).join('\n');
}

const NAMES = ['user', 'order', 'invoice', 'session', 'product', 'cart', 'token', 'report'];

const python = generate(1, (i, pick) => {
  const n = pick(NAMES);
  return [
    `@app.route("/${n}s/<int:id>", methods=["GET", "POST"])`,
    `async def get_${n}_${i}(request, id: int, limit=${(i % 50) + 10}):`,
    `    """Return the ${n} with the given id.`,
    ``,
    `    Raises NotFound when it does not exist; 'id' is validated upstream.`,
    `    """`,
    `    ${n} = await ${n[0].toUpperCase() + n.slice(1)}.select().where(id == id).limit(limit)  # bounded`,
    `    if ${n} is None or not ${n}.active:`,
    `        raise NotFound(f"${n} {id} missing", code=0x${((i * 37) % 4096).toString(16)})`,
    `    total = sum(item.price * 1.5e-2 for item in ${n}.items if item.qty > ${i % 9})`,
    `    return {"id": ${n}.id, "total": round(total, 2), 'ok': True}`,
    ``,
  ];
});

const typescript = generate(2, (i, pick) => {
  const n = pick(NAMES);
  const T = n[0].toUpperCase() + n.slice(1);
  return [
    `/**`,
    ` * Loads a ${n} and its related records (${i}).`,
    ` */`,
    `export interface ${T}${i} { id: number; name: string; tags: readonly string[] }`,
    `export async function load${T}${i}(id: number, opts: { limit?: number } = {}): Promise<${T}${i} | null> {`,
    `  const url = \`/api/${n}s/\${id}?limit=\${opts.limit ?? ${i % 100}}\`;`,
    `  const res = await fetch(url, { method: 'GET', headers: { Accept: "application/json" } });`,
    `  if (!res.ok) throw new Error(\`${n} \${id} failed: \${res.status}\`); // surfaced to the caller`,
    `  const data = (await res.json()) as ${T}${i};`,
    `  return data.tags.length > 0x${(i % 255).toString(16)} ? data : null;`,
    `}`,
    ``,
  ];
});

const php = generate(3, (i, pick) => {
  const n = pick(NAMES);
  const T = n[0].toUpperCase() + n.slice(1);
  return [
    `/*`,
    ` * ${T} controller ${i}: lists and shows ${n}s.`,
    ` */`,
    `final class ${T}Controller${i} extends Controller implements HasRoutes`,
    `{`,
    `    public function show(Request $request, int $id): Response`,
    `    {`,
    `        $${n} = $this->repo->find($id) ?? throw new NotFoundException("${n} $id missing");`,
    `        // cached for ${i % 60} seconds`,
    `        return $this->view('${n}s/show.twig', ['${n}' => $${n}, 'limit' => ${(i % 20) + 1}, 'ratio' => 0.${i % 97}]);`,
    `    }`,
    `}`,
    ``,
  ];
});

const json = (() => {
  const rnd = random(4);
  const lines = ['['];
  for (let i = 0; lines.length < LINES - 1; i++) {
    lines.push(
      '  {',
      `    "id": ${i},`,
      `    "name": "${NAMES[i % NAMES.length]} ${i}",`,
      `    "price": ${(rnd() * 1000).toFixed(2)},`,
      `    "delta": -${Math.floor(rnd() * 100)},`,
      `    "active": ${i % 3 === 0 ? 'true' : 'false'},`,
      `    "parent": ${i % 5 === 0 ? 'null' : i - 1},`,
      `    "tags": ["a", "b\\"c", "x-${i}"],`,
      `    "meta": { "path": "/srv/${i}/data.json", "size": 1e${i % 9} }`,
      '  },',
    );
  }
  return lines
    .slice(0, LINES - 1)
    .concat(']')
    .join('\n');
})();

const FILES = [
  { language: 'python', text: python },
  { language: 'typescript', text: typescript },
  { language: 'php', text: php, prismGrammar: 'php' },
  { language: 'json', text: json },
];

// ---- Engines -----------------------------------------------------------------

/** Ours, the way the code view uses it: split, one call per line, state passed along. */
function ours(text, language) {
  const lines = text.split('\n');
  const html = new Array(lines.length);
  let state = {};
  for (let i = 0; i < lines.length; i++) {
    const result = highlightLine(lines[i], language, state);
    html[i] = result.html;
    state = result.state;
  }
  return html;
}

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

/** Milliseconds per run of `fn`, over `reps` repetitions. */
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

function warmUp(fn) {
  const start = clock();
  do fn();
  while (clock() - start < WARM_UP_MS);
}

function repetitionsFor(fn) {
  return Math.max(1, Math.ceil(SAMPLE_MS / time(fn, 1)));
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1] };
}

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
  const samples = Object.fromEntries(Object.keys(ENGINES).map((name) => [name, []]));
  for (let r = 0; r < ROUNDS; r++) {
    for (const [name, run] of Object.entries(ENGINES)) {
      samples[name].push(lineCount / time(() => run(file.text, file.language), reps[name]));
    }
  }
  const row = { language: file.language, lines: lineCount };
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
  const f = (s) => `${s.median.toFixed(0)} (${s.min.toFixed(0)}–${s.max.toFixed(0)})`;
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
