// Loads a module of the UI (TypeScript) into a benchmark that runs in Node: bundled by esbuild,
// then imported from memory, so a benchmark uses the very code and constants the UI ships.
import { build } from 'esbuild';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('..', import.meta.url));

/**
 * @param {string} path the module's path in the repository, such as 'ui/views/highlight.ts'
 * @returns {Promise<any>} its exports (the caller names their type)
 */
export async function importUiModule(path) {
  const result = await build({
    entryPoints: [join(ROOT, path)],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
  });
  const code = Buffer.from(result.outputFiles[0].text).toString('base64');
  return import(`data:text/javascript;base64,${code}`);
}
