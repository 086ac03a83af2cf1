// The "Keyboard shortcuts" help: every page command with its keys, then the keys that work inside
// the file tree, the code view, the comment being written, the find bar and quick open. Escape or
// Close shuts it.
import { html } from '../core/html';
import type { PageCommand } from './commands';
import { modalKeys } from './focus-trap';

/** Keys that belong to one part of the page rather than to a command. */
const IN_PLACE_KEYS: readonly (readonly [string, readonly (readonly [string, string])[]])[] = [
  [
    'File tree',
    [
      ['↑ / ↓', 'Previous / next row'],
      ['← / →', 'Close or open a folder; to its parent or first child'],
      ['Home / End', 'First / last row'],
      ['Enter', 'Open the file or folder'],
      ['a–z', 'Go to the next row whose name starts with what is typed'],
      ['↓ / Enter in the filter', 'Into the list / open the first file'],
    ],
  ],
  [
    'Code view',
    [
      ['↑ / ↓', 'Move the line cursor'],
      ['PageUp / PageDown', 'Move the line cursor a page'],
      ['Home / End', 'First / last line'],
      ['Shift+↑ / Shift+↓', 'Extend the selection'],
      ['Enter or C', 'Comment on the selected lines'],
      ['Escape', 'Clear the selection, or close the find bar'],
      ['Ctrl+Enter', 'Add the comment being written'],
    ],
  ],
  [
    'Comment being written',
    [
      ['← / → in Severity', 'Choose another severity'],
      ['Ctrl+Enter', 'Add the comment'],
      ['Escape', 'Cancel it'],
    ],
  ],
  [
    'Find bar',
    [
      ['Enter', 'Next match'],
      ['Shift+Enter', 'Previous match'],
      ['Escape', 'Close, back to the code'],
    ],
  ],
  [
    'Quick open',
    [
      ['↑ / ↓', 'Choose a file'],
      ['Enter', 'Open it'],
      ['Escape', 'Close'],
    ],
  ],
];

function keysCell(keys: readonly string[]): DocumentFragment {
  return html`<td class="keys-cell">${keys.map((key, i) => html`${i > 0 ? ' or ' : ''}<kbd>${key}</kbd>`)}</td>`;
}

function section(title: string, rows: readonly DocumentFragment[]): DocumentFragment {
  return html`<section class="keys-section"><h3>${title}</h3><table class="keys-table"><tbody>${rows}</tbody></table></section>`;
}

export function renderShortcutsHelp(
  container: HTMLElement,
  commands: readonly PageCommand[],
  close: () => void,
): void {
  const listed = commands.filter((command) => command.listed !== false && command.keys.length > 0);
  const commandRows = listed.map(
    (command) => html`<tr><th scope="row">${command.label}</th>${keysCell(command.keys)}</tr>`,
  );
  const places = IN_PLACE_KEYS.map(([title, keys]) =>
    section(
      title,
      keys.map(([key, what]) => html`<tr><th scope="row">${what}</th>${keysCell([key])}</tr>`),
    ),
  );
  const keys = modalKeys(close);
  const fragment = html`<div class="overlay-backdrop"><div class="dialog shortcuts-help" role="dialog" aria-modal="true" aria-labelledby="shortcuts-title" @keydown=${keys}><h2 id="shortcuts-title">Keyboard shortcuts</h2><div class="keys-body" tabindex="0" role="region" aria-label="Shortcuts">${section('Commands', commandRows)}${places}</div><div class="dialog-actions"><button class="btn shortcuts-close" @click=${close}>Close</button></div></div></div>`;
  container.replaceChildren(fragment);
  container.querySelector<HTMLElement>('.shortcuts-close')!.focus();
}
