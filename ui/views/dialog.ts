// The in-page dialog for the store's open question: a message, an optional text field, and two
// buttons. Escape and the cancel button stop; Enter in the field and the confirm button go ahead.
// The same dialog serves the desktop host and the browser.
import { html } from '../core/html';
import type { OpenQuestion } from '../app/questions';
import type { WorkspaceStore } from '../app/store';
import { keepTabInside } from './focus-trap';

function dialogOf(question: OpenQuestion, store: WorkspaceStore): DocumentFragment {
  const go = () => store.questions.answer(field ? field.value.trim() : '');
  const stop = () => store.questions.answer(null);
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      stop();
    } else if (event.key === 'Enter' && event.target === field) {
      event.preventDefault();
      go();
    } else {
      keepTabInside(event.currentTarget as HTMLElement, event);
    }
  };
  const input =
    question.field === undefined
      ? ''
      : html`<input class="input dialog-field" type="text" spellcheck="false" aria-label=${question.message} value=${question.field}>`;
  const problem =
    question.problem === undefined
      ? ''
      : html`<div class="dialog-problem" role="alert">${question.problem}</div>`;
  const fragment = html`<div class="dialog-backdrop"><div class="dialog" role="dialog" aria-modal="true" aria-label=${question.message} @keydown=${keys}><p class="dialog-message">${question.message}</p>${input}${problem}<div class="dialog-actions"><button class="btn dialog-cancel" @click=${stop}>${question.cancel}</button><button class="btn accent dialog-confirm" @click=${go}>${question.confirm}</button></div></div></div>`;
  const field = fragment.querySelector<HTMLInputElement>('.dialog-field');
  return fragment;
}

export function renderDialog(container: HTMLElement, store: WorkspaceStore): void {
  const question = store.questions.current.value;
  if (!question) {
    container.replaceChildren();
    return;
  }
  container.replaceChildren(dialogOf(question, store));
  // Losing work takes a deliberate choice: the focus starts on the field or on the safe button.
  const first =
    container.querySelector<HTMLInputElement>('.dialog-field') ??
    container.querySelector<HTMLButtonElement>('.dialog-cancel');
  first?.focus();
  if (first instanceof HTMLInputElement) first.select();
}
