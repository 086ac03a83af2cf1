// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { fakeBridge, testStore } from '../app/store.fake-bridge';
import { mountShell } from './shell';
import { previewPieces } from './search-view';

const HOSTILE = '<img src=x onerror="window.__owned=1"><b>needle</b>';

async function mount() {
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById('app')!;
  const files = { 'web/page.html': `${HOSTILE}\nplain needle\n`, 'a.py': 'needle = 1\n' };
  const store = testStore(fakeBridge({ files }));
  await store.openFolder();
  mountShell(app, store);
  return { app, store };
}

describe('search mode', () => {
  it('opens with Ctrl+Shift+F, focused on the query box, beside Files and Plans', async () => {
    const { app, store } = await mount();
    expect([...app.querySelectorAll('.mode-tab')].map((t) => t.textContent)).toEqual([
      'Files',
      'Plans',
      'Search',
      'Changes',
    ]);
    document.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'F', ctrlKey: true, shiftKey: true, bubbles: true }),
    );
    expect(store.paneMode.value).toBe('search');
    expect(app.querySelector('#tab-search')!.classList.contains('active')).toBe(true);
    expect(document.activeElement).toBe(app.querySelector('.search-input'));
    expect(app.querySelector<HTMLElement>('.filter')!.closest('[hidden]')).not.toBeNull();
  });

  it('shows file text with its matches marked, as text and never as markup', async () => {
    const { app, store } = await mount();
    store.paneMode.value = 'search';
    store.search.query.value = 'needle';
    await store.search.run();

    const files = [...app.querySelectorAll('.search-file')].map((row) => [
      row.querySelector('.search-file-name')!.textContent,
      row.querySelector('.search-count')!.textContent,
    ]);
    expect(files).toEqual([
      ['page.html', '2'],
      ['a.py', '1'],
    ]);
    const first = app.querySelector('.search-hit .search-text')!;
    expect(first.textContent).toBe(HOSTILE);
    expect(first.querySelector('img, b')).toBeNull();
    expect([...first.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['needle']);
    expect(app.querySelector('.search-summary')!.textContent).toBe('3 results in 2 files');
  });

  it('moves with the arrow keys and opens with Enter or a click', async () => {
    const { app, store } = await mount();
    store.paneMode.value = 'search';
    store.search.query.value = 'needle';
    await store.search.run();
    const input = app.querySelector<HTMLInputElement>('.search-input')!;
    const key = (name: string) =>
      input.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
    key('ArrowDown');
    key('ArrowDown');
    expect(app.querySelector('.search-hit.active .search-line')!.textContent).toBe('2');
    // The box names the result the arrows are on, an option of the results' list box.
    const named = document.getElementById(input.getAttribute('aria-activedescendant')!)!;
    expect(named).toBe(app.querySelector('.search-hit.active'));
    expect(named.getAttribute('role')).toBe('option');
    expect(named.closest('[role="listbox"]')!.id).toBe(input.getAttribute('aria-controls'));

    // The list takes the focus too, keeps it as the arrows redraw it, and names the same result.
    const list = () => app.querySelector<HTMLElement>('.search-results')!;
    list().focus();
    list().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    expect(document.activeElement).toBe(list());
    expect(list().getAttribute('aria-activedescendant')).toBe(
      app.querySelector('.search-hit.active')!.id,
    );
    expect(app.querySelector('.search-hit.active .search-line')!.textContent).toBe('1');
    list().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    input.focus();
    key('Enter');
    await vi.waitFor(() => expect(store.currentPath.value).toBe('web/page.html'));
    expect(store.selection.value).toEqual({ start: 2, end: 2 });

    app.querySelectorAll<HTMLElement>('.search-hit')[2]!.click();
    await vi.waitFor(() => expect(store.currentPath.value).toBe('a.py'));
    expect(store.selection.value).toEqual({ start: 1, end: 1 });
  });

  it('narrows the search with the include and exclude fields; Enter there searches at once', async () => {
    const { app, store } = await mount();
    store.paneMode.value = 'search';
    store.search.query.value = 'needle';
    const include = app.querySelector<HTMLInputElement>('.search-include')!;
    const exclude = app.querySelector<HTMLInputElement>('.search-exclude')!;
    expect([include.getAttribute('aria-label'), exclude.getAttribute('aria-label')]).toEqual([
      'Files to include',
      'Files to exclude',
    ]);
    const enter = (field: HTMLInputElement) =>
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    const paths = () =>
      [...app.querySelectorAll('.search-file')].map((row) => row.getAttribute('title'));

    include.value = '*.html,*.py';
    include.dispatchEvent(new Event('input', { bubbles: true }));
    exclude.value = 'web';
    exclude.dispatchEvent(new Event('input', { bubbles: true }));
    enter(exclude);
    await vi.waitFor(() => expect(store.search.state.value.phase).toBe('done'));
    expect(paths()).toEqual(['a.py']);

    exclude.value = '';
    exclude.dispatchEvent(new Event('input', { bubbles: true }));
    enter(include);
    await vi.waitFor(() => expect(paths()).toEqual(['web/page.html', 'a.py']));
  });
});

describe('previewPieces', () => {
  it.each<[string, [number, number][], string]>([
    ['    return needle', [[11, 17]], 'return [needle]'],
    [
      'a b a',
      [
        [0, 1],
        [4, 5],
      ],
      '[a] b [a]',
    ],
    [`${'x'.repeat(100)}needle`, [[100, 106]], `…${'x'.repeat(24)}[needle]`],
    ['no ranges left', [], 'no ranges left'],
  ])('%s', (text, ranges, shown) => {
    const joined = previewPieces({ text, ranges })
      .map((p) => (p.marked ? `[${p.text}]` : p.text))
      .join('');
    expect(joined).toBe(shown);
  });
});
