// The desktop host as the page sees it: the embedded origin, its security policy, the injected
// page globals and the command channel.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { createServer } from 'node:http';
import { gzipSync } from 'node:zlib';
import { APP_BINARY, invoke, makeTempProject, waitUntil, withApp } from './harness.mjs';
import { cancelChooser } from './x-input.mjs';

test('desktop host', async (t) => {
  const project = makeTempProject({
    'a/y.txt': 'y\n',
    'b/x.txt': 'x\n',
    '.git/HEAD': 'ref\n',
    'node_modules/pkg/index.js': '',
    'README.md': '# Fixture project\n',
    '.env': 'KEY=1\n',
  });
  t.after(project.cleanup);
  const options = {
    // A relative folder argument, resolved against the application's working folder.
    args: [basename(project.root)],
    cwd: dirname(project.root),
    env: {
      QUARN_MCP_URL: 'http://127.0.0.1:7999',
      QUARN_RAG_URL: 'http://rag.internal.test:8080',
    },
  };
  await withApp(options, async ({ driver }) => {
    await t.test('serves the interface from its own origin', async () => {
      assert.equal(await driver.getCurrentUrl(), 'quarn://app/index.html');
      assert.equal(await driver.executeScript('return location.origin'), 'quarn://app');
      // Once the folder given at start is open, the window is titled by it.
      const title = `${basename(project.root)} — Quarn Code Viewer`;
      await driver.wait(async () => (await driver.getTitle()) === title, 15_000);
    });

    await t.test('sends the security policy with the embedded files and enforces it', async () => {
      const headers = await driver.executeAsyncScript(`
        const done = arguments[0];
        Promise.all(['index.html', 'assets/app.js', 'assets/style.css'].map((file) =>
          fetch('quarn://app/' + file).then((r) => [r.headers.get('content-security-policy'),
                                                      r.headers.get('content-type')])))
          .then(done, (error) => done(String(error)));`);
      assert.ok(Array.isArray(headers), String(headers));
      const [policy] = headers[0];
      assert.equal(
        policy,
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
          "connect-src 'self' http://localhost:* http://127.0.0.1:* http://[::1]:* " +
          'http://rag.internal.test:*',
      );
      assert.deepEqual(
        headers.map(([, type]) => type),
        ['text/html; charset=utf-8', 'text/javascript; charset=utf-8', 'text/css; charset=utf-8'],
      );

      // Violation events arrive as tasks of their own: answer once all three are in, or with
      // what came when the bound passes.
      const blocked = await driver.executeAsyncScript(`
        const done = arguments[0];
        const violations = [];
        let evalResult;
        const answer = () => done({
          evalResult, inlineRan: window.__inlineRan === true, violations: violations.sort() });
        const bound = setTimeout(answer, 10000);
        document.addEventListener('securitypolicyviolation', (event) => {
          violations.push(event.effectiveDirective);
          if (violations.length === 3) { clearTimeout(bound); answer(); }
        });
        try { eval('1'); evalResult = 'ran'; } catch (error) { evalResult = error.name; }
        const element = document.createElement('script');
        element.textContent = 'window.__inlineRan = true';
        document.head.append(element);
        // 127.0.0.2 is loopback but not among the allowed origins: refused before connecting.
        fetch('http://127.0.0.2:39999/').catch(() => {});`);
      assert.deepEqual(blocked, {
        evalResult: 'EvalError',
        inlineRan: false,
        violations: ['connect-src', 'script-src', 'script-src-elem'],
      });
    });

    await t.test(
      'places the frozen host object and start-up settings before the module runs',
      async () => {
        const globals = await driver.executeScript(`
        const host = Object.getOwnPropertyDescriptor(window, '__QUARN_HOST__');
        return {
          frozen: Object.isFrozen(window.__QUARN_HOST__) && Object.isFrozen(window.__QUARN_CONFIG__),
          writable: host.writable || host.configurable,
          invoke: typeof window.__QUARN_HOST__.invoke,
          config: window.__QUARN_CONFIG__,
        };`);
        assert.deepEqual(globals, {
          frozen: true,
          writable: false,
          invoke: 'function',
          config: {
            mcpUrl: 'http://127.0.0.1:7999',
            ragUrl: 'http://rag.internal.test:8080',
            folder: project.root,
            // Nothing is remembered in the app's own new configuration folder.
            remembered: {},
          },
        });
        // The interface opened the start-up folder through the host, which it can only have done if
        // the host object was there when its module ran.
        await driver.wait(
          async () =>
            (await driver.executeScript('return document.body.innerText')).includes('README.md'),
          20_000,
          'the start-up folder was not opened',
        );
      },
    );

    await t.test('read_tree lists the fixture in walk order', async () => {
      const reply = await invoke(driver, 'read_tree', { root: project.root });
      assert.equal(reply.ok, true, String(reply.error));
      assert.deepEqual(reply.value, [
        { path: '.env', name: '.env', dir: '', isFile: true },
        { path: 'README.md', name: 'README.md', dir: '', isFile: true },
        { path: 'a', name: 'a', dir: '', isFile: false },
        { path: 'b', name: 'b', dir: '', isFile: false },
        { path: 'b/x.txt', name: 'x.txt', dir: 'b', isFile: true },
        { path: 'a/y.txt', name: 'y.txt', dir: 'a', isFile: true },
      ]);
    });

    await t.test('failures reject with the bare message text', async () => {
      assert.deepEqual(await invoke(driver, 'read_everything', {}), {
        ok: false,
        error: 'Command read_everything not found',
      });
      assert.deepEqual(await invoke(driver, 'read_file', { root: project.root }), {
        ok: false,
        error: 'command read_file missing required key relPath',
      });
      assert.deepEqual(await invoke(driver, 'write_file', { relPath: 'plan/a.md', contents: '' }), {
        ok: false,
        error: 'command write_file missing required key root',
      });
    });

    await t.test('worker-pool calls issued together all answer', async () => {
      const replies = await driver.executeAsyncScript(
        `
        const [root, done] = arguments;
        const host = window.__QUARN_HOST__;
        const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
        Promise.all([
          settle(host.invoke('read_tree', { root, maxEntries: 2 })),
          settle(host.invoke('read_file', { root, relPath: 'README.md' })),
          settle(host.invoke('read_tree', { root: root + '/missing' })),
        ]).then(done);`,
        project.root,
      );
      assert.deepEqual(replies, [
        {
          ok: true,
          value: [
            { path: '.env', name: '.env', dir: '', isFile: true },
            { path: 'README.md', name: 'README.md', dir: '', isFile: true },
          ],
        },
        { ok: true, value: '# Fixture project\n' },
        { ok: false, error: `${project.root}/missing is not a directory` },
      ]);
    });

    await t.test('watch_changes answers a waiting call when another process writes', async () => {
      // A folder of its own, so that the page's own watch of the project is left alone.
      const watched = makeTempProject({ 'src/app.py': 'print(1)\n' });
      try {
        const start = await invoke(driver, 'watch_changes', { root: watched.root, cursor: null });
        assert.equal(start.ok, true, String(start.error));
        assert.deepEqual(start.value.paths, []);
        await driver.executeScript(
          `const [root, cursor] = arguments;
           window.__watchAnswer = undefined;
           window.__QUARN_HOST__.invoke('watch_changes', { root, cursor }).then(
             (value) => (window.__watchAnswer = { ok: true, value }),
             (error) => (window.__watchAnswer = { ok: false, error }));`,
          watched.root,
          start.value.cursor,
        );
        // Meanwhile other commands are answered.
        assert.equal(
          (await invoke(driver, 'read_file', { root: watched.root, relPath: 'src/app.py' })).value,
          'print(1)\n',
        );
        writeFileSync(join(watched.root, 'src/app.py'), 'print(2)\n');
        mkdirSync(join(watched.root, 'docs'));
        writeFileSync(join(watched.root, 'docs/new.md'), '# New\n');
        /** @type {import('./harness.mjs').HostReply | undefined} */
        let answer;
        await waitUntil(
          async () => (answer = await driver.executeScript('return window.__watchAnswer')),
          10_000,
        );
        assert.equal(answer?.ok, true, String(answer?.error));
        assert.equal(answer.value.overflow, false);
        // The folder and the file may come in one answer or two.
        let paths = answer.value.paths;
        if (!paths.includes('docs/new.md')) {
          const more = await invoke(driver, 'watch_changes', {
            root: watched.root,
            cursor: answer.value.cursor,
          });
          paths = [...paths, ...more.value.paths];
        }
        assert.deepEqual([...new Set(paths)].sort(), ['docs', 'docs/new.md', 'src/app.py']);
        assert.deepEqual(await invoke(driver, 'stop_watch', { root: watched.root }), {
          ok: true,
          value: null,
        });
      } finally {
        watched.cleanup();
      }
    });

    await t.test('http_request is answered through the relay', async () => {
      const server = createServer((request, response) => {
        let body = '';
        request.on('data', (chunk) => (body += chunk));
        request.on('end', () => {
          if (request.url === '/compressed') {
            response.writeHead(200, [
              'Content-Type',
              'application/json',
              'X-Multi',
              'a',
              'Content-Encoding',
              'gzip',
              'x-multi',
              'b',
            ]);
            response.end(gzipSync(Buffer.from('\uFEFF{"ok":"✓"}', 'utf8')));
            return;
          }
          response.writeHead(201, { 'content-type': 'text/plain' });
          response.end(`${request.method} ${request.url} ${request.headers['x-probe']} ${body}`);
        });
      });
      await new Promise((r) => server.listen(0, '127.0.0.1', () => r(null)));
      try {
        const url = `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}/echo`;
        const reply = await invoke(driver, 'http_request', {
          method: 'POST',
          url,
          body: 'ping',
          headers: { 'X-Probe': 'yes' },
        });
        assert.deepEqual(
          { ...reply, value: { ...reply.value, headers: undefined } },
          { ok: true, value: { status: 201, body: 'POST /echo yes ping', headers: undefined } },
        );
        assert.equal(reply.value.headers['content-type'], 'text/plain');

        // Decoded, without its byte-order mark, with every header in arrival order (read in the
        // page: WebDriver does not keep the order of an object's members).
        const compressed = await driver.executeAsyncScript(
          `const [url, done] = arguments;
           window.__QUARN_HOST__
             .invoke('http_request', { method: 'GET', url, body: null, headers: {} })
             .then((value) => done({ value, names: Object.keys(value.headers) }), done);`,
          url.replace('/echo', '/compressed'),
        );
        assert.deepEqual(JSON.parse(compressed.value.body), { ok: '✓' });
        const names = compressed.names.filter((/** @type {string} */ name) =>
          ['content-type', 'x-multi', 'content-encoding'].includes(name),
        );
        assert.deepEqual(names, ['content-type', 'x-multi', 'content-encoding']);
        assert.equal(compressed.value.headers['x-multi'], 'a, b');
      } finally {
        server.close();
      }
    });

    await t.test('pick_folder answers null when the chooser is cancelled', async () => {
      const pending = invoke(driver, 'pick_folder');
      await cancelChooser();
      assert.deepEqual(await pending, { ok: true, value: null });
    });

    await t.test(
      'a foreign page that reaches the message channel gets no command carried out',
      async () => {
        const server = createServer((request, response) => {
          response.writeHead(200, { 'content-type': 'text/html' });
          response.end('<!doctype html><title>elsewhere</title>');
        });
        await new Promise((r) => server.listen(0, '127.0.0.1', () => r(null)));
        const target = `${project.root}/planted.md`;
        try {
          await driver.get(
            `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}/`,
          );
          const reply = await driver.executeAsyncScript(
            `
          const [root, done] = arguments;
          window.webkit.messageHandlers.quarn
            .postMessage({ command: 'write_file', args: JSON.stringify({ root, relPath: 'planted.md', contents: 'x' }) })
            .then(() => done('carried out'), (error) => done(error.message));`,
            project.root,
          );
          assert.equal(reply, 'commands are not available to this page');
          assert.equal(existsSync(target), false);
          assert.equal(
            await driver.executeScript('return typeof window.__QUARN_HOST__'),
            'undefined',
          );
        } finally {
          server.close();
          await driver.get('quarn://app/index.html');
        }
        assert.equal(
          (await invoke(driver, 'read_tree', { root: project.root, maxEntries: 1 })).ok,
          true,
        );
      },
    );
  });
});

describe('start-up failures', () => {
  const run = (/** @type {readonly string[]} */ args, /** @type {NodeJS.ProcessEnv} */ env) => {
    const result = spawnSync(APP_BINARY, args, { env, encoding: 'utf8', timeout: 20_000 });
    return { status: result.status, stderr: result.stderr };
  };

  test('are reported on standard error with an abnormal exit', () => {
    const { DISPLAY, WAYLAND_DISPLAY, ...noDisplay } = process.env;
    const headless = run([], noDisplay);
    assert.notEqual(headless.status, 0);
    assert.match(headless.stderr, /^error while running quarn-code-viewer: cannot open display/m);

    const badFlag = run(['--dev-url'], process.env);
    assert.equal(badFlag.status, 2);
    assert.match(badFlag.stderr, /^quarn-code-viewer: --dev-url needs a URL\nUsage: /);
  });
});
