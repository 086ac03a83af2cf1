// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { effect } from '../core/signals';
import type { WorkspaceStore } from '../app/store';
import { answerQuestion, fakeBridge, treeOf, testStore } from '../app/store.fake-bridge';
import type { FakeBridge } from '../app/store.fake-bridge';
import { isSaveKey, renderPlanEditor } from './plan-editor';
import { renderPlanList } from './plan-list';

const TEMPLATE = '# new-plan\n\n## Goal\n\n## Steps\n\n1. \n';

interface Mounted {
  tree: HTMLElement;
  center: HTMLElement;
  store: WorkspaceStore;
  bridge: FakeBridge;
}

/** Both plans-mode views, each drawn inside its own effect as the shell does. */
async function mountPlans(
  files: Record<string, string>,
  extraTree: string[] = [],
): Promise<Mounted> {
  const bridge = fakeBridge({ files, tree: treeOf(...Object.keys(files), ...extraTree) });
  const store = testStore(bridge);
  await store.openFolder();
  const tree = document.createElement('div');
  const center = document.createElement('div');
  document.body.replaceChildren(tree, center);
  effect(() => renderPlanList(tree, store));
  effect(() => {
    if (store.paneMode.value === 'plans') renderPlanEditor(center, store);
    else center.replaceChildren('files');
  });
  return { tree, center, store, bridge };
}

const source = (center: HTMLElement) => center.querySelector<HTMLTextAreaElement>('.plan-src')!;
const marker = (center: HTMLElement) => center.querySelector<HTMLElement>('.dirty')!;
const markerShown = (center: HTMLElement) => marker(center).style.display !== 'none';
const preview = (center: HTMLElement) => center.querySelector('.plan-preview')!;

/** Waits until the action a click started has opened plan `path` holding `text`. */
const planOpened = (store: WorkspaceStore, path: string, text: string) =>
  vi.waitFor(() => expect([store.planPath.value, store.planText.value]).toEqual([path, text]));

function type(box: HTMLTextAreaElement, text: string): void {
  box.value = text;
  box.dispatchEvent(new Event('input'));
}

describe('renderPlanList', () => {
  it('shows the head and the empty text when the project has no plans', async () => {
    const { tree, store } = await mountPlans({ 'app.py': '' });
    expect(tree.querySelector('.plan-list-head')!.textContent).toBe('Plans (.md)+ New');
    expect(tree.querySelector('.empty')!.textContent).toBe(
      'No plan/*.md files found. Use “+ New” to draft one for the agent.',
    );

    (tree.querySelector('.plan-list-head button') as HTMLElement).click();
    await answerQuestion(store, 'plan/new-plan.md');
    await planOpened(store, 'plan/new-plan.md', TEMPLATE);
    expect(store.paneMode.value).toBe('plans');
  });

  it('lists plan files in path order, marks the open one and opens a clicked one', async () => {
    const files = {
      'plans/b.md': '# b',
      'docs/plan/a.md': '# a',
      'TODO.md': '# t',
      'README.md': '',
      'src/x.py': '',
    };
    const { tree, store } = await mountPlans(files);
    const rows = () =>
      [...tree.querySelectorAll<HTMLElement>('.tree-row')].map((r) => [
        r.className,
        r.title,
        [...r.children].map((c) => `${c.className}:${c.textContent}`).join(' '),
      ]);
    expect(rows()).toEqual([
      ['tree-row file', 'TODO.md', 'twist: ic:📝 nm:TODO.md dir:'],
      ['tree-row file', 'docs/plan/a.md', 'twist: ic:📝 nm:a.md dir:docs/plan'],
      ['tree-row file', 'plans/b.md', 'twist: ic:📝 nm:b.md dir:plans'],
    ]);
    (tree.querySelectorAll('.tree-row')[2] as HTMLElement).click();
    await vi.waitFor(() => expect(store.planPath.value).toBe('plans/b.md'));
    expect(rows().map(([cls]) => cls)).toEqual([
      'tree-row file',
      'tree-row file',
      'tree-row file active',
    ]);
  });
});

describe('renderPlanEditor', () => {
  let m: Mounted;
  beforeEach(async () => {
    m = await mountPlans({ 'plan/a.md': '# A\n\n- one', 'plan/b.md': 'B <i>x</i> & **y**' });
  });

  it('shows the placeholder until a plan is open', () => {
    m.store.paneMode.value = 'plans';
    expect(m.center.querySelector('.placeholder h2')!.textContent).toBe('Plans');
    expect(m.center.querySelector('.placeholder p')!.innerHTML).toBe(
      'Select a <code>plan/*.md</code> on the left, or create one. Plans are the brief your AI agent follows — write the goal and steps, save, and (with Live handoff on) the agent can pick them up immediately.',
    );
  });

  it('opens a plan clean, and typing marks it unsaved and re-renders the preview without rebuilding', async () => {
    const { center, store } = m;
    await store.openPlan('plan/a.md');
    const box = source(center);
    expect(center.querySelector('.plan-head')!.textContent).toBe('plan/a.md● unsavedSave');
    expect([box.value, markerShown(center)]).toEqual(['# A\n\n- one', false]);
    expect(preview(center).innerHTML).toBe('<h1>A</h1>\n\n<ul>\n<li>one</li>\n</ul>');

    box.focus();
    box.setSelectionRange(3, 3);
    type(box, '# A\n\n- one\n- two');
    expect([store.planText.value, store.planDirty.value, markerShown(center)]).toEqual([
      '# A\n\n- one\n- two',
      true,
      true,
    ]);
    expect(preview(center).innerHTML).toBe('<h1>A</h1>\n\n<ul>\n<li>one</li>\n<li>two</li>\n</ul>');
    expect(source(center)).toBe(box);
  });

  it('hides the marker after a save and keeps it after a failed one', async () => {
    const { center, store, bridge } = m;
    await store.openPlan('plan/a.md');
    const box = source(center);
    type(box, 'changed');
    (center.querySelector('.plan-head button') as HTMLElement).click();
    await vi.waitFor(() => expect(markerShown(center)).toBe(false));
    expect(bridge.names()).toContain('writeFile');
    expect(source(center)).toBe(box);

    bridge.writeFile = async () => {
      throw 'disk full (os error 28)';
    };
    type(box, 'changed again');
    (center.querySelector('.plan-head button') as HTMLElement).click();
    await vi.waitFor(() =>
      expect(store.statusMsg.value).toBe('Save plan failed: disk full (os error 28)'),
    );
    expect(markerShown(center)).toBe(true);
  });

  it('saves on Ctrl+S or Cmd+S, but not with Shift held', async () => {
    const { center, store } = m;
    await store.openPlan('plan/a.md');
    const save = vi.spyOn(store, 'savePlan');
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
      source(center).dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ key: 's', ctrlKey: true })).toBe(true);
    expect(press({ key: 's', metaKey: true })).toBe(true);
    expect(press({ key: 's', ctrlKey: true, shiftKey: true })).toBe(false);
    expect(press({ key: 'S', ctrlKey: true })).toBe(false);
    expect(press({ key: 's' })).toBe(false);
    expect(save).toHaveBeenCalledTimes(2);
    expect(isSaveKey(new KeyboardEvent('keydown', { key: 's', ctrlKey: true }))).toBe(true);
  });

  it('rebuilds when another plan opens, when the same plan is reopened after edits and on "+ New" again', async () => {
    const { center, store, tree } = m;
    await store.openPlan('plan/a.md');
    type(source(center), 'edited');
    const opening = store.openPlan('plan/b.md');
    expect(await answerQuestion(store)).toBe(
      'The plan plan/a.md has unsaved changes that would be lost.',
    );
    await opening;
    expect([source(center).value, markerShown(center)]).toEqual(['B <i>x</i> & **y**', false]);
    expect(preview(center).innerHTML).toBe(
      '<p>B &lt;i&gt;x&lt;/i&gt; &amp; <strong>y</strong></p>',
    );
    expect(center.querySelector('.plan-preview i')).toBeNull();

    type(source(center), 'edited b');
    await store.openPlan('plan/b.md');
    expect([source(center).value, markerShown(center)]).toEqual(['B <i>x</i> & **y**', false]);

    const newButton = tree.querySelector('.plan-list-head button') as HTMLElement;
    newButton.click();
    await answerQuestion(store); // drop the edits of plan/b.md
    await answerQuestion(store, 'plan/new-plan.md');
    await planOpened(store, 'plan/new-plan.md', TEMPLATE);
    type(source(center), 'scribble');
    newButton.click();
    await answerQuestion(store); // drop the scribble
    await answerQuestion(store, 'plan/new-plan.md');
    await planOpened(store, 'plan/new-plan.md', TEMPLATE);
    expect([
      source(center).value,
      markerShown(center),
      center.querySelector('.plan-path')!.textContent,
    ]).toEqual([TEMPLATE, true, 'plan/new-plan.md']);
    expect(preview(center).querySelector('h1')!.textContent).toBe('new-plan');
  });

  it('keeps unsaved text and the marker across a switch to the files pane and back', async () => {
    const { center, store } = m;
    await store.openPlan('plan/a.md');
    type(source(center), 'draft');
    store.paneMode.value = 'files';
    expect(center.textContent).toBe('files');
    store.paneMode.value = 'plans';
    expect([source(center).value, markerShown(center)]).toEqual(['draft', true]);
  });

  it('offers to reload a plan that changed on disk under unsaved text, keeping the text until asked', async () => {
    const files = { 'plan/a.md': '# A\n' };
    const { center, store, bridge } = await mountPlans(files);
    await store.openPlan('plan/a.md');
    type(source(center), '# A, mine');
    files['plan/a.md'] = '# A, theirs';
    bridge.changed(['plan/a.md']);
    const notice = () => center.querySelector('.plan-on-disk');
    await vi.waitFor(() => expect(notice()).not.toBeNull());
    expect(notice()!.textContent).toBe(
      "plan/a.md changed on disk. Your unsaved text is kept; reloading replaces it with the file's.Reload from diskKeep my text",
    );
    expect([source(center).value, markerShown(center)]).toEqual(['# A, mine', true]);

    click(notice()!, 'Keep my text');
    expect(notice()).toBeNull();
    files['plan/a.md'] = '# A, theirs again';
    bridge.changed(['plan/a.md']);
    await vi.waitFor(() => expect(notice()).not.toBeNull());
    click(notice()!, 'Reload from disk');
    await vi.waitFor(() => expect(source(center).value).toBe('# A, theirs again'));
    expect([markerShown(center), notice()]).toEqual([false, null]);
  });
});

function click(root: Element, name: string): void {
  const button = [...root.querySelectorAll('button')].find((b) => b.textContent === name);
  if (!button) throw new Error(`no button ${name}`);
  button.click();
}
