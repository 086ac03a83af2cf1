// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceStore } from '../app/store';
import { AppSettings, MEMORY_ONLY } from '../app/settings';
import { fakeBridge, treeOf, testStore } from '../app/store.fake-bridge';
import { mountShell } from './shell';

let unmount = () => {};

function mount(): { app: HTMLElement; store: WorkspaceStore } {
  unmount();
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById('app')!;
  const bridge = fakeBridge({ files: { 'app.py': 'print(1)\n' }, tree: treeOf('src/', 'app.py') });
  const store = testStore(bridge);
  unmount = mountShell(app, store);
  return { app, store };
}

const text = (app: HTMLElement, selector: string) => app.querySelector(selector)!.textContent;

describe('mountShell', () => {
  let app: HTMLElement;
  let store: WorkspaceStore;
  beforeEach(() => ({ app, store } = mount()));

  it('shows the busy step before the status message, and the message alone when idle', () => {
    expect(text(app, '#status')).toBe('Open a Quarn project folder to begin.');
    store.statusMsg.value = 'Detected quarn-php (75% confident).';
    store.busy.value = 'Running audit…';
    expect(text(app, '#status')).toBe('⏳ Running audit…  ·  Detected quarn-php (75% confident).');
    store.busy.value = '';
    expect(text(app, '#status')).toBe('Detected quarn-php (75% confident).');
  });

  it.each([
    [{ stack: 'php', stackLabel: 'quarn-php', confidence: 0.745 }, 'badge ok', 'quarn-php · 75%'],
    [{ stack: null, stackLabel: 'unknown', confidence: 0.2 }, 'badge warn', 'unknown'],
  ])('draws the stack badge for %j', (fields, classes, label) => {
    expect(app.querySelector('#stack-badge')!.children).toHaveLength(0);
    store.review.project.value = {
      label: 'p',
      language: 'php',
      evidence: ['a', 'b'],
      layoutRoots: [],
      ...fields,
    } as never;
    const badge = app.querySelector('#stack-badge > span') as HTMLElement;
    expect([badge.className, badge.textContent, badge.title]).toEqual([classes, label, 'a, b']);
    expect(app.querySelector('#stack-badge')!.children).toHaveLength(1);
  });

  it('makes the mode tabs one tab stop that the arrow keys, Home and End move along', () => {
    const tablist = app.querySelector<HTMLElement>('[role="tablist"]')!;
    const state = () =>
      [...tablist.querySelectorAll<HTMLElement>('[role="tab"]')].map(
        (tab) => `${tab.id}:${tab.getAttribute('aria-selected')}:${tab.tabIndex}`,
      );
    const press = (key: string) => {
      (document.activeElement as HTMLElement).dispatchEvent(
        new KeyboardEvent('keydown', { key, bubbles: true }),
      );
      return [store.paneMode.value, document.activeElement!.id];
    };
    expect(state()).toEqual([
      'tab-files:true:0',
      'tab-plans:false:-1',
      'tab-search:false:-1',
      'tab-changes:false:-1',
    ]);
    app.querySelector<HTMLElement>('#tab-files')!.focus();
    expect(press('ArrowRight')).toEqual(['plans', 'tab-plans']);
    expect(app.querySelector('#tree')!.getAttribute('aria-labelledby')).toBe('tab-plans');
    expect(press('End')).toEqual(['changes', 'tab-changes']);
    expect(press('ArrowRight')).toEqual(['files', 'tab-files']);
    expect(press('ArrowLeft')).toEqual(['changes', 'tab-changes']);
    expect(press('Home')).toEqual(['files', 'tab-files']);
    expect(state()[0]).toBe('tab-files:true:0');
  });

  it('writes the store from the controls and keeps typed values across mode changes', () => {
    const mcp = app.querySelector('#mcp-url') as HTMLInputElement;
    mcp.value = 'http://127.0.0.1:8000';
    mcp.dispatchEvent(new Event('input'));
    expect(store.mcpUrl.value).toBe('http://127.0.0.1:8000');

    const live = app.querySelector('#live-toggle') as HTMLInputElement;
    live.click();
    expect(store.liveHandoff.value).toBe(true);

    const filter = app.querySelector('.filter') as HTMLInputElement;
    filter.value = ' App ';
    filter.dispatchEvent(new Event('input'));
    expect(store.treeFilter.value).toBe(' App ');

    (app.querySelector('#tab-plans') as HTMLElement).click();
    expect(store.paneMode.value).toBe('plans');
    expect(app.querySelector('#tab-plans')!.className).toBe('mode-tab active');
    expect(app.querySelector('#tab-files')!.className).toBe('mode-tab');
    expect(app.querySelector('#center .placeholder h2')!.textContent).toBe('Plans');
    (app.querySelector('#tab-files') as HTMLElement).click();
    expect(app.querySelector('#tab-files')!.className).toBe('mode-tab active');
    expect(app.querySelector('#center .placeholder h2')!.textContent).toBe("Review, don't edit.");
    expect([mcp.value, filter.value, live.checked]).toEqual([
      'http://127.0.0.1:8000',
      ' App ',
      true,
    ]);
  });

  it('keeps the heads of the tree pane bound to the store across mode switches', () => {
    const tab = (id: string) => (app.querySelector(`#tab-${id}`) as HTMLElement).click();
    const caseToggle = () => app.querySelector('.toggle-caseSensitive') as HTMLElement;
    tab('search');
    caseToggle().click();
    expect(caseToggle().getAttribute('aria-pressed')).toBe('true');
    tab('files');
    tab('search');
    caseToggle().click();
    expect(store.search.toggles.value.caseSensitive).toBe(false);
    expect(caseToggle().getAttribute('aria-pressed')).toBe('false');

    tab('changes');
    tab('files');
    store.changes.base.value = 'main';
    tab('changes');
    expect((app.querySelector('.changes-base') as HTMLInputElement).value).toBe('main');
  });

  it('calls the store actions from the top bar buttons', async () => {
    const buttons = [...app.querySelectorAll('.controls button')] as HTMLElement[];
    buttons.find((b) => b.textContent === 'Demo')!.click();
    expect(store.rootRef.value?.label).toBe('demo-quarn-python');
    buttons.find((b) => b.textContent === 'Open folder…')!.click();
    await vi.waitFor(() => expect(store.rootRef.value?.root).toBe('/work/shop'));
    buttons.find((b) => b.textContent === 'Audit')!.click();
    expect(store.statusMsg.value).toBe("Connect to the project's /__dev/mcp first.");
    buttons.find((b) => b.textContent === 'Export review')!.click();
    expect(store.statusMsg.value).toBe('No comments yet — add at least one before exporting.');
  });

  it('runs page commands by key, and leads the filter box into the list it filters', async () => {
    await store.openFolder();
    const key = (target: EventTarget, init: KeyboardEventInit) =>
      target.dispatchEvent(
        new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }),
      );
    key(document.body, { key: '2', code: 'Digit2', ctrlKey: true });
    expect(store.paneMode.value).toBe('plans');
    key(document.body, { key: '1', code: 'Digit1', ctrlKey: true });
    expect(store.paneMode.value).toBe('files');
    expect(document.activeElement!.getAttribute('role')).toBe('tree');

    const filter = app.querySelector('.filter') as HTMLInputElement;
    filter.value = 'app';
    filter.dispatchEvent(new Event('input'));
    key(filter, { key: 'ArrowDown' });
    const tree = document.activeElement!;
    expect(tree.getAttribute('role')).toBe('tree');
    const active = document.getElementById(tree.getAttribute('aria-activedescendant')!)!;
    expect(active.title).toBe('app.py');
    filter.focus();
    key(filter, { key: 'Enter' });
    await vi.waitFor(() => expect(store.currentPath.value).toBe('app.py'));
  });
});

describe('the look remembered at start', () => {
  it.each([
    ['light', 'light'],
    ['system', null],
    ['solarized', 'dark'],
  ])(
    'marks the theme %j as %j, with the remembered pane widths, before the settings are read',
    (theme, mark) => {
      unmount();
      // The entry page's own mark.
      document.documentElement.setAttribute('data-theme', 'dark');
      document.body.innerHTML = '<div id="app"></div>';
      const app = document.getElementById('app')!;
      const settings = new AppSettings({
        ...MEMORY_ONLY,
        settingsAtStart: () => ({ theme, paneWidths: { tree: 300, side: 9000 } }),
        readSettings: () => new Promise(() => {}),
      });
      unmount = mountShell(app, testStore(fakeBridge(), {}, { settings }));
      expect(document.documentElement.getAttribute('data-theme')).toBe(mark);
      const body = app.querySelector<HTMLElement>('.body')!;
      expect(
        ['--tree-width', '--side-width'].map((name) => body.style.getPropertyValue(name)),
      ).toEqual(['300px', '700px']);
    },
  );
});
