// Real source found on the machine, for the benchmarks: Python's standard library, TypeScript's
// own lib files, a JSON file from node_modules and real PHP kept as a fixture. Each text is cut
// (or, from several files, joined and cut) to exactly the number of lines asked for; the trees
// are real folders' names (this project's node_modules, CMake's help pages).
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { importUiModule } from './ui-module.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));

function pythonLib() {
  const found = readdirSync('/usr/lib')
    .filter((name) => /^python3\.\d+$/.test(name))
    .sort();
  if (found.length === 0) throw new Error('no Python standard library under /usr/lib/python3.*');
  return join('/usr/lib', found[found.length - 1]);
}

/**
 * `lines` lines taken in order from `files`, with the files' names.
 * @param {string[]} files
 * @param {number} lines
 */
function cut(files, lines) {
  /** @type {string[]} */
  const out = [];
  /** @type {string[]} */
  const used = [];
  for (const file of files) {
    if (out.length >= lines) break;
    out.push(...readFileSync(file, 'utf8').split('\n'));
    used.push(file);
  }
  if (out.length < lines) throw new Error(`only ${out.length} lines in ${files.join(', ')}`);
  return { text: out.slice(0, lines).join('\n'), files: used };
}

/** The library's largest modules first, so that few real files make up the text. */
function largestPython() {
  const dir = pythonLib();
  return readdirSync(dir)
    .filter((name) => name.endsWith('.py'))
    .map((name) => join(dir, name))
    .sort((a, b) => statSync(b).size - statSync(a).size);
}

/** @param {number} lines */
export function realPython(lines) {
  return cut(largestPython(), lines);
}

/** @param {number} lines */
export function realTypeScript(lines) {
  const dir = join(root, 'node_modules', 'typescript', 'lib');
  return cut([join(dir, 'lib.es5.d.ts'), join(dir, 'lib.dom.d.ts')], lines);
}

/** @param {number} lines */
export function realJson(lines) {
  return cut([join(root, 'node_modules', 'mime-db', 'db.json')], lines);
}

/** @param {number} lines */
export function realPhp(lines) {
  const dir = join(root, 'tests', 'fixtures', 'php-real');
  return cut([join(dir, 'Parsedown.php'), join(dir, 'CoreExtension.php')], lines);
}

/** The folders a scan neither lists nor enters, by the UI's own rule (the host's is the same). */
/** @type {{ isIgnoredDir: (name: string) => boolean }} */
const { isIgnoredDir: leftOut } = await importUiModule('ui/bridge/browser.ts');

/** Real paths for a tree of `count` entries: this project's node_modules (thousands of real
 * source files), listed as a scan lists them (a folder's entries, then its subfolders'), without
 * the folders a scan leaves out, so that a project made of them lists every one. Folders end
 * in "/".
 * @param {number} count
 */
export function realTreePaths(count) {
  const base = join(root, 'node_modules');
  /** @type {string[]} */
  const out = [];
  const walk = (/** @type {string} */ rel) => {
    const entries = readdirSync(join(base, rel), { withFileTypes: true }).sort((a, b) =>
      a.name < b.name ? -1 : 1,
    );
    /** @type {string[]} */
    const dirs = [];
    for (const entry of entries) {
      if (out.length >= count) return;
      const path = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        if (leftOut(entry.name)) continue;
        out.push(`${path}/`);
        dirs.push(path);
      } else if (entry.isFile()) out.push(path);
    }
    for (const dir of dirs) if (out.length < count) walk(dir);
  };
  walk('');
  if (out.length < count) throw new Error(`only ${out.length} entries under ${base}`);
  return { base, paths: out };
}

/** A real folder of about 700 files: CMake's reference pages of its variables (CMake builds
 * the application, so its data is on every machine that builds it). Answers its path and its
 * files' names. */
export function realLargeFolder() {
  const share = '/usr/share';
  const cmake = readdirSync(share)
    .filter((name) => /^cmake-\d+\.\d+$/.test(name))
    .sort();
  if (cmake.length === 0) throw new Error('no CMake data under /usr/share/cmake-*');
  const dir = join(share, cmake[cmake.length - 1], 'Help', 'variable');
  const files = readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => entry.name)
    .sort();
  return { dir, files };
}

/** Typed into the tree filter of `realProject`'s tree, one key at a time: its first keys match
 * more than the 2000 files the filter shows, its last few files (highlight.js's languages). */
export const FILTER_QUERY = 'lib/languages/java';

/** The large project of the tree measures: the files `rootFiles` at its root, the real folder of
 * about 700 files as `variable/`, and real paths from node_modules under `packages/`, up to
 * exactly `total` entries, every one of which a scan lists. Each entry has the real file it
 * stands for (`source`, none for a folder or a root file); folders end in "/".
 * @param {string[]} rootFiles
 * @param {number} total
 */
export function realProject(rootFiles, total) {
  const folder = realLargeFolder();
  /** @type {{ path: string, source: string | null }[]} */
  const entries = rootFiles.map((path) => ({ path, source: null }));
  entries.push({ path: 'variable/', source: null });
  for (const name of folder.files)
    entries.push({ path: `variable/${name}`, source: join(folder.dir, name) });
  entries.push({ path: 'packages/', source: null });
  const tree = realTreePaths(total - entries.length);
  for (const path of tree.paths)
    entries.push({
      path: `packages/${path}`,
      source: path.endsWith('/') ? null : join(tree.base, path),
    });
  return { entries, folder: { path: 'variable', files: folder.files.length } };
}
