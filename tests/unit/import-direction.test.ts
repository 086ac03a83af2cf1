// The UI's layers import downwards only: views → app → clients / bridge → core. A view reaches
// the bridge's and the clients' types through ui/app; the core knows no other layer; no shipped
// module reaches into the tests. Tests and their kits may import anything.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** What each layer may import besides itself. main.ts, the composition root, may import any. */
const MAY_IMPORT: Record<string, readonly string[]> = {
  core: [],
  bridge: ['core'],
  clients: ['bridge', 'core'],
  app: ['clients', 'bridge', 'core'],
  views: ['app', 'core'],
};

const TEST_SUPPORT = /\.(test|testkit)\.ts$|\.fake-bridge\.ts$/;

function shippedModules(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return shippedModules(path);
    return entry.name.endsWith('.ts') && !TEST_SUPPORT.test(entry.name) ? [path] : [];
  });
}

/** The layer of a file beneath `ui` (its first folder), or null for ui/main.ts and the like. */
function layerOf(ui: string, path: string): string | null {
  const parts = relative(ui, path).split('/');
  return parts.length > 1 ? parts[0]! : null;
}

/** Every relative module a file imports or re-exports, statically or dynamically, types too. */
function localImports(path: string): string[] {
  const { importedFiles } = ts.preProcessFile(readFileSync(path, 'utf8'), true, true);
  return importedFiles
    .map((file) => file.fileName)
    .filter((name) => name.startsWith('.'))
    .map((name) => resolve(dirname(path), name));
}

/** The imports of the shipped modules beneath `ui` that break the layering, as "a → b". */
function wrongImports(ui: string): string[] {
  const base = dirname(ui);
  return shippedModules(ui).flatMap((path) => {
    const from = layerOf(ui, path);
    return localImports(path)
      .filter((target) => {
        if (!target.startsWith(ui + '/')) return true;
        const to = layerOf(ui, target);
        if (from === null || to === from) return false;
        return to === null || !MAY_IMPORT[from]!.includes(to);
      })
      .map((target) => `${relative(base, path)} → ${relative(base, target)}`);
  });
}

describe('UI import direction', () => {
  const ui = join(REPO, 'ui');

  it('finds the shipped modules of every layer', () => {
    const layers = new Set(shippedModules(ui).map((path) => layerOf(ui, path)));
    expect(layers).toEqual(new Set([...Object.keys(MAY_IMPORT), null]));
  });

  it('has no import against the direction views → app → clients / bridge → core', () => {
    expect(wrongImports(ui)).toEqual([]);
  });

  it('reports type-only, re-exported and dynamic imports that go the wrong way', () => {
    const root = mkdtempSync(join(tmpdir(), 'quarn-layers-'));
    try {
      const files: Record<string, string> = {
        'ui/core/signals.ts': "export { x } from '../app/store';\n",
        'ui/bridge/bridge.ts': "const rag = () => import('../clients/rag');\n",
        'ui/views/shell.ts':
          "import type { TreeEntry } from '../bridge/types';\nimport { a } from '../app/a';\n",
        'ui/app/store.ts': "import { fake } from '../../tests/servers/x.mjs';\n",
        'ui/app/store.test.ts': "import { y } from '../views/shell';\n",
        'ui/main.ts': "import { mountShell } from './views/shell';\n",
      };
      for (const [path, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, path)), { recursive: true });
        writeFileSync(join(root, path), text);
      }
      expect(wrongImports(join(root, 'ui')).sort()).toEqual([
        'ui/app/store.ts → tests/servers/x.mjs',
        'ui/bridge/bridge.ts → ui/clients/rag',
        'ui/core/signals.ts → ui/app/store',
        'ui/views/shell.ts → ui/bridge/types',
      ]);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
