// The find bar over the code view: a query box, the count of matches ("3 of 12"), previous and
// next, match case, and close. Enter goes to the next match, Shift+Enter to the previous one,
// Escape closes the bar; F3 and Shift+F3 are the page's own shortcuts. The bar keeps its query
// while other files are opened; what it finds is the code view's business (`FindTarget`).
import { html } from '../core/html';

/** What the bar asks of the code view it searches. */
export interface FindTarget {
  /** Finds `query` in the open file, going to the first match from the cursor with `reveal`;
   * answers the count text. */
  search(query: string, matchCase: boolean, reveal: boolean): string;
  /** Goes to the next match (the previous with `back`); answers the count text. */
  step(back: boolean): string;
  /** The bar has closed: the marks go and the focus goes back to the code. */
  closed(): void;
}

export class FindBar {
  readonly element: HTMLElement;
  readonly #input: HTMLInputElement;
  readonly #count: HTMLElement;
  readonly #matchCase: HTMLButtonElement;
  readonly #target: () => FindTarget | null;
  #open = false;

  constructor(target: () => FindTarget | null) {
    this.#target = target;
    this.element =
      html`<div class="find-bar" role="search" aria-label="Find in file"><input class="input find-input" type="text" spellcheck="false" autocomplete="off" placeholder="Find in file" aria-label="Find in file" aria-keyshortcuts="Control+F"><span class="find-count" role="status"></span><button class="btn small find-case" type="button" aria-pressed="false" title="Match case">Aa</button><button class="btn small find-prev" type="button" title="Previous match (Shift+Enter, Shift+F3)" aria-label="Previous match">↑</button><button class="btn small find-next" type="button" title="Next match (Enter, F3)" aria-label="Next match">↓</button><button class="btn small find-close" type="button" title="Close (Escape)" aria-label="Close find">✕</button></div>`
        .firstElementChild as HTMLElement;
    const field = <T extends Element>(selector: string) => this.element.querySelector<T>(selector)!;
    this.#input = field<HTMLInputElement>('.find-input');
    this.#count = field<HTMLElement>('.find-count');
    this.#matchCase = field<HTMLButtonElement>('.find-case');
    this.#input.addEventListener('input', () => this.refresh(true));
    this.#input.addEventListener('keydown', (event) => this.#inputKeys(event));
    this.element.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      this.close();
    });
    this.#matchCase.addEventListener('click', () => {
      this.#matchCase.setAttribute('aria-pressed', String(!this.matchCase));
      this.refresh(true);
    });
    field<HTMLButtonElement>('.find-prev').addEventListener('click', () => this.step(true));
    field<HTMLButtonElement>('.find-next').addEventListener('click', () => this.step(false));
    field<HTMLButtonElement>('.find-close').addEventListener('click', () => this.close());
  }

  get isOpen(): boolean {
    return this.#open;
  }

  get query(): string {
    return this.#open ? this.#input.value : '';
  }

  get matchCase(): boolean {
    return this.#matchCase.getAttribute('aria-pressed') === 'true';
  }

  /** Opens the bar (with `text` as the query when given) and puts the focus in its box. */
  open(text?: string): void {
    const changed = text !== undefined && text !== this.#input.value;
    if (text !== undefined) this.#input.value = text;
    const opening = !this.#open;
    this.#open = true;
    if (opening || changed) this.refresh(true);
    this.#input.focus();
    this.#input.select();
  }

  /** Searches again for what the box holds (another file may be open); with `reveal` the code
   * goes to the first match from its cursor. */
  refresh(reveal: boolean): void {
    const target = this.#target();
    this.#count.textContent = target ? target.search(this.query, this.matchCase, reveal) : '';
  }

  /** Goes to the next match, or the previous one with `back`. */
  step(back: boolean): void {
    const target = this.#target();
    if (target && this.#open) this.#count.textContent = target.step(back);
  }

  close(): void {
    if (!this.#open) return;
    this.#open = false;
    this.element.remove();
    this.#target()?.closed();
  }

  /** True while the focus is in the bar. */
  hasFocus(): boolean {
    return this.element.contains(this.element.ownerDocument.activeElement);
  }

  /** Puts the focus back in the box (after the bar was drawn again). */
  focus(): void {
    this.#input.focus({ preventScroll: true });
  }

  #inputKeys(event: KeyboardEvent): void {
    if (event.key !== 'Enter' || event.ctrlKey || event.metaKey || event.altKey) return;
    event.preventDefault();
    this.step(event.shiftKey);
  }
}
