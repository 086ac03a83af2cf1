// Quick open: a box over the panes that finds a file of the tree by a few of its characters in
// order, best match first, with the matched characters marked. ↑/↓ choose, Enter opens, Escape
// (or a click outside) closes. Paths go into the list as text; the marks are elements around
// text nodes.
import { html } from '../core/html';
import { fuzzyRank, type FuzzyMatch } from '../app/fuzzy-match';
import type { WorkspaceStore } from '../app/store';

/** The most files the list shows. */
export const QUICK_OPEN_LIMIT = 50;

/** `text` with the characters at `positions` (offsets into it) inside <mark> elements. */
function markedText(text: string, positions: readonly number[]): (DocumentFragment | string)[] {
  const at = new Set(positions);
  const out: (DocumentFragment | string)[] = [];
  let run = '';
  let marked = false;
  const flush = () => {
    if (run === '') return;
    out.push(marked ? html`<mark>${run}</mark>` : run);
    run = '';
  };
  for (let i = 0; i < text.length; i++) {
    if (at.has(i) !== marked) {
      flush();
      marked = at.has(i);
    }
    run += text[i];
  }
  flush();
  return out;
}

function option(match: FuzzyMatch, index: number): DocumentFragment {
  const slash = match.path.lastIndexOf('/');
  const nameStart = slash + 1;
  const name = markedText(
    match.path.slice(nameStart),
    match.positions.filter((p) => p >= nameStart).map((p) => p - nameStart),
  );
  const dir =
    slash > 0
      ? markedText(
          match.path.slice(0, slash),
          match.positions.filter((p) => p < slash),
        )
      : [];
  const folder = slash > 0 ? html`<span class="qo-dir">${dir}</span>` : '';
  return html`<li class="qo-item" id=${`qo-item-${index}`} role="option" title=${match.path} data-path=${match.path}><span class="qo-name">${name}</span>${folder}</li>`;
}

/**
 * Draws quick open into `container`. `opened(path)` is told the file chosen (the store opens
 * it); `close()` is told when the box closes without one.
 */
export function renderQuickOpen(
  container: HTMLElement,
  store: WorkspaceStore,
  opened: (path: string) => void,
  close: () => void,
): void {
  const paths = store.tree
    .peek()
    .filter((entry) => entry.isFile && entry.utf8 !== false)
    .map((entry) => entry.path);
  let matches: FuzzyMatch[] = [];
  let chosen = 0;
  const fragment = html`<div class="overlay-backdrop qo-backdrop"><div class="quick-open" role="dialog" aria-modal="true" aria-label="Quick open"><input class="input qo-input" type="text" spellcheck="false" autocomplete="off" placeholder="Go to file…" aria-label="File name" role="combobox" aria-expanded="true" aria-autocomplete="list" aria-controls="qo-list"><ul id="qo-list" class="qo-list" role="listbox" aria-label="Files"></ul><div class="qo-empty" hidden></div></div></div>`;
  const backdrop = fragment.firstElementChild as HTMLElement;
  const input = backdrop.querySelector<HTMLInputElement>('.qo-input')!;
  const list = backdrop.querySelector<HTMLElement>('.qo-list')!;
  const empty = backdrop.querySelector<HTMLElement>('.qo-empty')!;

  const mark = () => {
    [...list.children].forEach((item, i) =>
      item.setAttribute('aria-selected', String(i === chosen)),
    );
    const item = list.children[chosen];
    if (item) {
      input.setAttribute('aria-activedescendant', item.id);
      item.scrollIntoView?.({ block: 'nearest' });
    } else input.removeAttribute('aria-activedescendant');
  };
  const search = () => {
    matches = fuzzyRank(input.value, paths, QUICK_OPEN_LIMIT);
    chosen = 0;
    list.replaceChildren(...matches.map((match, i) => option(match, i)));
    empty.hidden = matches.length > 0;
    empty.textContent = paths.length === 0 ? 'No project open.' : 'No files match.';
    mark();
  };
  const choose = (path: string | undefined) => {
    if (path !== undefined) opened(path);
  };
  input.addEventListener('input', search);
  input.addEventListener('keydown', (event) => {
    const count = matches.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (count === 0) return;
      chosen = (chosen + (event.key === 'ArrowDown' ? 1 : count - 1)) % count;
      mark();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      choose(matches[chosen]?.path);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Tab') {
      // The box is the only thing to type in while it is open.
      event.preventDefault();
    }
  });
  list.addEventListener('click', (event) => {
    const item = (event.target as Element).closest<HTMLElement>('.qo-item');
    choose(item?.dataset.path);
  });
  backdrop.addEventListener('mousedown', (event) => {
    if (event.target === backdrop) close();
  });
  container.replaceChildren(backdrop);
  search();
  input.focus();
}
