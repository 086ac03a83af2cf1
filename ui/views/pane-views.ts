// The views of the side pane and the plans mode, as the shell wires them in.
import type { WorkspaceStore } from '../app/store';

export function renderSidePanel(container: HTMLElement, _store: WorkspaceStore): void {
  container.replaceChildren();
}

export function renderPlanList(container: HTMLElement, _store: WorkspaceStore): void {
  container.replaceChildren();
}

export function renderPlanEditor(container: HTMLElement, _store: WorkspaceStore): void {
  container.replaceChildren();
}
