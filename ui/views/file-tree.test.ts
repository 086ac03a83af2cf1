// @vitest-environment happy-dom
import { expect, it, vi } from 'vitest';
import { effect } from '../core/signals';
import { fakeBridge, testStore, treeOf } from '../app/store.fake-bridge';
import {
  expandToPath,
  filterCutText,
  renderFileTree,
  treeCapText,
  treeDepthCutText,
} from './file-tree';

async function project(...paths: string[]) {
  const files = { 'pkg_0/mod_0/src_1.py': 'x = 1', 'big/file_001.py': 'y = 2' };
  const store = testStore(fakeBridge({ tree: treeOf(...paths), files }));
  await store.openFolder();
  const container = document.createElement('div');
  let renders = 0;
  effect(() => {
    renders++;
    renderFileTree(container, store);
  });
  const rows = () =>
    [...container.querySelectorAll('.tree-row')].map(
      (r) => `${r.querySelector('.twist')!.textContent}${r.querySelector('.nm')!.textContent}`,
    );
  return { store, container, rows, renders: () => renders };
}

it('shows an empty folder closed, opening to nothing, and no chips without a detected stack', async () => {
  const { store, container, rows } = await project('empty/', 'lib/util.rb');
  expect(store.review.project.value?.stack).toBeNull();
  expect(container.querySelector('.layout-chips')).toBeNull();
  expect(rows()).toEqual(['▸empty', '▸lib']);
  (container.querySelector('.tree-row') as HTMLElement).click();
  expect(rows()).toEqual(['▾empty', '▸lib']);
});

it('expandToPath opens every prefix in one change and never closes an open folder', async () => {
  const { store, rows, renders } = await project('src/routes/users.py', 'src/orm/user.py');
  store.toggleDir('src');
  let changes = 0;
  effect(() => {
    store.expanded.value;
    changes++;
  });
  expandToPath(store, 'src/routes');
  expect(changes).toBe(2);
  // The folder tree is drawn again from its model; the view itself does not run again.
  expect(renders()).toBe(1);
  expect([...store.expanded.value]).toEqual(['src', 'src/routes']);
  expect(rows()).toEqual(['▾src', '▸orm', '▾routes', 'users.py']);
});

/** An 8000-entry project: 10 packages of 20 modules of 38 files, and one folder of 700 files. */
function bigTree(): string[] {
  const paths: string[] = ['big/'];
  for (let f = 0; f < 700; f++) paths.push(`big/file_${String(f).padStart(3, '0')}.py`);
  for (let p = 0; paths.length < 8000; p++) {
    paths.push(`pkg_${p}/`);
    for (let m = 0; m < 20 && paths.length < 8000; m++) {
      paths.push(`pkg_${p}/mod_${m}/`);
      for (let f = 0; f < 38 && paths.length < 8000; f++)
        paths.push(`pkg_${p}/mod_${m}/src_${f}.py`);
    }
  }
  return paths;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
/** The filtered list is drawn in a task after the frame that shows the typed character. */
const listDrawn = async () => {
  await nextFrame();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

it('draws a window of an 8000-entry tree, notes the cap and opens a 700-file folder', async () => {
  const paths = bigTree();
  expect(paths).toHaveLength(8000);
  const { store, container, rows } = await project(...paths);
  expect(container.querySelector('.tree-foot')!.textContent).toBe(treeCapText());
  expect(treeCapText()).toBe(
    'The project is larger than this: only the first 8000 entries are listed.',
  );
  store.toggleDir('big');
  const drawn = rows();
  expect(drawn.slice(0, 3)).toEqual(['▾big', 'file_000.py', 'file_001.py']);
  expect(drawn.length).toBeLessThan(100);
  // The list is as tall as all 700 files and the other folders.
  const list = container.querySelector<HTMLElement>('.tree-rows')!;
  expect(list.style.height).toBe(`${(1 + 700 + 10) * 22}px`);

  container.scrollTop = 699 * 22;
  container.dispatchEvent(new Event('scroll'));
  expect(rows()).toContain('file_699.py');
  expect(rows()).not.toContain('file_000.py');
});

it('filters after the keystroke, says where it cuts, and re-marks the open file in place', async () => {
  const paths = bigTree();
  const { store, container, rows, renders } = await project(...paths);
  store.treeFilter.value = 's';
  store.treeFilter.value = 'sr';
  store.treeFilter.value = 'SRC_';
  // Typing never waits for the list: it follows after the next frame, once for the three keys.
  expect(container.querySelector('.tree-head .tree-note')).toBeNull();
  await nextFrame();
  expect(container.querySelector('.tree-head .tree-note')).toBeNull();
  await listDrawn();
  const total = paths.filter((p) => p.includes('/src_')).length;
  expect(container.querySelector('.tree-head')!.textContent).toBe(filterCutText(total));
  expect(filterCutText(7000)).toBe('first 2000 of 7000 shown');
  const first = container.querySelector('.tree-row')!;
  expect(first.getAttribute('title')).toBe('pkg_0/mod_0/src_0.py');
  expect(first.querySelector('.dir')!.textContent).toBe('pkg_0/mod_0');
  expect(rows().length).toBeLessThan(100);

  const before = renders();
  await store.openFile('pkg_0/mod_0/src_1.py');
  expect(renders()).toBe(before);
  expect(container.querySelector('.tree-row.active')!.getAttribute('title')).toBe(
    'pkg_0/mod_0/src_1.py',
  );
  // A row element is filled again, never rebuilt, as the filter narrows.
  store.treeFilter.value = 'src_3';
  await listDrawn();
  expect(container.querySelector('.tree-row')).toBe(first);
  expect(container.querySelector('.tree-head .tree-note')).toBeNull();

  store.treeFilter.value = 'no such file';
  await listDrawn();
  expect(container.querySelector('.empty')!.textContent).toBe('No files match.');
  expect(rows()).toEqual([]);
});

it('dims names that are not UTF-8 and never opens them, notes unlisted folders and a deep cut', async () => {
  const bad = { utf8: false as const };
  const tree = [
    { path: 'd\uFFFD', name: 'd\uFFFD', dir: '', isFile: false, ...bad },
    { path: 'deep', name: 'deep', dir: '', isFile: false },
    {
      path: 'locked',
      name: 'locked',
      dir: '',
      isFile: false,
      note: 'cannot list locked: Permission denied (os error 13)',
    },
    { path: 'a\uFFFD', name: 'a\uFFFD', dir: '', isFile: true, ...bad },
    { path: 'a\uFFFD (2)', name: 'a\uFFFD (2)', dir: '', isFile: true, ...bad },
    { path: 'ok.txt', name: 'ok.txt', dir: '', isFile: true },
    {
      path: 'deep/x',
      name: 'x',
      dir: 'deep',
      isFile: false,
      note: 'cannot list deep/x: File name too long (os error 36)',
      cut: true as const,
    },
    { path: 'd\uFFFD/plan.md', name: 'plan.md', dir: 'd\uFFFD', isFile: true, ...bad },
  ];
  const bridge = fakeBridge({ tree, files: { 'ok.txt': 'fine' } });
  const store = testStore(bridge);
  await store.openFolder();
  const container = document.createElement('div');
  effect(() => renderFileTree(container, store));
  const row = (name: string) =>
    [...container.querySelectorAll<HTMLElement>('.tree-row')].find(
      (r) => r.querySelector('.nm')!.textContent === name,
    )!;

  // The two names that read alike stay two rows, dimmed, and say why they do not open.
  for (const name of ['a\uFFFD', 'a\uFFFD (2)']) {
    expect(row(name).className).toBe('tree-row file unreadable');
    expect(row(name).title).toBe("this file's name is not valid UTF-8 and cannot be opened here");
    row(name).click();
  }
  await Promise.resolve();
  expect(bridge.names()).not.toContain('readFile');
  expect(store.currentPath.value).toBeNull();
  row('ok.txt').click();
  await vi.waitFor(() => expect(store.currentPath.value).toBe('ok.txt'), { timeout: 10_000 });

  // A folder whose name is not UTF-8 opens to its (equally unopenable) files.
  expect(row('d\uFFFD').className).toBe('tree-row dir unreadable');
  row('d\uFFFD').click();
  expect(row('plan.md').className).toBe('tree-row file unreadable');
  expect(store.planFiles()).toEqual([]);

  // An unlisted folder is not silently empty: opened, it shows why.
  row('locked').click();
  const note = row('cannot list locked: Permission denied (os error 13)');
  expect(note.className).toBe('tree-row note');
  expect(note.querySelector('.ic')!.textContent).toBe('⚠');
  note.click();
  expect(store.expanded.value.has('locked')).toBe(true);

  expect(container.querySelector('.tree-foot')!.textContent).toBe(treeDepthCutText('deep/x'));
  expect(treeDepthCutText('deep/x')).toBe(
    'The tree is cut at deep/x: the folders below it are too deep to open.',
  );
});

it('moves the keyboard focus on the model, scrolling rows that were not drawn into view', async () => {
  const { store, container } = await project(...bigTree());
  const tree = container.querySelector<HTMLElement>('[role="tree"]')!;
  expect(tree.tabIndex).toBe(0);
  expect(tree.getAttribute('aria-label')).toBe('Project files');
  const key = (k: string) =>
    tree.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const active = () => document.getElementById(tree.getAttribute('aria-activedescendant') ?? '');
  document.body.appendChild(container);
  tree.focus();
  // Tab lands on the first row; → opens big, → goes into it, End goes to the last row.
  expect(active()!.getAttribute('title')).toBe('big');
  key('ArrowRight');
  expect(store.expanded.value.has('big')).toBe(true);
  expect(active()!.getAttribute('aria-expanded')).toBe('true');
  key('ArrowRight');
  expect(active()!.getAttribute('title')).toBe('big/file_000.py');
  expect(active()!.getAttribute('aria-level')).toBe('2');
  key('End');
  expect(container.scrollTop).toBeGreaterThan(600 * 22);
  expect(active()!.getAttribute('title')).toBe('pkg_9');
  expect(container.querySelectorAll('.tree-row.focused')).toHaveLength(1);
  // Scrolled far from the focused row, the pool holds no element for it: nothing is named.
  container.scrollTop = 0;
  container.dispatchEvent(new Event('scroll'));
  expect(tree.hasAttribute('aria-activedescendant')).toBe(false);
  // Typing a name jumps to it; ← goes up to the folder; Enter opens a file.
  key('f');
  expect(active()!.getAttribute('title')).toBe('big/file_000.py');
  key('ArrowDown');
  key('Enter');
  await vi.waitFor(() => expect(store.currentPath.value).toBe('big/file_001.py'));
  expect(active()!.getAttribute('aria-selected')).toBe('true');
  key('ArrowLeft');
  expect(active()!.getAttribute('title')).toBe('big');
  key('ArrowLeft');
  expect(store.expanded.value.has('big')).toBe(false);
  container.remove();
});

it('keeps the focused row and the scroll position when the same project’s tree is read again', async () => {
  const { store, container } = await project(...bigTree());
  const tree = () => container.querySelector<HTMLElement>('[role="tree"]')!;
  document.body.appendChild(container);
  tree().focus();
  const key = (k: string) =>
    tree().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  key('ArrowRight');
  key('End');
  const scrolled = container.scrollTop;
  expect(scrolled).toBeGreaterThan(0);
  const focused = () =>
    [...container.querySelectorAll('.tree-row.focused')].map((r) => r.getAttribute('title'));
  expect(focused()).toEqual(['pkg_9']);

  // A file created on disk: the tree is read again.
  store.tree.value = [...store.tree.value, ...treeOf('pkg_9/new.py')];
  expect(container.scrollTop).toBe(scrolled);
  expect(focused()).toEqual(['pkg_9']);
  expect(document.activeElement).toBe(tree());

  // Another project's tree starts at its top, with nothing focused.
  store.rootRef.value = { root: '/elsewhere', label: 'elsewhere' };
  store.tree.value = treeOf('a.py', 'b.py');
  expect([container.scrollTop, focused()]).toEqual([0, []]);
  container.remove();
});
