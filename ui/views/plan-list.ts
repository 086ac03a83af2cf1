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
  const choose = () => void store.openPlan(plan.path);
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const row = event.currentTarget as HTMLElement;
      const next = event.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling;
      if (next instanceof HTMLElement && next.classList.contains('tree-row')) next.focus();
    }
  };
  return html`<div class=${cls} role="button" tabindex="0" title=${plan.path} @click=${choose} @keydown=${keys}><span class="twist" aria-hidden="true"></span><span class="ic" aria-hidden="true">${PLAN_ICON}</span><span class="nm">${plan.name}</span><span class="dir">${plan.dir}</span></div>`;
}

/** From the filter box: ↓ focuses the first plan, Enter opens it. */
export function planListKeys(container: HTMLElement, event: KeyboardEvent): boolean {
  if (event.key !== 'ArrowDown' && event.key !== 'Enter') return false;
  const first = container.querySelector<HTMLElement>('.tree-row');
  if (!first) return false;
  if (event.key === 'ArrowDown') first.focus();
  else first.click();
  return true;
}

export function renderPlanList(container: HTMLElement, store: WorkspaceStore): void {
  const plans = store.planFiles();
  const open = store.planPath.value;
  const rows =
    plans.length === 0
      ? html`<div class="empty">No plan/*.md files found. Use “+ New” to draft one for the agent.</div>`
      : plans.map((plan) => planRow(store, plan, open));
  // Drawn again when a plan opens: the focus stays on the row (or button) it was on.
  const focused = container.ownerDocument.activeElement;
  const focusedPlan = focused?.closest('.tree-row')?.getAttribute('title');
  const hadFocus = focused !== null && container.contains(focused);
  container.replaceChildren(listHead(store), ...toNodes(rows));
  if (!hadFocus) return;
  const again = [...container.querySelectorAll<HTMLElement>('.tree-row')].find(
    (row) => row.title === focusedPlan,
  );
  (again ?? container.querySelector<HTMLElement>('.tree-row, button'))?.focus();
}
