// Measures taken inside the application's page, the same in Chromium (through Playwright) and in
// the desktop application (through the benchmark's probe). Each function is handed to the page as
// its source text, so it uses nothing from outside itself.

/**
 * Scrolls the first element `selector` finds to its end in 90 steps, one per frame: frames per
 * second over the whole scroll and the longest frame, in milliseconds.
 * @param {string} selector
 * @returns {Promise<{ fps: number, max: number }>}
 */
export async function scrollToEnd(selector) {
  const box = document.querySelector(selector);
  if (!box) throw new Error(`nothing to scroll: no ${selector}`);
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const steps = 90;
  const stepBy = (box.scrollHeight - box.clientHeight) / steps;
  /** @type {number[]} */
  const times = [];
  await frame();
  let last = performance.now();
  for (let i = 1; i <= steps; i++) {
    box.scrollTop = Math.round(i * stepBy);
    await frame();
    const now = performance.now();
    times.push(now - last);
    last = now;
  }
  const total = times.reduce((a, b) => a + b, 0);
  return { fps: (1000 * times.length) / total, max: Math.max(...times) };
}

/**
 * Clicks each of `lines` in the open file: milliseconds from the click to the composer laid out.
 * @param {number[]} lines
 * @returns {Promise<number[]>}
 */
export async function selectLines(lines) {
  const center = /** @type {HTMLElement} */ (document.getElementById('center'));
  /** @type {number[]} */
  const times = [];
  for (const line of lines) {
    const row = /** @type {HTMLElement | null} */ (
      center.querySelector(`.cl[data-line="${line}"]`)
    );
    if (!row) throw new Error(`line ${line} is not drawn`);
    const start = performance.now();
    row.click();
    const composer = center.querySelector('.inline-composer');
    if (!composer) throw new Error(`no composer after a click on line ${line}`);
    composer.getBoundingClientRect();
    times.push(performance.now() - start);
    await new Promise((r) => setTimeout(r, 30));
  }
  return times;
}

/**
 * Opens the closed tree folder `path` by a click on its row: milliseconds from the click to the
 * rows below it laid out. The folder is closed again afterwards (untimed).
 * @param {string} path
 * @param {number} files how many files the folder holds, checked against the rows drawn
 * @returns {Promise<number>}
 */
export async function expandFolder(path, files) {
  const tree = /** @type {HTMLElement} */ (document.getElementById('tree'));
  const rowOf = () =>
    /** @type {HTMLElement | null} */ (
      tree.querySelector(`.tree-row[title="${CSS.escape(path)}"]`)
    );
  const row = rowOf();
  if (!row) throw new Error(`no tree row for ${path}`);
  if (row.getAttribute('aria-expanded') !== 'false') throw new Error(`${path} is open already`);
  const list = /** @type {HTMLElement} */ (row.parentElement);
  const height = list.getBoundingClientRect().height;
  const start = performance.now();
  row.click();
  /** @type {HTMLElement} */ (list.lastElementChild).getBoundingClientRect();
  const ms = performance.now() - start;
  const grown = list.getBoundingClientRect().height - height;
  if (rowOf()?.getAttribute('aria-expanded') !== 'true' || grown < files * 20)
    throw new Error(`${path} did not open to its ${files} files (the list grew by ${grown}px)`);
  /** @type {HTMLElement} */ (rowOf()).click();
  await new Promise((r) => requestAnimationFrame(r));
  return ms;
}

/**
 * Types `query` into the tree filter one character at a time, each key once the list has
 * followed the one before, at another point of the frame interval. For each keystroke: milliseconds
 * from the input event to the frame that shows the character (`frame`), and to the filtered list
 * drawn and laid out, in the task after that frame (`list`). The filter is emptied afterwards.
 * @param {string} query
 * @returns {Promise<{ frame: number[], list: number[], rows: number }>}
 */
export async function typeFilter(query) {
  const input = /** @type {HTMLInputElement | null} */ (document.querySelector('input.filter'));
  const tree = /** @type {HTMLElement} */ (document.getElementById('tree'));
  if (!input) throw new Error('no filter box');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // A task queued in a frame callback runs after the tasks the page queued in its own callbacks
  // of that frame, the list's drawing among them.
  const afterFrameTasks = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const type = (/** @type {string} */ text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  /** @type {number[]} */
  const frames = [];
  /** @type {number[]} */
  const lists = [];
  for (let i = 1; i <= query.length; i++) {
    const text = query.slice(0, i);
    const start = performance.now();
    type(text);
    const listDrawn = afterFrameTasks();
    await frame();
    document.body.getBoundingClientRect();
    frames.push(performance.now() - start);
    await listDrawn;
    /** @type {HTMLElement} */ (tree.lastElementChild).getBoundingClientRect();
    lists.push(performance.now() - start);
    const first = /** @type {HTMLElement | null} */ (tree.querySelector('.tree-row'));
    if (!first || !first.title.toLowerCase().includes(text.toLowerCase()))
      throw new Error(`the list did not follow "${text}": its first row is ${first?.title}`);
    // A typist's keys land anywhere in a frame: the next one comes at another point of it,
    // spread evenly over the keystrokes.
    await frame();
    await new Promise((r) => setTimeout(r, (i * 7) % 17));
  }
  const rows = tree.querySelectorAll('.tree-row').length;
  type('');
  await afterFrameTasks();
  return { frame: frames, list: lists, rows };
}
