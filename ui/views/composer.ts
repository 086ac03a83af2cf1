// The inline comment composer that follows the selection's last line. What is typed goes to the
// store's draft at once, so a composer drawn again (the selection extended, the pane mode
// changed) comes back with the same severity, tags and text; only Cancel, Escape and Add (or
// Save, for a comment being edited) empty it.
import { html } from '../core/html';
import { batch } from '../core/signals';
import { groundingQuery, parseTags } from '../app/comment-text';
import type { LineRange } from '../app/review-types';
import type { WorkspaceStore } from '../app/store';
import { chooseSeverity, chosenSeverity, severityChoice } from './severity-choice';

/** Composers made so far: each names itself by its own head. */
let composers = 0;

export function rangeLabel(range: LineRange): string {
  return range.start === range.end ? `line ${range.start}` : `lines ${range.start}–${range.end}`;
}

export function renderComposer(store: WorkspaceStore, selection: LineRange): HTMLElement {
  const draft = store.draft.peek();
  const editing = draft.editing;
  const edited =
    editing === null ? null : store.review.comments.peek().find((c) => c.id === editing);
  // The comment being edited keeps its own lines, wherever the selection has gone since.
  const place = edited ? edited.range : selection;
  const close = () => {
    batch(() => {
      store.clearDraft();
      store.selection.value = null;
    });
  };
  const chosen = () => chosenSeverity(severity) ?? draft.severity;
  const keep = () => {
    store.draft.value = {
      severity: chosen(),
      body: body.value,
      tags: parseTags(tags.value),
      editing,
    };
  };
  const submit = () => {
    const text = body.value.trim();
    if (!text) {
      body.focus();
      return;
    }
    const input = { severity: chosen(), body: text, tags: parseTags(tags.value) };
    // One batch: the comment, its grounding and the closed composer reach the views together.
    batch(() => {
      if (editing !== null) {
        store.saveEdit(input);
      } else {
        const comment = store.addCommentForSelection(input);
        if (comment && ground.checked)
          void store.groundComment(comment.id, groundingQuery(text, comment.snippet));
      }
      close();
    });
  };
  // Ctrl+Enter adds from any of the composer's fields, Escape closes it from any of them.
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
  const head = edited ? `Edit comment on ${rangeLabel(place)}` : `Comment on ${rangeLabel(place)}`;
  const headId = `ic-head-${++composers}`;
  const groundBox = edited
    ? ''
    : html`<label class="ground-inline"><input class="ic-ground" type="checkbox" checked>ground with RAG</label>`;

  const fragment = html`<div class="inline-composer" role="group" aria-labelledby=${headId} @click=${ownClick} @keydown=${keys}><div class="ic-head" id=${headId}>${head}</div><div class="ic-row">${severityChoice(draft.severity, () => keep())}<input class="input ic-tags" aria-label="Tags" type="text" placeholder="tags: security, orm" spellcheck="false" value=${draft.tags.join(', ')} @input=${keep}></div><textarea class="input area ic-body" aria-label="Comment" rows="3" placeholder="What should the agent fix or check here?" @input=${keep}></textarea><div class="ic-actions">${groundBox}<div class="spacer"></div><button class="btn small ic-cancel" @click=${close}>Cancel</button><button class="btn small accent ic-add" @click=${submit}>${edited ? 'Save' : 'Add comment'}</button></div></div>`;
  const composer = fragment.firstElementChild as HTMLElement;
  const field = <T extends Element>(selector: string) => composer.querySelector<T>(selector)!;
  const severity = field<HTMLElement>('.ic-sev');
  const tags = field<HTMLInputElement>('.ic-tags');
  const body = field<HTMLTextAreaElement>('.ic-body');
  const ground = composer.querySelector<HTMLInputElement>('.ic-ground') ?? { checked: false };
  chooseSeverity(severity, draft.severity);
  body.value = draft.body;
  return composer;
}
