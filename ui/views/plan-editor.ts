// The plan editor in the centre pane while plans mode is on: the plan's path, unsaved marker and
// Save button over the Markdown source and its preview. The editor is built afresh when the pane
// enters plans mode, when the plan path changes and when an action sets a text other than the one
// typed; typing and saving only update the marker and the preview, so the text box keeps its
// content and caret.
import { html } from '../core/html';
import { effect } from '../core/signals';
import type { PlanOnDisk, WorkspaceStore } from '../app/store';
import { renderMarkdown } from './markdown';

function placeholder(): DocumentFragment {
  return html`<div class="placeholder"><h2>Plans</h2><p>Select a <code>plan/*.md</code> on the left, or create one. Plans are the brief your AI agent follows — write the goal and steps, save, and (with Live handoff on) the agent can pick them up immediately.</p></div>`;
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
  // The binding runs each handler in one batch, so the editor sees a typed text and its unsaved
  // mark together.
  const typed = (event: Event) => {
    const value = (event.target as HTMLTextAreaElement).value;
    store.planText.value = value;
    store.planDirty.value = true;
    showMarker(editor.marker, true);
    preview.innerHTML = renderMarkdown(value);
  };
  const save = async () => {
    await store.savePlan();
    showMarker(editor.marker, store.planDirty.peek());
  };
  const saveKey = (event: KeyboardEvent) => {
    if (!isSaveKey(event)) return;
    event.preventDefault();
    saveButton.click();
  };
  const fragment = html`<div class="plan-editor"><div class="plan-head"><span class="plan-path">${path}</span><span class="dirty"><span aria-hidden="true">● </span>unsaved</span><span class="spacer"></span><button class="btn small" @click=${save}>Save</button></div><div class="plan-split"><textarea class="plan-src" aria-label=${`Plan ${path}`} spellcheck="false" .value=${text} @input=${typed} @keydown=${saveKey}></textarea><div class="plan-preview markdown" tabindex="0" role="region" aria-label=${`Preview of ${path}`}></div></div></div>`;
  const root = fragment.firstElementChild as HTMLElement;
  const editor: PlanEditor = {
    root,
    source: root.querySelector<HTMLTextAreaElement>('.plan-src')!,
    marker: root.querySelector<HTMLElement>('.dirty')!,
  };
  const preview = root.querySelector<HTMLElement>('.plan-preview')!;
  const saveButton = root.querySelector<HTMLButtonElement>('.plan-head button')!;
  // The preview is the renderer's markup, in which the whole text is escaped.
  preview.innerHTML = renderMarkdown(text);
  showMarker(editor.marker, store.planDirty.peek());
  return editor;
}

/** What the editor says when the plan's file changed or went on disk; the text typed stays. */
export function planOnDiskText(onDisk: PlanOnDisk): string {
  return onDisk.state === 'changed'
    ? `${onDisk.path} changed on disk. Your unsaved text is kept; reloading replaces it with the file's.`
    : `${onDisk.path} was deleted on disk. Its text stays here; Save writes the file again.`;
}

function planOnDiskBanner(store: WorkspaceStore, onDisk: PlanOnDisk): DocumentFragment {
  const reload =
    onDisk.state === 'changed'
      ? html`<button class="btn small" @click=${() => void store.reloadPlanFromDisk()}>Reload from disk</button>`
      : null;
  return html`<div class="plan-on-disk" role="alert"><span>${planOnDiskText(onDisk)}</span><span class="spacer"></span>${reload}<button class="btn small" @click=${() => store.keepPlanEdits()}>Keep my text</button></div>`;
}

export function renderPlanEditor(container: HTMLElement, store: WorkspaceStore): void {
  const path = store.planPath.value;
  container.replaceChildren();
  if (path === null) {
    container.appendChild(placeholder());
    return;
  }

  let editor: PlanEditor | null = null;
  const notice = html`<div class="plan-notice"></div>`.firstElementChild as HTMLElement;
  // A text equal to the box's content is the editor's own edit: nothing to rebuild.
  effect(() => {
    const text = store.planText.value;
    if (editor && editor.source.value === text) return;
    editor = buildEditor(store, path, text);
    container.replaceChildren(notice, editor.root);
  });
  effect(() => {
    const onDisk = store.planOnDisk.value;
    notice.replaceChildren(
      ...(onDisk && onDisk.path === path ? [planOnDiskBanner(store, onDisk)] : []),
    );
  });
  // Opening a plan writes its text and its clean state one after the other; the marker
  // follows the last word.
  effect(() => {
    const dirty = store.planDirty.value;
    if (editor) showMarker(editor.marker, dirty);
  });
}
