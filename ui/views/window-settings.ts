// What the remembered settings change about the window as a whole: its title names the open
// project, and the theme marks the document's root ("Follow system" leaves it unmarked, so the
// stylesheet follows the system's preference as it changes).
import { effect } from '../core/signals';
import type { WorkspaceStore } from '../app/store';
import type { ThemeChoice } from '../app/settings';

export const PRODUCT_NAME = 'Quarn Code Viewer';

export function windowTitle(projectLabel: string | null): string {
  return projectLabel === null ? PRODUCT_NAME : `${projectLabel} — ${PRODUCT_NAME}`;
}

function applyTheme(root: HTMLElement, theme: ThemeChoice): void {
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

/** Starts the title and theme effects on `doc`; they are never disposed. */
export function mountWindowSettings(doc: Document, store: WorkspaceStore): void {
  effect(() => {
    doc.title = windowTitle(store.rootRef.value?.label ?? null);
  });
  let first = true;
  effect(() => {
    const theme = store.settings.theme.value;
    // The entry page's own mark stands until a theme is chosen or remembered.
    if (first && theme === 'dark') {
      first = false;
      return;
    }
    first = false;
    applyTheme(doc.documentElement, theme);
  });
}
