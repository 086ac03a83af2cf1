// Tests build what they share in one place each: a store through the unit tests' factories
// (ui/app/store.fake-bridge.ts) or the browser tests' page-side one (tests/e2e/browser/
// page-store.ts), never by hand; and test files are named *.test.* or *.e2e.ts.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const STORE_FACTORIES = ['ui/app/store.fake-bridge.ts', 'tests/e2e/browser/page-store.ts'];

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name === 'node_modules' || entry.name === 'fixtures') return [];
    const path = join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(path) : [relative(REPO, path)];
  });
}

const files = [...filesUnder(join(REPO, 'ui')), ...filesUnder(join(REPO, 'tests'))];
/** Test files and their kits: everything under tests/, and the unit tests beside the UI. */
const testCode = files.filter(
  (path) =>
    /\.(ts|mjs)$/.test(path) && (path.startsWith('tests/') || /\.test(kit)?\.ts$/.test(path)),
);

describe('test homes', () => {
  it('builds every store through the shared factories', () => {
    const byHand = testCode
      .filter((path) => !STORE_FACTORIES.includes(path))
      .filter((path) => /new WorkspaceStore\(/.test(readFileSync(join(REPO, path), 'utf8')));
    expect(byHand).toEqual([]);
  });

  it('names test files *.test.* or *.e2e.ts, none *.spec.*', () => {
    const named = files.filter((path) => /\.spec\.[a-z]+$/.test(path));
    expect(named).toEqual([]);
  });
});
