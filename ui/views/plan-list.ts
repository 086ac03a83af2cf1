// The plan list in the tree pane while plans mode is on: the head with "+ New" and one row per
// plan document of the project, the open one marked.
import { html, toNodes } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { TreeEntry } from '../app/tree';

export const PLAN_ICON = '📝';

function listHead(store: WorkspaceStore): DocumentFragment {
  return html`<div class="plan-list-head"><span>Plans (.md)</span><button class="btn small accent" @click=${() => void store.draftPlan()}>+ New</button></div>`;
}

function planRow(store: WorkspaceStore, plan: TreeEntry, open: string | null): DocumentFragment {
  const cls = plan.path === open ? 'tree-row file active' : 'tree-row file';
  return html`<div class=${cls} title=${plan.path} @click=${() => void store.openPlan(plan.path)}><span class="twist"></span><span class="ic">${PLAN_ICON}</span><span class="nm">${plan.name}</span><span class="dir">${plan.dir}</span></div>`;
}

export function renderPlanList(container: HTMLElement, store: WorkspaceStore): void {
  const plans = store.planFiles();
  const open = store.planPath.value;
  const rows =
    plans.length === 0
      ? html`<div class="empty">No plan/*.md files found. Use “+ New” to draft one for the agent.</div>`
      : plans.map((plan) => planRow(store, plan, open));
  container.replaceChildren(listHead(store), ...toNodes(rows));
}
