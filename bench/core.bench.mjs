// Cost of the reactive core and the view binding in Chromium.
//
//   node bench/core.bench.mjs [--rounds N] [--json]
//
// Reported, as medians over the rounds (milliseconds):
//   signal-writes-10000   10 000 distinct writes to one signal read by one effect (each
//                         write re-runs the effect at once)
//   batched-writes-10000  the same writes inside one batch (one re-run at the end)
//   html-rows-6000        6000 rows built through one `html` row template (text holes, a
//                         class hole and a click handler) into one fragment
//   html-rows-6000-attach the same, plus inserting the fragment into the page and laying it out
//   dom-rows-6000         baseline: the same 6000 rows made with createElement by hand
import { chromium } from '@playwright/test';
import { CHROMIUM_LAUNCH } from '../tests/e2e/browser/chromium.mjs';
import { stats } from './stats.mjs';
import { build } from 'esbuild';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const args = process.argv.slice(2);
const ROUNDS = Number(args[args.indexOf('--rounds') + 1]) || 15;
const AS_JSON = args.includes('--json');
const root = fileURLToPath(new URL('..', import.meta.url));

const entry = `
  export { signal, effect, batch } from ${JSON.stringify(join(root, 'ui/core/signals.ts'))};
  export { html } from ${JSON.stringify(join(root, 'ui/core/html.ts'))};
`;

async function coreScript() {
  const result = await build({
    stdin: { contents: entry, resolveDir: root, loader: 'ts' },
    bundle: true,
    format: 'iife',
    globalName: '__core',
    target: 'es2022',
    minify: true,
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

/**
 * What the bundle above puts on the page's window.
 * @typedef {{ signal: typeof import('../ui/core/signals').signal,
 *   effect: typeof import('../ui/core/signals').effect,
 *   batch: typeof import('../ui/core/signals').batch,
 *   html: typeof import('../ui/core/html').html }} CoreBundle
 */

/** Runs in the page: one round of every measurement. */
function measureRound() {
  const { signal, effect, batch, html } = /** @type {{ __core: CoreBundle }} */ (
    /** @type {unknown} */ (window)
  ).__core;
  /** @type {Record<string, number>} */
  const out = {};

  const s = signal(0);
  let sum = 0;
  const dispose = effect(() => {
    sum += s.value;
  });
  let t = performance.now();
  for (let i = 1; i <= 10000; i++) s.value = i;
  out['signal-writes-10000'] = performance.now() - t;

  t = performance.now();
  batch(() => {
    for (let i = 10001; i <= 20000; i++) s.value = i;
  });
  out['batched-writes-10000'] = performance.now() - t;
  dispose();
  if (sum <= 0) throw new Error('effect did not run');

  const onClick = () => {};
  const row = (/** @type {number} */ i) =>
    html`<div class="code-row ${i % 7 === 0 ? 'selected' : ''}" @click=${onClick}><span class="ln">${i}</span><span class="code">${`    value_${i} = compute(${i})  # note`}</span></div>`;
  const buildRows = () =>
    html`<div class="code-lines">${Array.from({ length: 6000 }, (_, i) => row(i + 1))}</div>`;

  t = performance.now();
  const fragment = buildRows();
  out['html-rows-6000'] = performance.now() - t;
  if (fragment.firstElementChild?.childElementCount !== 6000) throw new Error('rows missing');

  t = performance.now();
  const plain = document.createDocumentFragment();
  const lines = document.createElement('div');
  lines.className = 'code-lines';
  for (let i = 1; i <= 6000; i++) {
    const div = document.createElement('div');
    div.className = `code-row ${i % 7 === 0 ? 'selected' : ''}`;
    div.addEventListener('click', onClick);
    const ln = document.createElement('span');
    ln.className = 'ln';
    ln.textContent = String(i);
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = `    value_${i} = compute(${i})  # note`;
    div.append(ln, code);
    lines.append(div);
  }
  plain.append(lines);
  out['dom-rows-6000'] = performance.now() - t;

  const pane = /** @type {HTMLElement} */ (document.getElementById('pane'));
  t = performance.now();
  pane.replaceChildren(buildRows());
  void pane.offsetHeight;
  out['html-rows-6000-attach'] = performance.now() - t;
  pane.replaceChildren();
  return out;
}

async function main() {
  const script = await coreScript();
  const browser = await chromium.launch(CHROMIUM_LAUNCH);
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><div id="pane"></div>');
    await page.addScriptTag({ content: script });
    await page.evaluate(measureRound); // warm-up
    const rounds = [];
    for (let i = 0; i < ROUNDS; i++) rounds.push(await page.evaluate(measureRound));
    /** @type {Record<string, number>} */
    const figures = {};
    for (const name of Object.keys(rounds[0])) {
      figures[name] = Number(stats(rounds.map((r) => r[name])).median.toFixed(2));
    }
    if (AS_JSON) console.log(JSON.stringify({ bench: 'core', rounds: ROUNDS, medianMs: figures }));
    else {
      console.log(`core (median of ${ROUNDS} rounds, Chromium)`);
      for (const [name, ms] of Object.entries(figures))
        console.log(`  ${name.padEnd(24)} ${ms} ms`);
    }
  } finally {
    await browser.close();
  }
}

await main();
