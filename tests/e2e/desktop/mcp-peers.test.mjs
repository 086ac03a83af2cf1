// The development-server card against MCP servers as other projects build them, through the
// host's relay: the project's stateless stand-in, the official SDK server with sessions (JSON
// and event-stream replies), a Python-SDK-shaped server, one that expires its sessions and one
// that never answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { startMcpServer } from '../../servers/mcp-dev-server.mjs';
import {
  startPythonStyleMcpServer,
  startSilentServer,
  startStatefulMcpServer,
} from '../../servers/mcp-peers.mjs';
import { withApp } from './harness.mjs';
import { clickButton, textsOf, waitForStatus } from './ui-steps.mjs';

/**
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} url
 */
async function setMcpUrl(driver, url) {
  const input = await driver.findElement(By.id('mcp-url'));
  await driver.executeScript("arguments[0].value = ''", input);
  await input.sendKeys(url);
  assert.equal(await input.getAttribute('value'), url);
}

/**
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} url
 * @param {string} name
 */
async function connect(driver, url, name) {
  await setMcpUrl(driver, url);
  await clickButton(driver, 'Connect MCP');
  await waitForStatus(driver, `MCP connected: ${name} (5 read tools) at ${url}.`);
}

/**
 * Runs an index search from the side panel and answers the hit paths shown.
 * @param {import("selenium-webdriver").WebDriver} driver
 * @param {string} query
 */
async function search(driver, query) {
  await driver.executeScript("document.getElementById('mcp-results').replaceChildren()");
  const input = await driver.findElement(By.id('mcp-q'));
  await driver.executeScript("arguments[0].value = ''", input);
  await input.sendKeys(query, Key.ENTER);
  await driver.wait(
    async () => (await driver.findElements(By.css('#mcp-results .hit'))).length > 0,
    15_000,
  );
  return textsOf(driver, '#mcp-results .hit-path');
}

test('MCP servers through the desktop relay', async (t) => {
  const servers = {
    stateless: await startMcpServer(),
    json: await startStatefulMcpServer({ jsonResponse: true }),
    stream: await startStatefulMcpServer({ jsonResponse: false }),
    python: await startPythonStyleMcpServer(),
    silent: await startSilentServer(),
  };
  t.after(() => Promise.all(Object.values(servers).map((server) => server.close())));
  await withApp({}, async ({ driver }) => {
    /** @type {Array<[keyof typeof servers, string, number]>} */
    const peers = [
      ['stateless', 'quarn-dev-mcp', 12],
      ['json', 'sdk-stateful-mcp', 12],
      ['stream', 'sdk-stateful-mcp', 12],
      ['python', 'python-style-mcp', 4],
    ];
    for (const [key, name, hits] of peers) {
      await t.test(`connects, audits and searches: ${key}`, async () => {
        const server = servers[key];
        await connect(driver, server.endpoint, name);
        await clickButton(driver, 'Audit');
        await waitForStatus(driver, 'Audit snapshot captured into the review bundle.');
        assert.deepEqual((await textsOf(driver, '.audit-facts span')).slice(0, 1), ['Routes: 8']);
        assert.equal((await search(driver, 'orders')).length, hits);
      });
    }

    await t.test('the stateless stand-in saw the same wire sequence as ever', () => {
      const methods = servers.stateless.messages.map((m) => [m.method, m.id]);
      assert.deepEqual(methods.slice(0, 3), [
        ['initialize', 1],
        ['notifications/initialized', undefined],
        ['tools/list', 2],
      ]);
    });

    await t.test(
      'a session the server has ended is started again, and the search still answers',
      async () => {
        await connect(driver, servers.json.endpoint, 'sdk-stateful-mcp');
        await servers.json.expireSessions();
        servers.json.messages.length = 0;
        assert.equal((await search(driver, 'orders')).length, 12);
        assert.deepEqual(
          servers.json.messages.map((m) => m.method),
          ['tools/call', 'initialize', 'notifications/initialized', 'tools/call'],
        );
      },
    );

    await t.test(
      'a connect to a server that never answers is cancelled from the status bar',
      async () => {
        await setMcpUrl(driver, servers.silent.endpoint);
        await clickButton(driver, 'Connect MCP');
        const cancel = await driver.wait(
          until.elementLocated(By.css('#cancel-actions button[data-action="connect"]')),
          15_000,
        );
        await cancel.click();
        await waitForStatus(driver, 'MCP connect cancelled.');
        assert.deepEqual(await textsOf(driver, '.status-dot'), ['disconnected']);
      },
    );
  });
});
