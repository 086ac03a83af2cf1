// The recent projects: on the first screen under the welcome text, and in the "Open recent…"
// dialog. Each is a button that opens its folder as "Open folder…" would.
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { RecentProject } from '../app/settings';
import { modalKeys } from './focus-trap';

/** Said in a browser, which can reopen a folder only through the access it granted before. */
export const BROWSER_RECENT_NOTE =
  'A browser remembers folders by their names and reopens one through the access it gave this page: it may ask again, and a folder it no longer lets this page read has to be chosen again with "Open folder…".';

function item(store: WorkspaceStore, recent: RecentProject, before: () => void): DocumentFragment {
  const open = () => {
    before();
    void store.openRecent(recent);
  };
  return html`<li><button class="recent-project" title=${recent.root} @click=${open}><span class="recent-label">${recent.label}</span><span class="recent-root">${recent.root}</span></button></li>`;
}

/** The list with its heading; `before` runs before a folder opens (the dialog closes). */
export function recentProjects(
  store: WorkspaceStore,
  options: { headingId: string; whenEmpty: string | null; before?: () => void },
): DocumentFragment {
  const list = store.settings.recentProjects.value;
  if (list.length === 0 && options.whenEmpty === null) return html``;
  const before = options.before ?? (() => {});
  const body =
    list.length === 0
      ? html`<p class="empty">${options.whenEmpty}</p>`
      : html`<ul class="recent-list">${list.map((recent) => item(store, recent, before))}</ul>`;
  const note = store.inDesktop() ? '' : html`<p class="recent-note">${BROWSER_RECENT_NOTE}</p>`;
  return html`<section class="recent-projects" aria-labelledby=${options.headingId}><h3 id=${options.headingId}>Recent projects</h3>${body}${note}</section>`;
}

/** "Open recent…": the list as a dialog. Escape or Close shuts it. */
export function renderRecentDialog(
  container: HTMLElement,
  store: WorkspaceStore,
  close: () => void,
): void {
  const keys = modalKeys(close);
  const list = recentProjects(store, {
    headingId: 'recent-dialog-title',
    whenEmpty: 'No folder opened yet.',
    before: close,
  });
  container.replaceChildren(
    html`<div class="overlay-backdrop"><div class="dialog recent-dialog" role="dialog" aria-modal="true" aria-labelledby="recent-dialog-title" @keydown=${keys}>${list}<div class="dialog-actions"><button class="btn recent-close" @click=${close}>Close</button></div></div></div>`,
  );
  const first =
    container.querySelector<HTMLElement>('.recent-project') ??
    container.querySelector<HTMLElement>('.recent-close');
  first?.focus();
}
