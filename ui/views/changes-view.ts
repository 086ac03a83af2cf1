// The tree pane's Changes mode: the base the changes are measured against (typed, or picked
// from the repository's branches and tags) and the changed files grouped by folder, each with
// its status letter and its added and removed line counts. Paths are shown as text.
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { ChangedFile } from '../app/change-lines';
import { STATUS_LETTERS, countText, groupByFolder } from '../app/change-lines';

const STATUS_TITLES: Record<ChangedFile['status'], string> = {
  added: 'Added',
  modified: 'Modified',
  deleted: 'Deleted',
  renamed: 'Renamed',
  untracked: 'Untracked',
};

function element(tag: string, className: string, text?: string): HTMLElement {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function fileRow(file: ChangedFile, current: string | null): HTMLElement {
  const row = element('div', file.path === current ? 'change-row active' : 'change-row');
  row.setAttribute('role', 'option');
  row.setAttribute('aria-selected', String(file.path === current));
  row.tabIndex = -1;
  row.dataset.path = file.path;
  row.dataset.status = file.status;
  const from = file.oldPath === undefined ? '' : ` (from ${file.oldPath})`;
  row.title = `${STATUS_TITLES[file.status]}: ${file.path}${from}`;
  const name = file.path.slice(file.path.lastIndexOf('/') + 1);
  row.append(
    element('span', `change-status st-${file.status}`, STATUS_LETTERS[file.status]),
    element('span', 'change-name', name),
    element('span', 'change-counts', countText(file)),
  );
  return row;
}

function note(className: string, text: string): HTMLElement {
  return element('div', `changes-note ${className}`, text);
}

/** Draws the changed files into the tree pane's list. */
export function renderChangesList(container: HTMLElement, store: WorkspaceStore): void {
  const changes = store.changes;
  const phase = changes.phase.value;
  const status = changes.status.value;
  const current = store.currentPath.value;
  if (!store.rootRef.value) {
    container.replaceChildren(note('changes-hint', 'Open a project to see its changes.'));
    return;
  }
  if (phase === 'failed') {
    container.replaceChildren(note('changes-error', changes.error.value));
    return;
  }
  if (status === null) {
    container.replaceChildren(note('changes-hint', 'Reading the repository…'));
    return;
  }
  if (!status.repo) {
    container.replaceChildren(note('changes-hint', 'This project is not in a git repository.'));
    return;
  }
  const summary = element(
    'div',
    'changes-summary',
    status.files.length === 0
      ? `No changes against ${status.base.ref}`
      : `${status.files.length} changed file(s) against ${status.base.ref}`,
  );
  // A refresh keeps the list it had until its answer comes, and says that it is reading.
  if (phase === 'loading') summary.append(element('span', 'changes-reading', ' · reading…'));
  const list = element('div', 'changes-list');
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', 'Changed files');
  for (const group of groupByFolder(status.files)) {
    const block = element('div', 'change-group');
    const folder = element('div', 'change-folder', group.folder === '' ? '/' : group.folder);
    folder.id = `change-folder-${list.children.length}`;
    block.setAttribute('role', 'group');
    block.setAttribute('aria-labelledby', folder.id);
    block.append(folder);
    for (const file of group.files) block.append(fileRow(file, current));
    list.append(block);
  }
  const rows = [...list.querySelectorAll<HTMLElement>('.change-row')];
  // One tab stop: the open file's row, else the first.
  const entry = rows.find((row) => row.dataset.path === current) ?? rows[0];
  if (entry) entry.tabIndex = 0;
  list.addEventListener('click', (event) => {
    const row = (event.target as Element | null)?.closest<HTMLElement>('.change-row');
    if (row?.dataset.path !== undefined) void store.openFile(row.dataset.path);
  });
  list.addEventListener('keydown', (event) => changeListKeys(rows, store, event));
  container.replaceChildren(summary, list);
}

/** ↑/↓, Home and End move along the changed files, across folders; Enter or Space opens one. */
function changeListKeys(rows: readonly HTMLElement[], store: WorkspaceStore, event: KeyboardEvent) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const at = rows.indexOf(event.target as HTMLElement);
  if (at < 0) return;
  const moves: Record<string, number> = {
    ArrowDown: Math.min(at + 1, rows.length - 1),
    ArrowUp: Math.max(at - 1, 0),
    Home: 0,
    End: rows.length - 1,
  };
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    void store.openFile(rows[at]!.dataset.path!);
    return;
  }
  const next = moves[event.key];
  if (next === undefined) return;
  event.preventDefault();
  rows[at]!.tabIndex = -1;
  rows[next]!.tabIndex = 0;
  rows[next]!.focus();
}

/** The base selector above the list: Enter or leaving the box measures against what it holds. */
export function changesForm(store: WorkspaceStore): DocumentFragment {
  const changes = store.changes;
  const choose = (event: Event) => {
    const input = event.target as HTMLInputElement;
    if (input.value.trim() !== changes.base.peek()) void store.setChangesBase(input.value);
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    void store.setChangesBase((event.target as HTMLInputElement).value);
  };
  const options = () => {
    const status = changes.status.value;
    const refs = status?.repo ? status.refs : [];
    return ['HEAD', ...refs].map((name) => html`<option value=${name}></option>`);
  };
  return html`<div class="changes-box"><label class="changes-base-label">Base <input class="changes-base" list="changes-refs" spellcheck="false" placeholder="HEAD" aria-label="Base: HEAD, a branch, tag or commit" .value=${() => changes.base.value} @change=${choose} @keydown=${keys}></label><datalist id="changes-refs">${options}</datalist><button class="btn small changes-refresh" title="Read the repository again" @click=${() => void store.refreshChanges()}>Refresh</button></div>`;
}
