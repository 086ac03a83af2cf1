// The project's .gitignore files, read the way ripgrep reads them for the desktop's search: each
// file's patterns apply to the paths below its own folder, a deeper file's patterns outrank a
// shallower one's, and within a file the last pattern that matches decides. Only files inside
// the project count (nothing above its root is read).
import { globTest } from './search-match';

interface IgnoreRule {
  /** "!pattern": a match brings the path back. */
  negate: boolean;
  /** "pattern/": matches folders only. */
  folderOnly: boolean;
  test: (path: string) => boolean;
}

/** A pattern line with its comment, trailing spaces and line ending dropped; null when blank. */
function patternOf(line: string): string | null {
  let text = line.endsWith('\r') ? line.slice(0, -1) : line;
  if (text === '' || text.startsWith('#')) return null;
  // Trailing spaces are dropped unless the last one is escaped with a backslash.
  let end = text.length;
  while (end > 0 && text[end - 1] === ' ' && text[end - 2] !== '\\') end -= 1;
  text = text.slice(0, end);
  return text === '' ? null : text;
}

function ruleOf(line: string): IgnoreRule | null {
  let pattern = patternOf(line);
  if (pattern === null) return null;
  const negate = pattern.startsWith('!');
  if (negate) pattern = pattern.slice(1);
  else if (pattern.startsWith('\\!') || pattern.startsWith('\\#')) pattern = pattern.slice(1);
  const folderOnly = pattern.endsWith('/');
  if (folderOnly) pattern = pattern.slice(0, -1);
  if (pattern === '' || pattern === '/') return null;
  // A slash at the start or in the middle ties the pattern to the .gitignore's own folder;
  // without one it matches a name at any depth below it. ripgrep reads {a,b} here too.
  return { negate, folderOnly, test: globTest(pattern) };
}

/** The rules of one .gitignore text, in file order. */
export function parseIgnoreFile(text: string): IgnoreRule[] {
  return text
    .split('\n')
    .map(ruleOf)
    .filter((rule) => rule !== null);
}

interface Layer {
  /** The folder of the .gitignore, relative to the root; "" for the root itself. */
  base: string;
  rules: IgnoreRule[];
}

/** The .gitignore files that apply in one folder: its own and every ancestor's up to the root. */
export class IgnoreRules {
  readonly #layers: readonly Layer[];

  constructor(layers: readonly Layer[] = []) {
    this.#layers = layers;
  }

  /** These rules plus those of the .gitignore of `folder` (a path relative to the root). */
  with(folder: string, text: string): IgnoreRules {
    const rules = parseIgnoreFile(text);
    return rules.length === 0 ? this : new IgnoreRules([...this.#layers, { base: folder, rules }]);
  }

  /** Whether `path` (relative to the root) is left out. */
  ignores(path: string, isFolder: boolean): boolean {
    for (let l = this.#layers.length - 1; l >= 0; l--) {
      const { base, rules } = this.#layers[l]!;
      if (base !== '' && !path.startsWith(`${base}/`)) continue;
      const relative = base === '' ? path : path.slice(base.length + 1);
      for (let r = rules.length - 1; r >= 0; r--) {
        const rule = rules[r]!;
        if (rule.folderOnly && !isFolder) continue;
        if (rule.test(relative)) return !rule.negate;
      }
    }
    return false;
  }
}
