// The page's own menu (in a browser; the desktop window has its menu bar): every listed page
// command with its shortcut. ↑/↓, Home/End move, Enter runs, Escape or Tab closes and the focus
// goes back to the menu button.
import { html } from '../core/html';
import type { PageCommand } from './commands';

export function pageMenu(commands: () => readonly PageCommand[]): DocumentFragment {
  const fragment = html`<div class="page-menu"><button class="btn page-menu-button" aria-haspopup="menu" aria-expanded="false" aria-controls="page-menu-list" title="Menu">☰ Menu</button><div id="page-menu-list" class="page-menu-list" role="menu" aria-label="Commands" hidden></div></div>`;
  const root = fragment.firstElementChild as HTMLElement;
  const button = root.querySelector<HTMLButtonElement>('.page-menu-button')!;
  const list = root.querySelector<HTMLElement>('.page-menu-list')!;
  const items = () => [...list.querySelectorAll<HTMLElement>('[role="menuitem"]')];

  const shut = (refocus: boolean) => {
    if (list.hidden) return;
    list.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  };
  const run = (command: PageCommand) => {
    shut(true);
    command.run();
  };
  const open = (at: 'first' | 'last') => {
    const listed = commands().filter((command) => command.listed !== false);
    list.replaceChildren(
      ...listed.map((command) => {
        const item = html`<button class="page-menu-item" role="menuitem" tabindex="-1" aria-keyshortcuts=${command.keys.join(' ')}><span class="page-menu-label">${command.label}</span><span class="page-menu-keys">${command.keys.join(', ')}</span></button>`;
        item.firstElementChild!.addEventListener('click', () => run(command));
        return item;
      }),
    );
    list.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    const all = items();
    (at === 'first' ? all[0] : all[all.length - 1])?.focus();
  };
  button.addEventListener('click', () => (list.hidden ? open('first') : shut(true)));
  button.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      open(event.key === 'ArrowDown' ? 'first' : 'last');
    }
  });
  list.addEventListener('keydown', (event) => {
    const all = items();
    const at = all.indexOf(event.target as HTMLElement);
    const moves: Record<string, number> = {
      ArrowDown: (at + 1) % all.length,
      ArrowUp: (at - 1 + all.length) % all.length,
      Home: 0,
      End: all.length - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      all[moves[event.key]!]?.focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      shut(true);
    } else if (event.key === 'Tab') shut(false);
  });
  root.addEventListener('focusout', (event) => {
    const next = event.relatedTarget as Node | null;
    if (next && !root.contains(next)) shut(false);
  });
  return fragment;
}
