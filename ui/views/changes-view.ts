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

/** A changed file's row; `entry` makes it the list's one tab stop. */
function fileRow(file: ChangedFile, current: string | null, entry: boolean): DocumentFragment {
  const active = file.path === current;
  const from = file.oldPath === undefined ? '' : ` (from ${file.oldPath})`;
  const title = `${STATUS_TITLES[file.status]}: ${file.path}${from}`;
  const name = file.path.slice(file.path.lastIndexOf('/') + 1);
  return html`<div class=${active ? 'change-row active' : 'change-row'} role="option" aria-selected=${String(active)} tabindex=${entry ? '0' : '-1'} data-path=${file.path} data-status=${file.status} title=${title}><span class=${`change-status st-${file.status}`}>${STATUS_LETTERS[file.status]}</span><span class="change-name">${name}</span><span class="change-counts">${countText(file)}</span></div>`;
}

function note(className: string, text: string): DocumentFragment {
  return html`<div class=${`changes-note ${className}`}>${text}</div>`;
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
  const counted =
    status.files.length === 0
      ? `No changes against ${status.base.ref}`
      : `${status.files.length} changed file(s) against ${status.base.ref}`;
  // A refresh keeps the list it had until its answer comes, and says that it is reading.
  const reading = phase === 'loading' ? html`<span class="changes-reading"> · reading…</span>` : '';
  const groups = groupByFolder(status.files);
  // One tab stop: the open file's row, else the first.
  const entry = status.files.some((file) => file.path === current)
    ? current
    : groups[0]?.files[0]?.path;
  const blocks = groups.map((group, at) => {
    const id = `change-folder-${at}`;
    const folder = group.folder === '' ? '/' : group.folder;
    const rows = group.files.map((file) => fileRow(file, current, file.path === entry));
    return html`<div class="change-group" role="group" aria-labelledby=${id}><div class="change-folder" id=${id}>${folder}</div>${rows}</div>`;
  });
  const open = (event: Event) => {
    const row = (event.target as Element | null)?.closest<HTMLElement>('.change-row');
    if (row?.dataset.path !== undefined) void store.openFile(row.dataset.path);
  };
  const keys = (event: KeyboardEvent) => {
    const list = event.currentTarget as HTMLElement;
    changeListKeys([...list.querySelectorAll<HTMLElement>('.change-row')], store, event);
  };
  const view = html`<div class="changes-summary">${counted}${reading}</div><div class="changes-list" role="listbox" aria-label="Changed files" @click=${open} @keydown=${keys}>${blocks}</div>`;
  container.replaceChildren(view);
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
