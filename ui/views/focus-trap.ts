// A modal box keeps the keyboard: Tab after its last control comes back to its first, Shift+Tab
// before its first goes to its last, so the focus never wanders to the page behind it.

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

function tabbables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !el.closest('[hidden]'),
  );
}

/** Handles Tab inside `box` (a keydown listener's work); true when it moved the focus. */
export function keepTabInside(box: HTMLElement, event: KeyboardEvent): boolean {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return false;
  const all = tabbables(box);
  if (all.length === 0) return false;
  const at = all.indexOf(event.target as HTMLElement);
  const wrap = event.shiftKey ? at <= 0 : at === all.length - 1 || at < 0;
  if (!wrap) return false;
  event.preventDefault();
  all[event.shiftKey ? all.length - 1 : 0]!.focus();
  return true;
}

/** The keydown listener of a modal box that Escape closes: Escape runs `close`, Tab stays inside. */
export function modalKeys(close: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else {
      keepTabInside(event.currentTarget as HTMLElement, event);
    }
  };
}
