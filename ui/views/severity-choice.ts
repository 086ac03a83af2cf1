// The severity of the comment being written: the four severities as one group of radio buttons,
// each named in words and tinted by its severity. The page draws them itself: a native select is
// drawn by the toolkit in the desktop's web view, whose popup list follows neither palette and
// drew its highlighted choice below readable contrast. Arrow keys move the choice within the
// group, and Tab enters it at the chosen severity, as in any radio group.
import { html } from '../core/html';
import { SEVERITIES } from '../app/review-order';

/** Radio buttons group by name; every composer's group has its own. */
let groups = 0;

/** The group, with `chosen` checked; `changed` runs when another severity is chosen. */
export function severityChoice(chosen: string, changed: () => void): HTMLElement {
  const name = `ic-sev-${++groups}`;
  const choices = SEVERITIES.map(
    (severity) =>
      html`<label class=${`sev-choice sev-${severity.id}`}><input class="sev-radio" type="radio" name=${name} value=${severity.id} ?checked=${severity.id === chosen}><span>${severity.label}</span></label>`,
  );
  return html`<div class="ic-sev" role="radiogroup" aria-label="Severity" @change=${changed}>${choices}</div>`
    .firstElementChild as HTMLElement;
}

/** The severity id checked in `group`; null when none is. */
export function chosenSeverity(group: HTMLElement): string | null {
  return group.querySelector<HTMLInputElement>('.sev-radio:checked')?.value ?? null;
}

/** Checks severity `id` in `group`; an id outside the table checks nothing. */
export function chooseSeverity(group: HTMLElement, id: string): void {
  for (const radio of group.querySelectorAll<HTMLInputElement>('.sev-radio'))
    radio.checked = radio.value === id;
}
