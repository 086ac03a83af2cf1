// Real pointer and keyboard input on the test's X display, through xdotool, and the windows it
// goes to: for what a WebDriver session cannot reach (GTK's own windows) or must not drive (a
// close that asks first).
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { waitUntil } from './harness.mjs';

const run = promisify(execFile);

/**
 * Runs xdotool with `args`; returns what it printed.
 * @param {string[]} args
 */
export async function xdotool(...args) {
  return (await run('xdotool', args, { timeout: 15_000 })).stdout.trim();
}

/**
 * The ids of the visible windows titled exactly `title` (made by process `pid`, given one).
 * @param {string} title
 * @param {number} [pid]
 */
export async function windowsTitled(title, pid) {
  const owner = pid === undefined ? [] : ['--all', '--pid', String(pid)];
  try {
    const ids = await xdotool('search', '--onlyvisible', ...owner, '--name', `^${title}$`);
    return ids.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits non-zero when nothing matches
  }
}

/**
 * The id of the first visible window titled exactly `title` (and, given `pid`, made by that
 * process), waiting for it.
 * @param {string} title
 * @param {{ pid?: number, timeoutMs?: number }} [options]
 */
export async function findWindow(title, { pid, timeoutMs = 15_000 } = {}) {
  /** @type {string[]} */
  let ids = [];
  if (
    !(await waitUntil(async () => (ids = await windowsTitled(title, pid)).length > 0, timeoutMs))
  ) {
    throw new Error(`no window titled ${title}`);
  }
  return /** @type {string} */ (ids[0]);
}

/**
 * Focuses the window `id` and presses `keys` (xdotool key names, such as "Escape"); returns
 * once xdotool has sent them.
 * @param {string} id
 * @param {string[]} keys
 */
export function pressKeys(id, ...keys) {
  execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', ...keys]);
}

const CHOOSER_TITLE = 'Open folder';

/**
 * Gives the folder chooser the keyboard and runs `keys` (xdotool commands) until it closes. A
 * chooser just shown may not take keys yet, and nothing outside it tells when it does: each try
 * waits for the window to go, and only a chooser still open after that is tried again.
 * @param {string[][]} keys
 */
async function answerChooser(keys) {
  await findWindow(CHOOSER_TITLE);
  const closed = await waitUntil(
    async () => {
      const [id] = await windowsTitled(CHOOSER_TITLE);
      if (id === undefined) return true;
      await xdotool('windowfocus', '--sync', id);
      for (const command of keys) await xdotool(...command);
      return waitUntil(async () => (await windowsTitled(CHOOSER_TITLE)).length === 0, 5_000);
    },
    30_000,
    0,
  );
  if (!closed) throw new Error('the folder chooser stayed open');
}

/**
 * Answers the open folder chooser with `path`, typed into its location field as a reviewer
 * would. Any inline completion the field appends is dropped before confirming; a folder alone in
 * its parent (as copied fixtures are) leaves a late completion only the separator to add.
 * @param {string} path
 */
export function chooseFolder(path) {
  return answerChooser([
    ['key', 'ctrl+l', 'ctrl+a', 'BackSpace'],
    ['type', '--delay', '5', path],
    ['key', 'Delete', 'Return'],
  ]);
}

/** Cancels the open folder chooser with Escape. */
export function cancelChooser() {
  return answerChooser([['key', 'Escape']]);
}
