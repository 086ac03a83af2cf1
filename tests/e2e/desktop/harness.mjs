// Drives build/quarn-code-viewer through WebKitWebDriver and selenium-webdriver. Every desktop
// test starts the application through withApp(): it starts the stand-in services asked for, a
// driver and one application session, hands the test a driver, and always ends them all and
// waits for them, so no process is left behind.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import { startMcpServer } from '../../servers/mcp-dev-server.mjs';
import { startRagServer } from '../../servers/rag-server.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const APP_BINARY = join(repo, 'build', 'quarn-code-viewer');
export const ENTRY_URL = 'quarn://app/index.html';
/** A loopback address nothing listens on: requests to it fail at once and never leave the machine. */
export const CLOSED_URL = 'http://127.0.0.1:9';

/**
 * A loopback port free at the time of asking.
 * @returns {Promise<number>}
 */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => resolvePort(port));
    });
  });
}

/**
 * @param {number} port
 * @param {import('node:child_process').ChildProcess} driverProcess
 */
async function waitForDriver(port, driverProcess) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error('WebKitWebDriver exited at start');
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`);
      if (reply.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * @param {number | undefined} pid
 */
function childPids(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8')
      .split(' ')
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

/**
 * @param {number} pid
 */
function isZombie(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.startsWith('Z') ?? true;
  } catch {
    return true;
  }
}

/**
 * Polls `check` until it holds or `timeoutMs` pass; returns whether it held.
 * @param {() => unknown} check
 * @param {number} timeoutMs
 */
export async function waitUntil(check, timeoutMs, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return true;
    if (Date.now() >= deadline) return false;
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

/**
 * @param {import("child_process").ChildProcessByStdio<null, null, import("stream").Readable>} child
 */
function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => child.once('exit', r));
}

/**
 * Starts the application under WebDriver control.
 * @param {{ args?: string[], env?: Record<string, string | undefined>, cwd?: string }} options
 * @returns {Promise<{ driver: import('selenium-webdriver').WebDriver, close: () => Promise<void> }>}
 */
async function launchApp({ args = [], env = {}, cwd = repo }) {
  const port = await freePort();
  const driverEnv = { ...process.env };
  delete driverEnv.DBUS_SESSION_BUS_ADDRESS;
  // Every application gets a configuration folder of its own, so that no test reads or writes
  // the user's settings or another test's; a test that restarts the app passes its folder on.
  const ownConfig = 'XDG_CONFIG_HOME' in env ? null : mkdtempSync(join(tmpdir(), 'quarn-config-'));
  if (ownConfig) driverEnv.XDG_CONFIG_HOME = ownConfig;
  // GTK's own settings (the folder chooser's) stay in memory: written to the configuration
  // folder, they could land there after the app has gone and the folder was removed.
  if (!('GSETTINGS_BACKEND' in env)) driverEnv.GSETTINGS_BACKEND = 'memory';
  for (const [name, value] of Object.entries(env)) {
    if (value === undefined) delete driverEnv[name];
    else driverEnv[name] = value;
  }
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    cwd,
    env: driverEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (chunk) => (driverLog += chunk));

  let driver;
  try {
    await waitForDriver(port, driverProcess);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'quarn-code-viewer',
        'webkitgtk:browserOptions': { binary: APP_BINARY, args: ['--automation', ...args] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 });
  } catch (error) {
    driverProcess.kill('SIGKILL');
    await exited(driverProcess);
    if (ownConfig) rmSync(ownConfig, { recursive: true, force: true });
    throw new Error(
      `could not start the application: ${/** @type {Error} */ (error).message}\n${driverLog}`,
    );
  }

  const close = async () => {
    try {
      // Ending the session makes the driver close the application and wait for it. A driver
      // whose application has already gone (its window was closed) may never answer.
      const quit = driver.quit();
      quit.catch(() => {});
      /**
       * @type {string | number | NodeJS.Timeout | undefined}
       */
      let timer;
      const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('quit timed out')), 10_000);
      });
      await Promise.race([quit, timeout]).finally(() => clearTimeout(timer));
    } catch {
      // The session is gone or stuck: end the application while its parent can still reap it.
      const pids = childPids(driverProcess.pid);
      for (const pid of pids) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // Already gone.
        }
      }
      await waitUntil(
        () => pids.every((pid) => !existsSync(`/proc/${pid}/stat`) || isZombie(pid)),
        5_000,
      );
    } finally {
      driverProcess.kill('SIGTERM');
      await exited(driverProcess);
      if (ownConfig) rmSync(ownConfig, { recursive: true, force: true });
    }
  };
  return { driver, close };
}

/**
 * @typedef {object} AppOptions
 * @property {string[]} [args] application arguments after --automation
 * @property {Record<string, string | undefined>} [env] environment overrides (undefined removes
 *   a variable); QUARN_MCP_URL and QUARN_RAG_URL default to the stand-ins asked for, else to
 *   CLOSED_URL; XDG_CONFIG_HOME defaults to a new temporary folder, removed when the app ends
 * @property {string} [cwd] the application's working folder (default: the repository)
 * @property {boolean | Parameters<typeof startMcpServer>[0]} [mcp] start the MCP stand-in (with
 *   these options)
 * @property {boolean | Parameters<typeof startRagServer>[0]} [rag] start the retrieval stand-in
 */

/**
 * @typedef {object} RunningApp
 * @property {import('selenium-webdriver').WebDriver} driver
 * @property {import('../../servers/mcp-dev-server.mjs').RunningMcpServer} mcp started when asked
 * @property {import('../../servers/rag-server.mjs').RunningRagServer} rag started when asked
 */

/**
 * Starts the stand-in services asked for and the application with its driver, waits for its
 * page, runs `use`, and always ends the application, its driver and the services.
 * @template T
 * @param {AppOptions} options
 * @param {(app: RunningApp) => Promise<T>} use
 * @returns {Promise<T>}
 */
export async function withApp(options, use) {
  const { mcp: mcpOptions, rag: ragOptions, env = {}, ...launch } = options;
  /** @type {Array<() => Promise<void>>} */
  const cleanups = [];
  try {
    const mcp = mcpOptions
      ? await startMcpServer(mcpOptions === true ? {} : mcpOptions)
      : undefined;
    if (mcp) cleanups.push(() => mcp.close());
    const rag = ragOptions
      ? await startRagServer(ragOptions === true ? {} : ragOptions)
      : undefined;
    if (rag) cleanups.push(() => rag.close());
    const app = await launchApp({
      ...launch,
      env: {
        QUARN_MCP_URL: mcp?.url ?? CLOSED_URL,
        QUARN_RAG_URL: rag?.url ?? CLOSED_URL,
        ...env,
      },
    });
    cleanups.unshift(app.close);
    await waitForPage(app.driver);
    return await use(/** @type {RunningApp} */ ({ driver: app.driver, mcp, rag }));
  } finally {
    for (const cleanup of cleanups) await cleanup();
  }
}

/**
 * Waits until the page's module has loaded (the document is complete).
 * @param {import("selenium-webdriver").WebDriver} driver
 */
export async function waitForPage(driver, timeoutMs = 20_000) {
  await driver.wait(
    async () => (await driver.executeScript('return document.readyState')) === 'complete',
    timeoutMs,
  );
}

/**
 * What a host command answered: its JSON value, or the error it failed with. Both are whatever
 * the command sends, so tests read them as they expect them to be.
 * @typedef {{ ok: boolean, value?: any, error?: any }} HostReply
 */

/**
 * Calls a host command from the page.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} command
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<HostReply>}
 */
export function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const [command, args, done] = arguments;
     window.__QUARN_HOST__.invoke(command, args === null ? undefined : args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    command,
    args ?? null,
  );
}

/**
 * Creates a temporary project. Keys are relative paths; a key ending in "/" makes a folder,
 * any other key a file with the given text.
 * @param {Record<string, string>} files
 * @returns {{ root: string, cleanup: () => void }}
 */
export function makeTempProject(files) {
  const root = mkdtempSync(join(tmpdir(), 'quarn-desktop-'));
  for (const [rel, text] of Object.entries(files)) {
    const path = join(root, rel);
    if (rel.endsWith('/')) {
      mkdirSync(path, { recursive: true });
    } else {
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, text);
    }
  }
  return { root, cleanup: () => rmSync(root, { recursive: true, force: true }) };
}
