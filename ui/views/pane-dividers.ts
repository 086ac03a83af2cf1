// The dividers between the tree pane, the centre and the side panel: dragged with the pointer,
// or focused and moved with ←/→ (Shift: further; Home/End: narrowest/widest). While a drag goes
// on only the page's layout follows it; the width is remembered when the drag ends.
import { effect } from '../core/signals';
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import { MAX_PANE_WIDTHS, MIN_PANE_WIDTHS, clampWidth } from '../app/settings-record';
import type { PaneWidths } from '../app/settings-record';

type Pane = keyof PaneWidths;

const STEP = 16;
const BIG_STEP = 64;

const LABELS: Record<Pane, string> = {
  tree: 'Resize the file tree',
  side: 'Resize the side panel',
};

/** The CSS property on the body that sets the pane's width. */
const WIDTH_PROPERTY: Record<Pane, string> = { tree: '--tree-width', side: '--side-width' };

export function paneDivider(pane: Pane, controls: string): DocumentFragment {
  return html`<div class=${`pane-divider ${pane}-divider`} role="separator" tabindex="0" aria-orientation="vertical" aria-label=${LABELS[pane]} aria-controls=${controls} aria-valuemin=${String(MIN_PANE_WIDTHS[pane])}></div>`;
}

/** Moving the divider right widens the tree pane and narrows the side panel. */
function keyWidth(pane: Pane, width: number, event: KeyboardEvent): number | null {
  const step = event.shiftKey ? BIG_STEP : STEP;
  const toward = pane === 'tree' ? 1 : -1;
  switch (event.key) {
    case 'ArrowRight':
      return width + toward * step;
    case 'ArrowLeft':
      return width - toward * step;
    case 'Home':
      return MIN_PANE_WIDTHS[pane];
    case 'End':
      return MAX_PANE_WIDTHS[pane];
    default:
      return null;
  }
}

function setLayoutWidth(body: HTMLElement, pane: Pane, width: number): void {
  body.style.setProperty(WIDTH_PROPERTY[pane], `${width}px`);
}

function wire(body: HTMLElement, divider: HTMLElement, pane: Pane, store: WorkspaceStore): void {
  const settings = store.settings;
  const paneElement = body.querySelector<HTMLElement>(
    pane === 'tree' ? '.tree-pane' : '.side-pane',
  )!;
  divider.addEventListener('keydown', (event) => {
    // From the width drawn, which a small window may hold below the remembered one.
    const drawn = Number(divider.getAttribute('aria-valuenow')) || settings.paneWidths.peek()[pane];
    const width = keyWidth(pane, drawn, event);
    if (width === null) return;
    event.preventDefault();
    settings.setPaneWidth(pane, width);
  });

  let dragging: number | null = null;
  const widthAt = (clientX: number) => {
    // The pane's box is measured in the same (possibly zoomed) units as the pointer; its
    // layout width in CSS pixels gives the scale between them.
    const box = paneElement.getBoundingClientRect();
    const scale = box.width > 0 ? paneElement.offsetWidth / box.width : 1;
    const edge = pane === 'tree' ? clientX - box.left : box.right - clientX;
    return clampWidth(pane, edge * scale);
  };
  divider.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    divider.setPointerCapture(event.pointerId);
    dragging = event.pointerId;
    divider.classList.add('dragging');
    divider.focus({ preventScroll: true });
  });
  divider.addEventListener('pointermove', (event) => {
    if (dragging !== event.pointerId) return;
    const width = widthAt(event.clientX);
    setLayoutWidth(body, pane, width);
    describeWidth(body, divider, pane);
  });
  const end = (event: PointerEvent) => {
    if (dragging !== event.pointerId) return;
    dragging = null;
    divider.classList.remove('dragging');
    settings.setPaneWidth(pane, widthAt(event.clientX));
    // A drag that ended where it started changes no setting: the layout goes back to it.
    setLayoutWidth(body, pane, settings.paneWidths.peek()[pane]);
  };
  divider.addEventListener('pointerup', end);
  divider.addEventListener('pointercancel', end);
}

/** The room the code keeps between the panes (the layout's own minimum for the centre). */
const CENTRE_MIN = 280;

function paneOf(body: HTMLElement, pane: Pane): HTMLElement {
  return body.querySelector<HTMLElement>(pane === 'tree' ? '.tree-pane' : '.side-pane')!;
}

/**
 * The divider says the width the pane is drawn at, and how wide it could be in this window: a
 * window too small for both remembered widths draws the panes narrower than remembered.
 */
function describeWidth(body: HTMLElement, divider: HTMLElement, pane: Pane): void {
  const other = paneOf(body, pane === 'tree' ? 'side' : 'tree');
  const room = body.clientWidth - CENTRE_MIN - other.offsetWidth;
  const max = Math.max(MIN_PANE_WIDTHS[pane], Math.min(MAX_PANE_WIDTHS[pane], room));
  const shown = paneOf(body, pane).offsetWidth;
  divider.setAttribute('aria-valuemax', String(max));
  divider.setAttribute('aria-valuenow', String(shown > 0 ? Math.min(shown, max) : max));
}

/** Wires the two dividers in `body` and keeps the layout at the remembered widths. */
export function mountPaneDividers(body: HTMLElement, store: WorkspaceStore): void {
  const panes: Pane[] = ['tree', 'side'];
  const dividers = panes.map((pane) => {
    const divider = body.querySelector<HTMLElement>(`.${pane}-divider`)!;
    wire(body, divider, pane, store);
    return [pane, divider] as const;
  });
  const describe = () => {
    for (const [pane, divider] of dividers) describeWidth(body, divider, pane);
  };
  effect(() => {
    const widths = store.settings.paneWidths.value;
    for (const [pane] of dividers) setLayoutWidth(body, pane, widths[pane]);
    describe();
  });
  // The window's width decides how much of the remembered widths can be drawn.
  if (typeof ResizeObserver !== 'undefined') new ResizeObserver(describe).observe(body);
}
