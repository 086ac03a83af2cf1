// Real source found on the machine, for the benchmarks: Python's standard library, TypeScript's
// own lib files, a JSON file from node_modules and real PHP kept as a fixture. Each text is cut
// (or, from several files, joined and cut) to exactly the number of lines asked for.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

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

/** Real paths for a tree of `count` entries: this project's node_modules (thousands of real
 * source files), listed as a scan lists them (a folder's entries, then its subfolders').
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
        out.push(`${path}/`);
        dirs.push(path);
      } else if (entry.isFile()) out.push(path);
    }
    for (const dir of dirs) if (out.length < count) walk(dir);
  };
  walk('');
  return out;
}
