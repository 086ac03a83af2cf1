// @vitest-environment happy-dom
// The code view by keys alone: the cursor and the selection in the store move over lines that
// have no row, the composer opens on them and gives the focus back, and find and go to line
// reach lines far from the drawn rows.
import { describe, expect, it, vi } from 'vitest';
import { effect } from '../core/signals';
import { fakeBridge, testStore } from '../app/store.fake-bridge';
import { memory, repoBridge } from '../app/changes.testkit';
import { drawnLines, findAgain, focusGoToLine, openFind, renderCodeView } from './code-view';
import { mountShell } from './shell';

const numbered = (count: number) =>
  Array.from({ length: count }, (_, i) => `line_${i + 1} = ${i + 1}`).join('\n');

async function codeOn(text: string) {
  const store = testStore(fakeBridge({ files: { 'src/a.py': text } }));
  await store.openFolder();
  await store.openFile('src/a.py');
  document.body.innerHTML = '<div id="center"></div>';
  const center = document.getElementById('center')!;
  effect(() => renderCodeView(center, store));
  const code = center.querySelector<HTMLElement>('.code')!;
  const press = (key: string, init: KeyboardEventInit = {}, target: Element = code) => {
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };
  const lines = (selector: string) =>
    [...center.querySelectorAll<HTMLElement>(selector)].map((row) => Number(row.dataset.line));
  code.focus();
  return { store, center, code, press, lines };
}

describe('the line cursor', () => {
  it('is one labelled tab stop that moves over lines not drawn and scrolls them into view', async () => {
    const { store, center, code, press, lines } = await codeOn(numbered(6000));
    expect(code.tabIndex).toBe(0);
    expect([code.getAttribute('role'), code.getAttribute('aria-label')]).toEqual([
      'region',
      'Code of src/a.py',
    ]);
    expect(document.activeElement).toBe(code);

    expect(press('ArrowDown')).toBe(true);
    expect(store.codeCursor.value).toEqual({ line: 1, anchor: 1 });
    expect(press('End')).toBe(true);
    expect(store.codeCursor.value).toEqual({ line: 6000, anchor: 6000 });
    expect(lines('.cl.cursor')).toEqual([6000]);
    expect(drawnLines(center).first).toBeGreaterThan(5900);
    expect(center.querySelector('.code-cursor-note')!.textContent).toBe(
      'Line 6000: line_6000 = 6000',
    );

    press('ArrowUp', { shiftKey: true });
    press('ArrowUp', { shiftKey: true });
    expect(lines('.cl.sel')).toEqual([5998, 5999, 6000]);
    expect(lines('.cl.cursor')).toEqual([5998]);
    expect(center.querySelector('.sel-info')!.textContent).toBe('lines 5998–6000 selected');
    // Selecting by keys opens no composer: Enter does.
    expect(store.selection.value).toBeNull();

    press('Home');
    expect(lines('.cl.cursor')).toEqual([1]);
    expect(lines('.cl.sel')).toEqual([]);
    expect(center.querySelector('.cl[data-line="6000"]')).toBeNull();
    press('PageDown', { shiftKey: true });
    expect(store.codeCursor.value!.anchor).toBe(1);
    expect(store.codeCursor.value!.line).toBeGreaterThan(1);
    // Keys the code view does not use are left to the page and the browser.
    expect(press('ArrowLeft')).toBe(false);
    expect(press('f', { ctrlKey: true })).toBe(false);
  });

  it('opens the composer with Enter or C, adds with Ctrl+Enter and gives the focus back at the same line', async () => {
    const { store, center, code, press, lines } = await codeOn(numbered(6000));
    press('End');
    press('ArrowUp', { shiftKey: true });
    press('Enter');
    expect(store.selection.value).toEqual({ start: 5999, end: 6000 });
    const composer = center.querySelector('.inline-composer')!;
    expect(composer.previousElementSibling!.getAttribute('data-line')).toBe('6000');
    const body = composer.querySelector<HTMLTextAreaElement>('.ic-body')!;
    expect(document.activeElement).toBe(body);

    // Keys typed in the composer are its own: C is a letter there.
    expect(press('c', {}, body)).toBe(false);
    body.value = 'Off by one';
    (composer.querySelector('.ic-ground') as HTMLInputElement).checked = false;
    press('Enter', { ctrlKey: true }, body);
    expect(store.review.comments.value.map((c) => [c.body, c.range])).toEqual([
      ['Off by one', { start: 5999, end: 6000 }],
    ]);
    expect(center.querySelector('.inline-composer')).toBeNull();
    expect(document.activeElement).toBe(code);
    expect(lines('.cl.cursor')).toEqual([5999]);

    // C opens it on the cursor line; Escape in the code closes it and keeps what was typed.
    press('ArrowUp');
    press('C');
    expect(store.selection.value).toEqual({ start: 5998, end: 5998 });
    const again = center.querySelector('.inline-composer')!;
    again.querySelector<HTMLTextAreaElement>('.ic-body')!.value = 'half';
    again.querySelector<HTMLTextAreaElement>('.ic-body')!.dispatchEvent(new Event('input'));
    code.focus();
    expect(press('Escape')).toBe(true);
    expect(store.selection.value).toBeNull();
    expect(center.querySelector('.inline-composer')).toBeNull();
    expect(store.draft.value.body).toBe('half');
    expect(document.activeElement).toBe(code);
    // Nothing left to clear: Escape is not the code view's.
    expect(press('Escape')).toBe(false);

    // Escape in the composer itself empties it, and the focus comes back to the code too.
    press('Enter');
    const third = center.querySelector('.inline-composer')!;
    press('Escape', {}, third.querySelector('.ic-body')!);
    expect(store.draft.value.body).toBe('');
    expect(document.activeElement).toBe(code);
  });

  it('takes the line of a selection made elsewhere', async () => {
    const { store, press, lines } = await codeOn(numbered(100));
    store.selection.value = { start: 40, end: 42 };
    expect(store.codeCursor.value).toEqual({ line: 42, anchor: 40 });
    press('Escape');
    press('ArrowDown');
    expect(lines('.cl.cursor')).toEqual([43]);
  });
  it('does not scroll back to the cursor when the file is read again', async () => {
    const { store, center, code, press } = await codeOn(numbered(6000));
    press('ArrowDown');
    code.scrollTop = 4000 * 20;
    code.dispatchEvent(new Event('scroll'));
    store.currentLines.value = numbered(6001).split('\n');
    expect(drawnLines(center).first).toBeGreaterThan(3900);
    expect(store.codeCursor.value).toEqual({ line: 1, anchor: 1 });
    // The next key goes on from the cursor, and brings it back into view.
    press('ArrowDown');
    expect(center.querySelector('.cl[data-line="2"]')!.classList.contains('cursor')).toBe(true);
  });
});

describe('go to line', () => {
  it('refuses lines outside the file, and moves the cursor to one inside it', async () => {
    const { store, center, code, press } = await codeOn(numbered(6000));
    expect(focusGoToLine(center)).toBe(true);
    const input = center.querySelector<HTMLInputElement>('.goto-line')!;
    expect(document.activeElement).toBe(input);
    for (const bad of ['0', '6001', '2.5', 'abc', '']) {
      input.value = bad;
      press('Enter', {}, input);
      expect(input.getAttribute('aria-invalid'), bad).toBe('true');
      expect(document.activeElement).toBe(input);
    }
    expect(store.statusMsg.value).toBe('No line : go to a line from 1 to 6000.');
    expect(store.statusError.value).toBe(store.statusMsg.value);

    input.value = ' 5000 ';
    press('Enter', {}, input);
    expect(input.hasAttribute('aria-invalid')).toBe(false);
    expect(store.codeCursor.value).toEqual({ line: 5000, anchor: 5000 });
    expect(center.querySelector('.cl[data-line="5000"]')!.className).toBe('cl target cursor');
    expect(document.activeElement).toBe(code);

    focusGoToLine(center);
    press('Escape', {}, input);
    expect(document.activeElement).toBe(code);
    expect(store.codeCursor.value!.line).toBe(5000);
  });
});

describe('the find bar', () => {
  const withNeedles = (count: number, at: readonly number[]) =>
    numbered(count)
      .split('\n')
      .map((line, i) => (at.includes(i + 1) ? `${line}  # needle, Needle` : line))
      .join('\n');

  it('counts, steps round the ends, and marks matches in rows as they are drawn', async () => {
    const { store, center, code, press } = await codeOn(withNeedles(6000, [10, 3000, 5990]));
    expect(openFind(center)).toBe(true);
    const input = center.querySelector<HTMLInputElement>('.find-input')!;
    expect(document.activeElement).toBe(input);
    const count = center.querySelector('.find-count')!;
    input.value = 'needle';
    input.dispatchEvent(new Event('input'));
    expect(count.textContent).toBe('1 of 6');
    const marks = () =>
      [...center.querySelectorAll('mark.find-hit')].map(
        (m) =>
          `${m.closest<HTMLElement>('.cl')!.dataset.line}${m.classList.contains('current') ? '*' : ''}`,
      );
    expect(marks()).toEqual(['10*', '10']);

    // Shift+Enter from the first goes round to the last, on a line drawn only now.
    expect(press('Enter', { shiftKey: true }, input)).toBe(true);
    expect(count.textContent).toBe('6 of 6');
    expect(marks()).toEqual(['5990', '5990*']);
    expect(store.codeCursor.value).toEqual({ line: 5990, anchor: 5990 });
    expect(center.querySelector('.cl[data-line="10"]')).toBeNull();
    press('Enter', {}, input);
    expect(count.textContent).toBe('1 of 6');
    expect(marks()).toEqual(['10*', '10']);
    // F3 (the page command) steps on.
    findAgain(center, false);
    findAgain(center, false);
    expect(count.textContent).toBe('3 of 6');

    // Scrolling draws rows with their marks.
    code.scrollTop = 2990 * 20;
    code.dispatchEvent(new Event('scroll'));
    expect(marks()).toEqual(['3000*', '3000']);
    center.querySelector<HTMLButtonElement>('.find-case')!.click();
    expect(count.textContent).toBe('2 of 3');

    expect(press('Escape', {}, input)).toBe(true);
    expect(center.querySelector('.find-bar')).toBeNull();
    expect(marks()).toEqual([]);
    expect(document.activeElement).toBe(code);

    // From the code, with nothing selected, Escape closes the bar too.
    openFind(center);
    // Match case is still on: only the lower-case one.
    expect(marks()).toEqual(['3000*']);
    code.focus();
    expect(press('Escape')).toBe(true);
    expect(center.querySelector('.find-bar')).toBeNull();
    expect(document.activeElement).toBe(code);
  });

  it('searches every shown line of a plain file, and keeps its query for the next file', async () => {
    const { store, center } = await codeOn(withNeedles(5000, [4999]));
    openFind(center);
    const input = center.querySelector<HTMLInputElement>('.find-input')!;
    input.value = 'NEEDLE';
    input.dispatchEvent(new Event('input'));
    expect(center.querySelector('.find-count')!.textContent).toBe('1 of 2');
    expect(center.querySelector('.cl[data-line="4999"] mark.current')!.textContent).toBe('needle');

    // Another file: the bar stays with its query and counts there, without moving the code.
    // The store publishes a file's path before its lines.
    store.currentPath.value = 'src/b.py';
    store.currentLines.value = ['needle one', 'two needle needle'];
    expect(center.querySelector('.find-bar .find-input')).toBe(input);
    expect(center.querySelector('.find-count')!.textContent).toBe('1 of 3');
    expect(center.querySelectorAll('mark.find-hit')).toHaveLength(3);
  });

  it('answers false while no file is drawn', async () => {
    const { store, center } = await codeOn('a');
    store.currentPath.value = null;
    expect([openFind(center), findAgain(center, false), focusGoToLine(center)]).toEqual([
      false,
      false,
      false,
    ]);
  });
});

describe('find and go to line as page commands', () => {
  it('run from their keys through the shell, and find keeps to the current lines in the diff', async () => {
    const store = testStore(repoBridge(), {}, { baseMemory: memory() });
    document.body.innerHTML = '<div id="app"></div>';
    const app = document.getElementById('app')!;
    const unmount = mountShell(app, store);
    await store.openFolder();
    await vi.waitFor(() => expect(store.changes.phase.value).not.toBe('loading'));
    await store.openFile('app.py');
    const key = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      (document.activeElement ?? document.body).dispatchEvent(event);
      return event.defaultPrevented;
    };

    // The browser's own find is never reached.
    expect(key({ key: 'f', code: 'KeyF', ctrlKey: true })).toBe(true);
    const input = app.querySelector<HTMLInputElement>('.find-input')!;
    expect(document.activeElement).toBe(input);
    input.value = 'app';
    input.dispatchEvent(new Event('input'));
    const count = app.querySelector('.find-count')!;
    expect(count.textContent).toBe('1 of 2');

    key({ key: 'D', code: 'KeyD', altKey: true, shiftKey: true });
    expect(app.querySelector('.diff-removed')!.textContent).toContain('app = Old()');
    expect(app.querySelector('.diff-removed mark')).toBeNull();
    expect(count.textContent).toBe('1 of 2');
    key({ key: 'F3', code: 'F3' });
    expect(count.textContent).toBe('2 of 2');

    expect(key({ key: 'g', code: 'KeyG', ctrlKey: true })).toBe(true);
    expect(document.activeElement).toBe(app.querySelector('.goto-line'));
    unmount();
  });
});
