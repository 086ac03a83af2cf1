// Collects the benchmarks' JSON output into bench/RESULTS.md.
//
//   node bench/results.mjs OUTPUT_DIR [--out FILE]
//
// OUTPUT_DIR holds, per benchmark NAME, NAME.json (what it printed with --json), NAME.seconds
// (its wall time) and, when it failed, NAME.failed (the end of its error output). The
// tree-scan and desktop benchmarks print one measure per line; the highlighter, core and code
// view benchmarks print their own summaries, read by the adapters below.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, totalmem } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

/**
 * @typedef {{ median: number, min?: number, max?: number, p95?: number, n?: number }} Figures
 * @typedef {{ group: string, measure: string, unit: string, higherIsBetter?: boolean,
 *   ours: Figures, peer: (Figures & { name: string }) | null,
 *   target: { ratioAtMost?: number, ratioAtLeast?: number, atMost?: number, below?: number,
 *     p95AtMost?: number } | null }} Measure
 *   (p95AtMost: the 95th percentile at most this, besides the median's target)
 * @typedef {number | Figures} Figure a bare median or the figures themselves
 * @typedef {{ rounds: number, results: ({ language: string, lines: number } & Record<string, Figure>)[] }} HighlightDoc
 * @typedef {{ stats: Record<string, Figures | undefined>, folderFiles?: number }} CodeViewDoc
 * @typedef {{ rounds: number, medianMs: Record<string, Figure> }} CoreDoc
 * @typedef {{ name: string, note: string, took?: undefined, measures?: undefined }
 *   | { name: string, took: string, measures: Measure[], note?: undefined }} Section
 */

// The benchmarks in the order they run and appear.
export const BENCHMARKS = [
  'highlight',
  'code-view',
  'core',
  'read-tree',
  'git-status',
  'watch-start',
  'desktop',
  'search',
  'watch',
];

/**
 * A figure given either as a bare median or as { median, min, max }.
 * @param {Figure} value
 * @param {number} [n]
 * @returns {Figures}
 */
function figures(value, n) {
  if (typeof value === 'number') return { median: value, n };
  return { median: value.median, min: value.min, max: value.max, p95: value.p95, n: value.n ?? n };
}

/**
 * Whole-document JSON, or one JSON value per line.
 * @param {string} text
 * @returns {unknown[]}
 */
function parseOutput(text) {
  try {
    return [JSON.parse(text)];
  } catch {
    return text
      .split('\n')
      .filter((line) => line.trim().startsWith('{'))
      .map((line) => JSON.parse(line));
  }
}

/** Each benchmark that prints a summary of its own, read into measures. */
/** @type {Record<string, (docs: unknown[]) => Measure[]>} */
const ADAPTERS = {
  highlight(docs) {
    const [doc] = /** @type {[HighlightDoc]} */ (docs);
    return doc.results.flatMap((row) =>
      /** @type {[string, number][]} */ ([
        ['highlight.js', 10],
        ['Prism', 5],
      ]).map(([peer, times]) => ({
        group: 'Highlighter (Node, processor time)',
        measure: `${row.language}, ${row.lines} lines, vs ${peer}`,
        unit: 'lines/ms',
        higherIsBetter: true,
        ours: figures(row.ours, doc.rounds),
        peer: { name: peer, ...figures(row[peer], doc.rounds) },
        target: { ratioAtLeast: times },
      })),
    );
  },
  'code-view'(docs) {
    const [doc] = /** @type {[CodeViewDoc]} */ (docs);
    const m = doc.stats;
    const group = 'Code view (Chromium), real Python from the standard library';
    /** A present figure; the adapter asks only for those the run recorded. */
    const at = (/** @type {string} */ key) => /** @type {Figures} */ (m[key]);
    const pre = (/** @type {string} */ key) => ({
      name: "same text in one <pre> in the code view's scroll box",
      ...at(key),
    });
    /** @type {Measure[]} */
    const out = [];
    for (const lines of [3000, 6000]) {
      if (!m[`open-${lines}`]) continue;
      out.push({
        group,
        measure: `open a ${lines}-line file: click → first screen drawn`,
        unit: 'ms',
        ours: at(`open-${lines}`),
        peer: pre(`pre-${lines}`),
        target: { ratioAtMost: 1 },
      });
    }
    if (m['scroll-fps']) {
      out.push({
        group,
        measure: 'scroll a freshly opened 6000-line file to the end: frame rate',
        unit: 'frames/s',
        higherIsBetter: true,
        ours: at('scroll-fps'),
        peer: { name: 'the <pre> scrolled the same way', ...at('pre-fps') },
        target: { ratioAtLeast: 1 },
      });
      out.push({
        group,
        measure: 'scroll a freshly opened 6000-line file to the end: longest frame',
        unit: 'ms',
        ours: at('scroll-max-frame'),
        peer: { name: 'the <pre> scrolled the same way', ...at('pre-max-frame') },
        target: { atMost: 50 },
      });
    }
    if (m.select) {
      out.push({
        group,
        measure: 'click a line → composer drawn',
        unit: 'ms',
        ours: at('select'),
        peer: null,
        target: { atMost: 16 },
      });
    }
    const tree = 'File tree (Chromium), 8000 entries of real names';
    if (m.expand) {
      out.push({
        group: tree,
        measure: `expand a real ${doc.folderFiles}-file folder: click → its rows drawn`,
        unit: 'ms',
        ours: at('expand'),
        peer: null,
        target: { atMost: 16 },
      });
    }
    if (m['filter-frame']) {
      out.push({
        group: tree,
        measure: 'filter typing, per keystroke: key → frame',
        unit: 'ms',
        ours: at('filter-frame'),
        peer: null,
        target: { atMost: 16, p95AtMost: 33 },
      });
      out.push({
        group: tree,
        measure: 'filter typing, per keystroke: key → filtered list drawn',
        unit: 'ms',
        ours: at('filter-list'),
        peer: null,
        target: null,
      });
    }
    return out;
  },
  core(docs) {
    const [doc] = /** @type {[CoreDoc]} */ (docs);
    const m = doc.medianMs;
    /** @type {Record<string, [string, string]>} */
    const peers = {
      'html-rows-6000': ['dom-rows-6000', 'the same rows built by hand with DOM calls'],
    };
    const peerNames = new Set(Object.values(peers).map(([key]) => key));
    return Object.entries(m)
      .filter(([key]) => !peerNames.has(key))
      .map(([key, value]) => {
        const [peerKey, peerName] = peers[key] ?? [];
        return {
          group: 'Reactive core and view binding (Chromium)',
          measure: key,
          unit: 'ms',
          ours: figures(value, doc.rounds),
          peer:
            peerKey && m[peerKey] !== undefined
              ? { name: peerName, ...figures(m[peerKey], doc.rounds) }
              : null,
          target: null,
        };
      });
  },
};

/**
 * Ratio of our median to the peer's, and whether the target is met.
 * @param {Measure} measure
 */
export function judge(measure) {
  const { ours, peer, target } = measure;
  const ratio = peer && peer.median > 0 ? ours.median / peer.median : null;
  if (!target) return { ratio, verdict: 'recorded' };
  let met;
  if (target.ratioAtMost !== undefined) met = ratio !== null && ratio <= target.ratioAtMost;
  else if (target.ratioAtLeast !== undefined) met = ratio !== null && ratio >= target.ratioAtLeast;
  else if (target.atMost !== undefined) met = ours.median <= target.atMost;
  else if (target.below !== undefined) met = ours.median < target.below;
  if (target.p95AtMost !== undefined)
    met = (met ?? true) && ours.p95 !== undefined && ours.p95 <= target.p95AtMost;
  return { ratio, verdict: met ? 'met' : 'MISSED' };
}

/** @param {Measure} measure */
function targetText(measure) {
  const t = measure.target;
  if (!t) return 'record';
  if (t.ratioAtMost !== undefined) return `≤ ${t.ratioAtMost}×`;
  if (t.ratioAtLeast !== undefined) return `≥ ${t.ratioAtLeast}×`;
  const p95 = t.p95AtMost !== undefined ? `, p95 ≤ ${t.p95AtMost} ${measure.unit}` : '';
  if (t.atMost !== undefined) return `≤ ${t.atMost} ${measure.unit}${p95}`;
  if (t.below !== undefined) return `< ${t.below} ${measure.unit}${p95}`;
  return p95.slice(2);
}

/** @param {number | null | undefined} x */
function number(x) {
  if (x === undefined || x === null || Number.isNaN(x)) return '–';
  return x >= 100 ? x.toFixed(0) : x >= 10 ? x.toFixed(1) : x.toFixed(2);
}

/**
 * @param {Figures} f
 * @param {boolean} [withP95] also the 95th percentile, for a target that judges it
 */
function cell(f, withP95 = false) {
  const spread =
    f.min !== undefined && f.max !== undefined ? ` (${number(f.min)}–${number(f.max)})` : '';
  const p95 = withP95 && f.p95 !== undefined ? `; p95 ${number(f.p95)}` : '';
  return `${number(f.median)}${spread}${p95}`;
}

const escapeCell = (/** @type {unknown} */ text) =>
  String(text).replaceAll('|', '\\|').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

/** @param {Measure[]} measures */
export function measuresTable(measures) {
  const lines = [
    '| Measure | Unit | Ours: median (min–max) | Peer or floor: median (min–max) | Ratio | Target | Verdict | n |',
    '|---|---|---|---|---|---|---|---|',
  ];
  for (const m of measures) {
    const { ratio, verdict } = judge(m);
    const peer = m.peer ? `${escapeCell(m.peer.name)}: ${cell(m.peer)}` : '–';
    lines.push(
      `| ${escapeCell(m.measure)} | ${m.unit} | ${cell(m.ours, m.target?.p95AtMost !== undefined)} | ${peer} | ${ratio === null ? '–' : `${number(ratio)}×`} | ${targetText(m)} | ${verdict} | ${m.ours.n ?? '–'} |`,
    );
  }
  return lines.join('\n');
}

/**
 * @param {string} command
 * @param {string[]} args
 */
function quiet(command, args) {
  try {
    return execFileSync(command, args, {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
  } catch {
    return 'unknown';
  }
}

/** @param {string} root */
function machine(root) {
  const osRelease = existsSync('/etc/os-release') ? readFileSync('/etc/os-release', 'utf8') : '';
  const commit = quiet('git', ['-C', root, 'rev-parse', '--short', 'HEAD']);
  const dirty = quiet('git', ['-C', root, 'status', '--porcelain', '--untracked-files=no'])
    ? ' (with uncommitted changes)'
    : '';
  return [
    `- Date: ${new Date().toISOString()}`,
    `- Commit: ${commit}${dirty}`,
    `- Processor: ${cpus()[0]?.model ?? 'unknown'}, ${cpus().length} cores; memory ${(totalmem() / 2 ** 30).toFixed(1)} GiB`,
    `- Load average at the end of the run: ${loadavg()
      .map((x) => x.toFixed(2))
      .join(', ')} (the machine is shared)`,
    `- System: ${/^PRETTY_NAME="?(.*?)"?$/m.exec(osRelease)?.[1] ?? 'unknown'}, kernel ${quiet('uname', ['-r'])}`,
    `- Node ${process.version}; ${quiet('/usr/bin/chromium', ['--version'])}; WebKitGTK ${quiet('pkg-config', ['--modversion', 'webkit2gtk-4.1'])}`,
  ].join('\n');
}

/** @param {string} dir */
function collect(dir) {
  /** @type {Section[]} */
  const sections = [];
  for (const name of BENCHMARKS) {
    const read = (/** @type {string} */ ext) =>
      existsSync(join(dir, `${name}.${ext}`))
        ? readFileSync(join(dir, `${name}.${ext}`), 'utf8')
        : null;
    const seconds = read('seconds');
    const took = seconds ? ` (${Number(seconds).toFixed(0)} s)` : '';
    const missing = read('missing');
    if (missing !== null) {
      sections.push({ name, note: `Not run: ${missing.trim()}` });
      continue;
    }
    const failed = read('failed');
    if (failed !== null) {
      sections.push({ name, note: `FAILED${took}:\n\n\`\`\`\n${failed.trim()}\n\`\`\`` });
      continue;
    }
    try {
      const docs = parseOutput(read('json') ?? '');
      const adapt = ADAPTERS[name];
      // The other benchmarks print their measures as they are.
      const measures = adapt ? adapt(docs) : /** @type {Measure[]} */ (docs);
      sections.push({ name, took, measures });
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      sections.push({ name, note: `Output not understood${took}: ${message}` });
    }
  }
  return sections;
}

/**
 * @param {Section[]} sections
 * @param {string} header
 */
export function render(sections, header) {
  const out = [
    '# Benchmark results',
    '',
    'Written by `make bench` (scripts/bench); bench/README.md says what each measure is. Figures are',
    'medians over the rounds with (min–max); every peer or floor ran in the same run, interleaved or',
    "back to back with ours. Ratio = our median / the peer's median (for lines/ms, higher is better).",
    '',
    header,
    '',
  ];
  for (const section of sections) {
    if (section.note !== undefined) {
      out.push(`## ${section.name}`, '', section.note, '');
      continue;
    }
    /** @type {Map<string, Measure[]>} */
    const groups = new Map();
    for (const m of section.measures) groups.set(m.group, [...(groups.get(m.group) ?? []), m]);
    let first = true;
    for (const [group, measures] of groups) {
      out.push(`## ${group}${first ? section.took : ''}`, '', measuresTable(measures), '');
      first = false;
    }
  }
  return out.join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir, ...rest] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node bench/results.mjs OUTPUT_DIR [--out FILE]');
    process.exit(2);
  }
  const root = fileURLToPath(new URL('..', import.meta.url));
  const outFile = rest.includes('--out')
    ? rest[rest.indexOf('--out') + 1]
    : join(root, 'bench', 'RESULTS.md');
  const sections = collect(dir);
  writeFileSync(outFile, render(sections, machine(root)));
  const missed = sections
    .flatMap((s) => s.measures ?? [])
    .filter((m) => judge(m).verdict === 'MISSED');
  console.log(`wrote ${outFile}; targets missed: ${missed.length}`);
  for (const m of missed)
    console.log(
      `  ${m.measure}: ${number(m.ours.median)} ${m.unit}${m.peer ? `, ${number(judge(m).ratio)}×` : ''}`,
    );
}
