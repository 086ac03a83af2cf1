// The application frame: top bar, three panes and status bar, built once, plus the seven root
// effects that keep the status line, its cancel controls, the stack badge and the tabs current
// and fill the panes.
import { effect } from '../core/signals';
import { html } from '../core/html';
import type { ProjectDescriptor } from '../app/stack';
import type { WorkspaceStore } from '../app/store';
import type { CancellableAction } from '../app/running-actions';
import { renderFileTree } from './file-tree';
import { renderCodeView } from './code-view';
import { renderSidePanel } from './side-panel';
import { renderPlanEditor } from './plan-editor';
import { renderPlanList } from './plan-list';

const CANCEL_LABELS: Record<CancellableAction, string> = {
  connect: 'Cancel connect',
  audit: 'Cancel audit',
  search: 'Cancel search',
  grounding: 'Cancel grounding',
};

export function statusText(busy: string, statusMsg: string): string {
  return busy ? `⏳ ${busy}  ·  ${statusMsg}` : statusMsg;
}

export function badgeText(
  project: Pick<ProjectDescriptor, 'stack' | 'stackLabel' | 'confidence'>,
): string {
  return project.stack
    ? `${project.stackLabel} · ${Math.round(project.confidence * 100)}%`
    : project.stackLabel;
}

function frame(store: WorkspaceStore): DocumentFragment {
  const input = (event: Event) => (event.target as HTMLInputElement).value;
  return html`<div class="shell">
  <header class="topbar">
    <div class="brand"><span class="logo">◈</span><span class="title">Quarn Code Viewer</span><span class="tag">read-only reviewer</span></div>
    <div class="controls">
      <button class="btn primary" @click=${() => void store.openFolder()}>Open folder…</button>
      <button class="btn ghost" title="Load a demo project" @click=${() => store.loadDemo()}>Demo</button>
      <span id="stack-badge" class="stack-badge"></span>
      <div class="spacer"></div>
      <label class="toggle" title="Stream each comment to .quarn/review/live.jsonl as you write it"><input type="checkbox" id="live-toggle" @change=${(e: Event) => (store.liveHandoff.value = (e.target as HTMLInputElement).checked)}><span>◉ Live handoff</span></label>
      <input id="mcp-url" class="url" spellcheck="false" value=${store.mcpUrl.peek()} @input=${(e: Event) => (store.mcpUrl.value = input(e))}>
      <button class="btn" @click=${() => void store.connectMcp()}>Connect MCP</button>
      <button class="btn" @click=${() => void store.runAudit()}>Audit</button>
      <button class="btn accent" @click=${() => void store.exportBundle()}>Export review</button>
    </div>
  </header>
  <main class="body">
    <aside class="pane tree-pane">
      <div class="mode-tabs"><button id="tab-files" class="mode-tab" @click=${() => (store.paneMode.value = 'files')}>Files</button><button id="tab-plans" class="mode-tab" @click=${() => (store.paneMode.value = 'plans')}>Plans</button></div>
      <input class="filter" placeholder="Filter files…" spellcheck="false" @input=${(e: Event) => (store.treeFilter.value = input(e))}>
      <div id="tree" class="tree"></div>
    </aside>
    <section class="pane center-pane"><div id="center"></div></section>
    <aside class="pane side-pane"><div id="side"></div></aside>
  </main>
  <footer class="statusbar"><span id="status"></span><span id="cancel-actions"></span></footer>
</div>`;
}

function badge(project: ProjectDescriptor): DocumentFragment {
  const cls = project.stack ? 'badge ok' : 'badge warn';
  return html`<span class=${cls} title=${project.evidence.join(', ')}>${badgeText(project)}</span>`;
}

function byId(root: ParentNode, id: string): HTMLElement {
  const found = root.querySelector<HTMLElement>(`#${id}`);
  if (!found) throw new Error(`frame has no #${id}`);
  return found;
}

/** Builds the frame into `app` and starts the seven root effects; they are never disposed. */
export function mountShell(app: HTMLElement, store: WorkspaceStore): void {
  app.replaceChildren(frame(store));
  const tree = byId(app, 'tree');
  const center = byId(app, 'center');
  const side = byId(app, 'side');
  const status = byId(app, 'status');
  const cancelActions = byId(app, 'cancel-actions');
  const stackBadge = byId(app, 'stack-badge');
  const tabFiles = byId(app, 'tab-files');
  const tabPlans = byId(app, 'tab-plans');

  effect(() => {
    status.textContent = statusText(store.busy.value, store.statusMsg.value);
  });
  effect(() => {
    const buttons = store.running.kinds.value.map((kind) => {
      const cancel = () => store.cancel(kind);
      return html`<button class="btn small cancel-action" data-action=${kind} @click=${cancel}>${CANCEL_LABELS[kind]}</button>`;
    });
    cancelActions.replaceChildren(...buttons);
  });
  effect(() => {
    const project = store.review.project.value;
    stackBadge.replaceChildren();
    if (project) stackBadge.appendChild(badge(project));
  });
  effect(() => {
    const mode = store.paneMode.value;
    tabFiles.classList.toggle('active', mode === 'files');
    tabPlans.classList.toggle('active', mode === 'plans');
  });
  effect(() => {
    if (store.paneMode.value === 'plans') renderPlanList(tree, store);
    else renderFileTree(tree, store);
  });
  effect(() => {
    if (store.paneMode.value === 'plans') renderPlanEditor(center, store);
    else renderCodeView(center, store);
  });
  effect(() => {
    renderSidePanel(side, store);
  });
}
