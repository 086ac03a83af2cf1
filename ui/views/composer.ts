// The inline comment composer that follows the selection's last line. It keeps its text only in
// its own fields: every rebuild of the code view gives a fresh, empty composer.
import { html } from '../core/html';
import { batch } from '../core/signals';
import { groundingQuery, parseTags } from '../app/comment-text';
import { SEVERITIES } from '../app/review-order';
import type { LineRange } from '../app/review-types';
import type { WorkspaceStore } from '../app/store';

const DEFAULT_SEVERITY = 'should';

export function rangeLabel(range: LineRange): string {
  return range.start === range.end ? `line ${range.start}` : `lines ${range.start}–${range.end}`;
}

function severityOptions(): DocumentFragment[] {
  return SEVERITIES.map(
    (severity) =>
      html`<option value=${severity.id} ?selected=${severity.id === DEFAULT_SEVERITY}>${severity.label}</option>`,
  );
}

export function renderComposer(store: WorkspaceStore, selection: LineRange): HTMLElement {
  const close = () => {
    store.selection.value = null;
  };
  const submit = () => {
    const text = body.value.trim();
    if (!text) {
      body.focus();
      return;
    }
    // One batch: the comment, its grounding and the closed composer reach the views together.
    batch(() => {
      const comment = store.addCommentForSelection({
        severity: severity.value,
        body: text,
        tags: parseTags(tags.value),
      });
      if (comment && ground.checked)
        void store.groundComment(comment.id, groundingQuery(text, comment.snippet));
      close();
    });
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      submit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  };
  // The code view selects lines on clicks; clicks in here are the composer's own.
  const ownClick = (event: Event) => event.stopPropagation();

  const fragment = html`<div class="inline-composer" @click=${ownClick}><div class="ic-head">Comment on ${rangeLabel(selection)}</div><div class="ic-row"><select class="input ic-sev">${severityOptions()}</select><input class="input ic-tags" type="text" placeholder="tags: security, orm" spellcheck="false"></div><textarea class="input area ic-body" rows="3" placeholder="What should the agent fix or check here?" @keydown=${keys}></textarea><div class="ic-actions"><label class="ground-inline"><input class="ic-ground" type="checkbox" checked>ground with RAG</label><div class="spacer"></div><button class="btn small ic-cancel" @click=${close}>Cancel</button><button class="btn small accent ic-add" @click=${submit}>Add comment</button></div></div>`;
  const composer = fragment.firstElementChild as HTMLElement;
  const field = <T extends Element>(selector: string) => composer.querySelector<T>(selector)!;
  const severity = field<HTMLSelectElement>('.ic-sev');
  const tags = field<HTMLInputElement>('.ic-tags');
  const body = field<HTMLTextAreaElement>('.ic-body');
  const ground = field<HTMLInputElement>('.ic-ground');
  return composer;
}
