// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountShell } from './shell';
import { drawnLines } from './code-view';
import { fakeBridge, testStore, treeOf } from '../app/store.fake-bridge';
import { DIFFS, memory, repoBridge, repoStatus } from '../app/changes.testkit';
import type { StoreBridge } from '../app/store';

async function mounted(bridge: StoreBridge = repoBridge()) {
  const store = testStore(bridge, {}, { baseMemory: memory() });
  document.body.innerHTML = '<div id="app"></div>';
  const app = document.getElementById('app')!;
  mountShell(app, store);
  await store.openFolder();
  await vi.waitFor(() => expect(store.changes.phase.value).not.toBe('loading'));
  return { app, store };
}

function row(app: HTMLElement, line: number): HTMLElement {
  return app.querySelector<HTMLElement>(`.cl[data-line="${line}"]`)!;
}

function pressDiffKey(): void {
  document.dispatchEvent(
    new KeyboardEvent('keydown', { key: 'D', code: 'KeyD', altKey: true, shiftKey: true }),
  );
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('the Changes mode', () => {
  it('lists changed files by folder with their letter and counts, and opens them', async () => {
    const files = {
      'app.py': 'import x\napp = App()\n',
      'src/orm/user.py': 'x\n',
    };
    const bridge = fakeBridge(
      { root: '/work/shop', files, tree: treeOf('src/', 'src/orm/', ...Object.keys(files)) },
      {
        gitStatus: async (_root, base) =>
          repoStatus(base, [
            { path: 'app.py', status: 'modified', added: 1, removed: 1 },
            { path: 'src/orm/user.py', status: 'untracked', added: 1, removed: 0 },
            {
              path: 'src/orm/old.py',
              status: 'renamed',
              oldPath: 'src/old.py',
              added: 0,
              removed: 0,
            },
            { path: 'logo.png', status: 'added', added: 0, removed: 0, binary: true },
          ]),
        gitDiff: async (_root, path) => DIFFS[path] ?? { hunks: [], binary: false },
      },
    );
    const { app, store } = await mounted(bridge);
    (app.querySelector('#tab-changes') as HTMLElement).click();

    const groups = [...app.querySelectorAll('.change-group')].map((group) => [
      group.querySelector('.change-folder')!.textContent,
      [...group.querySelectorAll('.change-row')].map((r) =>
        [...r.children].map((cell) => cell.textContent).join(' '),
      ),
    ]);
    expect(groups).toEqual([
      ['/', ['M app.py +1 \u22121', 'A logo.png binary']],
      ['src/orm', ['R old.py +0 \u22120', 'U user.py +1 \u22120']],
    ]);
    expect(app.querySelector('.changes-summary')!.textContent).toBe(
      '4 changed file(s) against HEAD',
    );
    expect(app.querySelector<HTMLElement>('.change-row[data-path="src/orm/old.py"]')!.title).toBe(
      'Renamed: src/orm/old.py (from src/old.py)',
    );

    (app.querySelector('.change-row[data-path="app.py"]') as HTMLElement).click();
    await vi.waitFor(() => expect(store.currentPath.value).toBe('app.py'));
    expect(app.querySelector('.change-row.active')!.getAttribute('data-path')).toBe('app.py');

    // By keys: one tab stop on the open file's row; the arrows cross folders; Enter opens.
    const stops = () =>
      [...app.querySelectorAll<HTMLElement>('[role="listbox"] [role="option"]')]
        .filter((row) => row.tabIndex === 0)
        .map((row) => row.dataset.path);
    expect(stops()).toEqual(['app.py']);
    const press = (key: string) =>
      (document.activeElement as HTMLElement).dispatchEvent(
        new KeyboardEvent('keydown', { key, bubbles: true }),
      );
    app.querySelector<HTMLElement>('.change-row[data-path="app.py"]')!.focus();
    press('ArrowDown');
    press('ArrowDown');
    expect((document.activeElement as HTMLElement).dataset.path).toBe('src/orm/old.py');
    expect(stops()).toEqual(['src/orm/old.py']);
    press('End');
    press('Enter');
    await vi.waitFor(() => expect(store.currentPath.value).toBe('src/orm/user.py'));
  });

  it('measures against a base typed into the box, and shows a failure as text', async () => {
    const { app, store } = await mounted(
      repoBridge({
        gitStatus: async (_root, base) => {
          if (base === 'nope') throw 'base nope is not a branch, tag or commit';
          return repoStatus(base);
        },
      }),
    );
    (app.querySelector('#tab-changes') as HTMLElement).click();
    const box = app.querySelector<HTMLInputElement>('.changes-base')!;
    expect(box.value).toBe('HEAD');
    expect(
      [...app.querySelectorAll('#changes-refs option')].map((o) => o.getAttribute('value')),
    ).toEqual(['HEAD', 'feature/login', 'main', 'v1.0']);
    box.value = 'nope';
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await vi.waitFor(() => expect(store.changes.phase.value).toBe('failed'));
    expect(app.querySelector('.changes-error')!.textContent).toBe(
      'base nope is not a branch, tag or commit',
    );
  });

  it('says so for a project outside a repository', async () => {
    const { app } = await mounted(fakeBridge({ files: { 'a.py': '' } }));
    (app.querySelector('#tab-changes') as HTMLElement).click();
    expect(app.querySelector('.changes-note')!.textContent).toBe(
      'This project is not in a git repository.',
    );
  });

  it('marks changed files in the Files tree with their letter', async () => {
    const { app } = await mounted();
    const file = app.querySelector<HTMLElement>('.tree-row.changed')!;
    expect(file.textContent).toContain('app.py');
    expect(file.dataset.change).toBe('M');
    expect(app.querySelectorAll('.tree-row.changed')).toHaveLength(1);
  });
});

describe('a changed file in the code view', () => {
  it('draws gutter bars and deletion markers from the model, and the diff between the rows', async () => {
    const lines = ['import x', 'app = App()', 'run()', 'end'];
    const bridge = repoBridge({
      readFile: async () => lines.join('\n'),
      gitDiff: async () => ({
        binary: false,
        hunks: [
          {
            oldStart: 1,
            oldLines: 4,
            newStart: 1,
            newLines: 4,
            lines: [
              { kind: 'del', oldLine: 1, text: 'import os' },
              { kind: 'context', oldLine: 2, newLine: 1, text: 'import x' },
              { kind: 'del', oldLine: 3, text: 'app = Old()' },
              { kind: 'add', newLine: 2, text: 'app = App()' },
              { kind: 'context', oldLine: 4, newLine: 3, text: 'run()' },
              { kind: 'del', oldLine: 5, text: 'stop()' },
              { kind: 'add', newLine: 4, text: 'end' },
            ],
          },
        ],
      }),
    });
    const { app, store } = await mounted(bridge);
    await store.openFile('app.py');
    expect(row(app, 1).className).toBe('cl chg-del-above');
    expect(row(app, 2).className).toBe('cl chg-mod');
    expect(drawnLines(app.querySelector('#center')!)).toEqual({ first: 1, last: 4 });

    pressDiffKey();
    const code = app.querySelector('.code')!;
    expect(code.classList.contains('diff')).toBe(true);
    expect(app.querySelector('.diff-toggle')!.getAttribute('aria-pressed')).toBe('true');
    // Removed lines in order between the rows: above line 1, after line 1, after line 3.
    const sequence = [...code.querySelectorAll('.cl .src, .dl .src')].map((c) => c.textContent);
    expect(sequence).toEqual([
      'import os',
      'import x',
      'app = Old()',
      'app = App()',
      'run()',
      'stop()',
      'end',
    ]);

    (code.querySelectorAll('.dl')[1] as HTMLElement).click();
    expect(store.selection.value).toBeNull();
    row(app, 2).click();
    expect(store.selection.value).toEqual({ start: 2, end: 2 });
    expect(store.addCommentForSelection({ severity: 'note', body: 'ok', tags: [] })?.snippet).toBe(
      'app = App()',
    );

    (app.querySelector('.diff-toggle') as HTMLElement).click();
    expect(app.querySelectorAll('.dl')).toHaveLength(0);
  });

  it('opens a deleted file read-only: marked deleted, no diff toggle, clicks select nothing', async () => {
    const { app, store } = await mounted();
    await store.openFile('old.py');
    expect(app.querySelector('.change-tag.deleted')!.textContent).toBe('deleted');
    expect(app.querySelector('.diff-toggle')).toBeNull();
    expect(app.querySelector('.code-banner')!.textContent).toBe(
      'Deleted from the working tree: shown as it was in HEAD. Read-only; comments cannot be added.',
    );
    row(app, 1).click();
    expect(store.selection.value).toBeNull();
    expect(app.querySelector('.composer, .ic-body')).toBeNull();
  });
});
