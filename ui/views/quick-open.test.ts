// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, testStore, treeOf } from '../app/store.fake-bridge';
import { mountShell } from './shell';

const HOSTILE = '<img src=x onerror=alert(1)>.py';

async function mounted() {
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById('app')!;
  const files = { 'src/orm/user.py': 'class User: pass\n', 'user.py': 'u = 1\n' };
  const tree = treeOf('src/', 'src/orm/', 'src/orm/user.py', 'user.py', 'README.md', HOSTILE);
  const store = testStore(fakeBridge({ files, tree }));
  unmount = mountShell(app, store);
  await store.openFolder();
  return { app, store };
}

let unmount = () => {};
afterEach(() => unmount());

const key = (target: EventTarget, init: KeyboardEventInit) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

function typeQuery(app: HTMLElement, text: string): HTMLInputElement {
  const input = app.querySelector<HTMLInputElement>('.qo-input')!;
  input.value = text;
  input.dispatchEvent(new Event('input'));
  return input;
}

describe('quick open', () => {
  it('finds files by their characters in order, marks them, and opens the chosen one', async () => {
    const { app, store } = await mounted();
    const filter = app.querySelector<HTMLInputElement>('.filter')!;
    filter.focus();
    key(filter, { key: 'p', ctrlKey: true });
    const input = typeQuery(app, 'usr');
    expect(document.activeElement).toBe(input);
    const items = () => [...app.querySelectorAll<HTMLElement>('.qo-item')];
    expect(items().map((item) => item.title)).toEqual(['user.py', 'src/orm/user.py']);
    expect(items()[1]!.querySelector('.qo-name')!.innerHTML).toBe(
      '<mark>us</mark>e<mark>r</mark>.py',
    );
    expect(input.getAttribute('aria-activedescendant')).toBe(items()[0]!.id);
    key(input, { key: 'ArrowDown' });
    expect(items()[1]!.getAttribute('aria-selected')).toBe('true');
    key(input, { key: 'Enter' });
    await vi.waitFor(() => expect(store.currentPath.value).toBe('src/orm/user.py'));
    expect(app.querySelector('.quick-open')).toBeNull();
    // The tree shows where the file lies.
    expect([...store.expanded.value]).toEqual(['src', 'src/orm']);
  });

  it('shows names as text, says when nothing matches, and gives the focus back on Escape', async () => {
    const { app, store } = await mounted();
    const filter = app.querySelector<HTMLInputElement>('.filter')!;
    filter.focus();
    window.dispatchEvent(new CustomEvent('quarn-command', { detail: 'quick-open' }));
    const input = typeQuery(app, 'img');
    expect(app.querySelector('.qo-item')!.textContent).toBe(HOSTILE);
    expect(app.querySelector('.qo-list img')).toBeNull();
    typeQuery(app, 'zzz');
    expect(app.querySelector<HTMLElement>('.qo-empty')!.hidden).toBe(false);
    expect(app.querySelector('.qo-empty')!.textContent).toBe('No files match.');
    key(input, { key: 'Escape' });
    expect(store.overlay.value).toBeNull();
    expect(document.activeElement).toBe(filter);
  });
});

describe('shortcuts help and page menu', () => {
  it('lists every command with its keys, and closes back to where the focus was', async () => {
    const { app } = await mounted();
    const filter = app.querySelector<HTMLInputElement>('.filter')!;
    filter.focus();
    key(filter, { key: 'F1' });
    const help = app.querySelector<HTMLElement>('.shortcuts-help')!;
    expect(help.getAttribute('role')).toBe('dialog');
    const rows = [...help.querySelectorAll('.keys-section')[0]!.querySelectorAll('tr')].map(
      (tr) => tr.textContent,
    );
    expect(rows).toContain('Quick openCtrl+P');
    expect(rows).toContain('Keyboard shortcutsF1 or Ctrl+/');
    expect(rows).toContain('Export reviewCtrl+Shift+E');
    key(document.activeElement!, { key: 'Escape' });
    expect(app.querySelector('.shortcuts-help')).toBeNull();
    expect(document.activeElement).toBe(filter);
  });

  it('opens the menu by keys, runs the item chosen, and gives the focus back to its button', async () => {
    const { app, store } = await mounted();
    const button = app.querySelector<HTMLButtonElement>('.page-menu-button')!;
    button.focus();
    key(button, { key: 'ArrowDown' });
    expect(button.getAttribute('aria-expanded')).toBe('true');
    const items = [...app.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    expect(items.map((item) => item.textContent)).toContain('PlansCtrl+2');
    expect(document.activeElement).toBe(items[0]);
    key(items[0]!, { key: 'End' });
    expect(document.activeElement).toBe(items[items.length - 1]);
    key(document.activeElement!, { key: 'Escape' });
    expect(document.activeElement).toBe(button);
    key(button, { key: 'ArrowDown' });
    const plans = [...app.querySelectorAll<HTMLElement>('[role="menuitem"]')].find(
      (item) => item.textContent === 'PlansCtrl+2',
    )!;
    plans.click();
    expect(store.paneMode.value).toBe('plans');
    expect(app.querySelector<HTMLElement>('.page-menu-list')!.hidden).toBe(true);
  });
});
