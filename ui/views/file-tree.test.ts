// @vitest-environment happy-dom
import { expect, it } from 'vitest';
import { effect } from '../core/signals';
import { WorkspaceStore } from '../app/store';
import { createReviewModel } from '../app/review';
import { fakeBridge, treeOf } from '../app/store.fake-bridge';
import { expandToPath, renderFileTree } from './file-tree';

const CONFIG = { mcpUrl: 'http://127.0.0.1:7145', ragUrl: 'http://127.0.0.1:9', folder: null };

async function project(...paths: string[]) {
  const store = new WorkspaceStore(fakeBridge({ tree: treeOf(...paths) }), {
    config: CONFIG,
    review: createReviewModel(),
  });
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
  const before = renders();
  expandToPath(store, 'src/routes');
  expect(renders()).toBe(before + 1);
  expect([...store.expanded.value]).toEqual(['src', 'src/routes']);
  expect(rows()).toEqual(['▾src', '▸orm', '▾routes', 'users.py']);
});
