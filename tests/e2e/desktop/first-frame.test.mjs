// The remembered look is there from the first frame. With a settings file saying light and
// giving pane widths, the real binary loads the built interface from a loopback server (its
// --dev-url) whose entry page runs one extra script first, recording what the page shows at two
// moments: its first frame, which the server makes come before the module has even loaded (the
// module is sent only once the probe reports that frame), and the end of the module's run,
// before any answer from the host could have arrived.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { waitUntil, withApp } from './harness.mjs';

const UI = join(import.meta.dirname, '..', '..', '..', 'build', 'ui');
const LIGHT_BACKGROUND = 'rgb(246, 247, 249)';

const PROBE = `
window.__look = {};
const look = () => ({
  theme: document.documentElement.dataset.theme ?? null,
  background: document.body ? getComputedStyle(document.body).backgroundColor : null,
  tree: document.querySelector('.tree-pane')?.getBoundingClientRect().width ?? null,
  side: document.querySelector('.side-pane')?.getBoundingClientRect().width ?? null,
});
// A script's load event follows its run in the same task: nothing the host sends can come first.
document.addEventListener('load', (event) => {
  if (event.target.type === 'module') window.__look.moduleRun = look();
}, true);
requestAnimationFrame(() => {
  window.__look.firstFrame = look();
  fetch('/first-frame-drawn');
});
`;

/**
 * Serves build/ui with the probe run before the module, and the module only once the probe has
 * seen the first frame.
 */
async function probingServer() {
  const entry = readFileSync(join(UI, 'index.html'), 'utf8');
  const probed = entry.replace(
    '<script type="module"',
    '<script src="probe.js"></script>\n    <script type="module"',
  );
  assert.notEqual(probed, entry, 'the entry page loads its module with a <script type="module">');
  /** @type {() => void} */
  let drawn = () => {};
  const firstFrame = new Promise((resolve) => (drawn = () => resolve(undefined)));
  /** @type {Record<string, () => Promise<[string, string | Buffer]>>} */
  const routes = {
    '/index.html': async () => ['text/html', probed],
    '/probe.js': async () => ['text/javascript', PROBE],
    '/assets/style.css': async () => ['text/css', readFileSync(join(UI, 'assets', 'style.css'))],
    '/assets/app.js': async () => {
      await firstFrame;
      return ['text/javascript', readFileSync(join(UI, 'assets', 'app.js'))];
    },
    '/first-frame-drawn': async () => (drawn(), ['text/plain', '']),
  };
  const server = createServer(async (req, res) => {
    const route = routes[new URL(req.url ?? '/', 'http://127.0.0.1').pathname];
    if (!route) return void res.writeHead(404).end();
    const [type, body] = await route();
    res.writeHead(200, { 'Content-Type': `${type}; charset=utf-8`, 'Cache-Control': 'no-store' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(undefined)));
  return server;
}

test('a remembered light theme and pane widths are drawn from the first frame', async (t) => {
  const config = mkdtempSync(join(tmpdir(), 'quarn-config-'));
  const server = await probingServer();
  t.after(() => {
    server.closeAllConnections();
    server.close();
    rmSync(config, { recursive: true, force: true });
  });
  mkdirSync(join(config, 'quarn-code-viewer'));
  writeFileSync(
    join(config, 'quarn-code-viewer', 'settings.json'),
    JSON.stringify({ version: 1, theme: 'light', paneWidths: { tree: 300, side: 420 } }),
  );
  const address = /** @type {import('node:net').AddressInfo} */ (server.address());
  const url = `http://127.0.0.1:${address.port}/index.html`;

  await withApp(
    { args: ['--dev-url', url], env: { XDG_CONFIG_HOME: config } },
    async ({ driver }) => {
      /** @type {any} */
      let seen = {};
      assert.ok(
        await waitUntil(async () => {
          seen = await driver.executeScript('return window.__look');
          return seen?.moduleRun && seen?.firstFrame;
        }, 10_000),
        `the probe saw the first frame and the module's run: ${JSON.stringify(seen)}`,
      );
      const light = { theme: 'light', background: LIGHT_BACKGROUND };
      // Before the module there are no panes: the host's start-up script marked the theme.
      assert.deepEqual(seen.firstFrame, { ...light, tree: null, side: null }, 'first frame');
      assert.deepEqual(seen.moduleRun, { ...light, tree: 300, side: 420 }, 'once the module ran');
      assert.equal(
        await driver.executeScript('return document.documentElement.dataset.theme'),
        'light',
        'and it stays light once the settings are read',
      );
    },
  );
});
