// Plans mode: the plan list in the tree pane and the plan editor with its Markdown preview in
// the centre pane. The editor is built afresh when the pane enters plans mode, when the plan
// path changes and when an action sets a text other than the one typed; typing and saving
// only update the marker and the preview, so the text box keeps its content and caret.
import { batch, effect } from '../core/signals';
import type { WorkspaceStore } from '../app/store';
import { renderMarkdown } from './markdown';

export const PLAN_ICON = '📝';

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// --- Plan list ----------------------------------------------------------------------------

function listHead(store: WorkspaceStore): HTMLElement {
  const head = el('div', 'plan-list-head');
  const add = el('button', 'btn small accent', '+ New');
  // One batch, so the editor sees the new path, text and unsaved mark together.
  add.addEventListener('click', () => batch(() => store.newPlan()));
  head.append(el('span', '', 'Plans (.md)'), add);
  return head;
}

export function renderPlanList(container: HTMLElement, store: WorkspaceStore): void {
  const plans = store.planFiles();
  const open = store.planPath.value;

  container.replaceChildren(listHead(store));
  if (plans.length === 0) {
    container.appendChild(
      el('div', 'empty', 'No plan/*.md files found. Use “+ New” to draft one for the agent.'),
    );
    return;
  }
  for (const plan of plans) {
    const row = el('div', plan.path === open ? 'tree-row file active' : 'tree-row file');
    row.title = plan.path;
    row.append(
      el('span', 'twist', ''),
      el('span', 'ic', PLAN_ICON),
      el('span', 'nm', plan.name),
      el('span', 'dir', plan.dir),
    );
    row.addEventListener('click', () => void store.openPlan(plan.path));
    container.appendChild(row);
  }
}

// --- Plan editor --------------------------------------------------------------------------

function placeholder(): HTMLElement {
  const box = el('div', 'placeholder');
  const text = el('p', '');
  text.append(
    'Select a ',
    el('code', '', 'plan/*.md'),
    ' on the left, or create one. Plans are the brief your AI agent follows — write the goal and steps, save, and (with Live handoff on) the agent can pick them up immediately.',
  );
  box.append(el('h2', '', 'Plans'), text);
  return box;
}

interface PlanEditor {
  root: HTMLElement;
  source: HTMLTextAreaElement;
  marker: HTMLElement;
}

function showMarker(marker: HTMLElement, dirty: boolean): void {
  marker.style.display = dirty ? '' : 'none';
}

/** True for Cmd+S or Ctrl+S without Shift. */
export function isSaveKey(event: KeyboardEvent): boolean {
  return event.key === 's' && (event.metaKey || event.ctrlKey) && !event.shiftKey;
}

function buildEditor(store: WorkspaceStore, path: string, text: string): PlanEditor {
  const root = el('div', 'plan-editor');
  const head = el('div', 'plan-head');
  const marker = el('span', 'dirty', '● unsaved');
  const save = el('button', 'btn small', 'Save');
  head.append(el('span', 'plan-path', path), marker, el('span', 'spacer'), save);

  const split = el('div', 'plan-split');
  const source = el('textarea', 'plan-src');
  source.setAttribute('spellcheck', 'false');
  source.value = text;
  const preview = el('div', 'plan-preview markdown');
  preview.innerHTML = renderMarkdown(text);
  split.append(source, preview);
  root.append(head, split);

  showMarker(marker, store.planDirty.peek());
  source.addEventListener('input', () => {
    const typed = source.value;
    batch(() => {
      store.planText.value = typed;
      store.planDirty.value = true;
    });
    showMarker(marker, true);
    preview.innerHTML = renderMarkdown(typed);
  });
  save.addEventListener('click', async () => {
    await store.savePlan();
    showMarker(marker, store.planDirty.peek());
  });
  source.addEventListener('keydown', (event) => {
    if (!isSaveKey(event)) return;
    event.preventDefault();
    save.click();
  });
  return { root, source, marker };
}

export function renderPlanEditor(container: HTMLElement, store: WorkspaceStore): void {
  const path = store.planPath.value;
  container.replaceChildren();
  if (path === null) {
    container.appendChild(placeholder());
    return;
  }

  let editor: PlanEditor | null = null;
  // A text equal to the box's content is the editor's own edit: nothing to rebuild.
  effect(() => {
    const text = store.planText.value;
    if (editor && editor.source.value === text) return;
    editor = buildEditor(store, path, text);
    container.replaceChildren(editor.root);
  });
  // Opening a plan writes its text and its clean state one after the other; the marker
  // follows the last word.
  effect(() => {
    const dirty = store.planDirty.value;
    if (editor) showMarker(editor.marker, dirty);
  });
}
