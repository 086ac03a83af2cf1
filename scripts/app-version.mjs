// The application's version is written once, in project(VERSION) of the top-level CMakeLists.txt.
// The UI receives it through esbuild's `define` as the global __QUARN_VERSION__: every bundle of
// UI modules (the UI build, the unit tests, test bundles) passes `uiDefine`.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const cmakeLists = join(dirname(fileURLToPath(import.meta.url)), '..', 'CMakeLists.txt');

/** The version in CMakeLists.txt's project() call, such as "0.1.0". */
export function appVersion() {
  const text = readFileSync(cmakeLists, 'utf8');
  const match = /\bproject\(\s*quarn-code-viewer\s+VERSION\s+(\d+\.\d+\.\d+)\b/.exec(text);
  if (!match) throw new Error(`no project(quarn-code-viewer VERSION x.y.z) in ${cmakeLists}`);
  return match[1];
}

/** esbuild's (and Vitest's) `define` for UI code. */
export const uiDefine = { __QUARN_VERSION__: JSON.stringify(appVersion()) };
