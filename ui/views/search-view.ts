// The tree pane's Search mode: the query box with its three toggles (built once, so typing and
// the keyboard keep their focus while results stream in) and the results, grouped by file,
// drawn from the store on every change. Matched text is marked with <mark> elements whose
// content is set as text: a line of the project never becomes markup.
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { SearchGroup, SearchMatch, SearchState, SearchToggles } from '../app/project-search';
import { summaryText } from '../app/project-search';

/** Characters of a line shown before its first match when the match lies far to the right. */
const LEAD_CHARS = 24;
const FAR_RIGHT = 60;

export interface PreviewPiece {
  text: string;
  marked: boolean;
}

/**
 * A result line as pieces to show: leading indentation dropped, and a line whose first match
 * lies far to the right starts shortly before it, behind an ellipsis.
 */
export function previewPieces(match: Pick<SearchMatch, 'text' | 'ranges'>): PreviewPiece[] {
  const { text, ranges } = match;
  const indent = text.length - text.trimStart().length;
  const first = ranges[0]?.[0] ?? indent;
  let start = Math.min(indent, first);
  let lead = '';
  if (first - start > FAR_RIGHT) {
    start = first - LEAD_CHARS;
    lead = '…';
  }
  const pieces: PreviewPiece[] = [];
  let at = start;
  for (const [from, to] of ranges) {
    const begin = Math.max(from, at);
    if (to <= begin) continue;
    if (begin > at) pieces.push({ text: text.slice(at, begin), marked: false });
    pieces.push({ text: text.slice(begin, to), marked: true });
    at = to;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), marked: false });
  if (lead) pieces.unshift({ text: lead, marked: false });
  return pieces;
}

// The result rows are made with DOM calls, not `html`: a search redraws up to 2000 of them for
// every batch that streams in, and building them through templates took about three times as
// long, which showed in how long a search takes to be shown in full.

function element(tag: string, className: string, text?: string): HTMLElement {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function hitRow(match: SearchMatch, index: number, active: boolean): HTMLElement {
  const row = element('div', active ? 'search-hit active' : 'search-hit');
  row.id = `search-hit-${index}`;
  row.setAttribute('role', 'option');
  row.setAttribute('aria-selected', String(active));
  row.dataset.index = String(index);
  row.title = `${match.path}:${match.line}:${match.column}`;
  row.append(element('span', 'search-line', String(match.line)));
  const text = element('span', 'search-text');
  for (const piece of previewPieces(match)) {
    text.append(piece.marked ? element('mark', 'search-mark', piece.text) : piece.text);
  }
  row.append(text);
  return row;
}

/** A file's results under its heading row, which names the group. */
function resultGroup(group: SearchGroup, at: number, active: number): HTMLElement {
  const block = element('div', 'search-group');
  block.setAttribute('role', 'group');
  block.setAttribute('aria-labelledby', `search-file-${at}`);
  const file = element('div', 'search-file');
  file.title = group.path;
  file.id = `search-file-${at}`;
  const slash = group.path.lastIndexOf('/');
  file.append(
    element('span', 'search-file-name', group.path.slice(slash + 1)),
    element('span', 'search-file-dir', slash > 0 ? group.path.slice(0, slash) : ''),
    element('span', 'search-count', String(group.matches.length)),
  );
  block.append(file);
  group.matches.forEach((match, offset) => {
    const index = group.first + offset;
    block.append(hitRow(match, index, index === active));
  });
  return block;
}

function summaryParts(store: WorkspaceStore, state: SearchState): DocumentFragment {
  if (state.phase === 'running') {
    const counts =
      state.total > 0 ? html`<span class="search-counts">${summaryText(state)}</span>` : '';
    return html`<span class="search-running">Searching…</span>${counts}<button class="btn search-stop" @click=${() => void store.search.stop()}>Stop</button>`;
  }
  if (state.phase === 'failed') return html`<pre class="search-error">${state.error}</pre>`;
  if (state.phase === 'done' || state.phase === 'stopped') {
    const counts = state.total === 0 ? 'No results' : summaryText(state);
    const stopped =
      state.phase === 'stopped' ? html`<span class="search-stopped">Stopped</span>` : '';
    return html`<span class="search-counts">${counts}</span>${stopped}`;
  }
  const hint = store.rootRef.value
    ? 'Type to search every file of the project.'
    : 'Open a project to search its files.';
  return html`<span class="search-hint">${hint}</span>`;
}

function summary(store: WorkspaceStore, state: SearchState): DocumentFragment {
  return html`<div class="search-summary">${summaryParts(store, state)}</div>`;
}

/** ↑/↓ move through the results, Enter opens the one they are on. */
function resultKeys(store: WorkspaceStore, event: KeyboardEvent): void {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    store.search.move(event.key === 'ArrowDown' ? 1 : -1);
  } else if (event.key === 'Enter' && store.search.active.peek() >= 0) {
    event.preventDefault();
    void store.search.open();
  }
}

/**
 * The results list. It takes the focus too when it holds results (its pane scrolls), and
 * answers the keys the query box does; it names the result that ↑/↓ are on.
 */
function resultList(
  store: WorkspaceStore,
  groups: readonly SearchGroup[],
  active: number,
): DocumentFragment {
  if (groups.length === 0) {
    return html`<div class="search-results" id="search-results" role="listbox" aria-label="Search results"></div>`;
  }
  const blocks = groups.map((group, at) => resultGroup(group, at, active));
  const open = (event: Event) => {
    const row = (event.target as Element | null)?.closest<HTMLElement>('.search-hit');
    if (row) void store.search.open(Number(row.dataset.index));
  };
  const keys = (event: KeyboardEvent) => resultKeys(store, event);
  const shown = groups.some((g) => active >= g.first && active < g.first + g.matches.length);
  if (!shown) {
    return html`<div class="search-results" id="search-results" role="listbox" aria-label="Search results" tabindex="0" @click=${open} @keydown=${keys}>${blocks}</div>`;
  }
  return html`<div class="search-results" id="search-results" role="listbox" aria-label="Search results" tabindex="0" aria-activedescendant=${`search-hit-${active}`} @click=${open} @keydown=${keys}>${blocks}</div>`;
}

/** Draws the results into the tree pane's list. */
export function renderSearchResults(container: HTMLElement, store: WorkspaceStore): void {
  const state = store.search.state.value;
  const groups = store.search.groups.value;
  const active = store.search.active.value;
  const list = resultList(store, groups, active).firstElementChild as HTMLElement;
  const activeRow = list.querySelector<HTMLElement>('.search-hit.active');
  const hadFocus =
    container.querySelector('.search-results') === container.ownerDocument.activeElement;
  container.replaceChildren(summary(store, state), list);
  if (hadFocus && list.tabIndex === 0) list.focus({ preventScroll: true });
  activeRow?.scrollIntoView?.({ block: 'nearest' });
  // The query box keeps the focus while ↑/↓ move through the results: it names the result they
  // are on, so that a screen reader reads it.
  const query = container.ownerDocument.querySelector('.search-input');
  if (activeRow) query?.setAttribute('aria-activedescendant', activeRow.id);
  else query?.removeAttribute('aria-activedescendant');
}

const GLOB_FIELDS: readonly {
  field: 'include' | 'exclude';
  label: string;
  placeholder: string;
}[] = [
  {
    field: 'include',
    label: 'Files to include',
    placeholder: 'Files to include (e.g. src/**, *.py)',
  },
  { field: 'exclude', label: 'Files to exclude', placeholder: 'Files to exclude (e.g. tests/**)' },
];

/** Each toggle shows a glyph for what it does (drawn by the stylesheet, so that the glyph is no
 * word of its name) and is named by its title. */
const TOGGLES: readonly { name: keyof SearchToggles; label: string; title: string }[] = [
  { name: 'caseSensitive', label: 'Aa', title: 'Match case' },
  { name: 'wholeWord', label: 'ab', title: 'Match whole word' },
  { name: 'regex', label: '.*', title: 'Use regular expression' },
];

/**
 * The query box, its toggles and the include/exclude fields. The query box keeps the keyboard:
 * ↑/↓ move through the results, Enter opens the one they are on (or searches at once when none
 * is), Escape stops a running search.
 */
export function searchForm(store: WorkspaceStore): DocumentFragment {
  const search = store.search;
  /** Enter searches at once; Escape stops a running search. */
  const runKeys = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void search.run();
    } else if (event.key === 'Escape' && search.state.value.phase === 'running') {
      event.preventDefault();
      void search.stop();
    }
  };
  const queryKeys = (event: KeyboardEvent) => {
    const input = event.target as HTMLInputElement;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      search.move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter' && search.active.value >= 0) {
      event.preventDefault();
      void search.open().then(() => input.focus());
    } else runKeys(event);
  };
  const toggle = (name: keyof SearchToggles) => () =>
    search.setToggle(name, !search.toggles.value[name]);
  const toggles = TOGGLES.map(
    ({ name, label, title }) =>
      html`<button class=${`search-toggle toggle-${name}`} title=${title} aria-label=${title} aria-pressed=${() => String(search.toggles.value[name])} data-glyph=${label} @click=${toggle(name)}></button>`,
  );
  const globs = GLOB_FIELDS.map(
    ({ field, label, placeholder }) =>
      html`<input class=${`search-globs search-${field}`} type="text" placeholder=${placeholder} aria-label=${label} title=${`${label}: globs separated by commas`} spellcheck="false" value=${search[field].peek()} @input=${(e: Event) => search.typeGlobs(field, (e.target as HTMLInputElement).value)} @keydown=${runKeys}>`,
  );
  return html`<div class="search-box"><input class="search-input" type="search" placeholder="Search the project…" aria-label="Search the project" aria-controls="search-results" spellcheck="false" value=${search.query.peek()} @input=${(e: Event) => search.type((e.target as HTMLInputElement).value)} @keydown=${queryKeys}>${toggles}</div><div class="search-glob-fields">${globs}</div>`;
}
