// Builds the three UI files the host embeds and `make serve` serves:
// build/ui/index.html, build/ui/assets/app.js, build/ui/assets/style.css; and, for browser mode
// only, build/ui/assets/search-worker.js (the desktop searches through the host instead).
import { build } from 'esbuild';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { uiDefine } from './app-version.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(root, 'build', 'ui');
mkdirSync(join(out, 'assets'), { recursive: true });

/**
 * @param {string[]} entry
 * @param {string} file
 * @returns {import('esbuild').BuildOptions}
 */
const bundle = (entry, file) => ({
  entryPoints: [join(root, 'ui', ...entry)],
  outfile: join(out, 'assets', file),
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: process.env.QUARN_UI_MINIFY !== '0',
  sourcemap: false,
  legalComments: 'none',
  define: uiDefine,
  logLevel: 'warning',
});

await Promise.all([
  build(bundle(['main.ts'], 'app.js')),
  build(bundle(['bridge', 'search-worker.ts'], 'search-worker.js')),
]);
copyFileSync(join(root, 'assets', 'index.html'), join(out, 'index.html'));
copyFileSync(join(root, 'assets', 'style.css'), join(out, 'assets', 'style.css'));
