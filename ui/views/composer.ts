// The inline comment composer that follows the selection's last line. It keeps its text only in
// its own fields: every rebuild of the code view gives a fresh, empty composer.
import { batch } from '../core/signals';
import { groundingQuery, parseTags } from '../app/comment-text';
import { SEVERITIES } from '../app/review-order';
import type { LineRange } from '../app/review-types';
import type { WorkspaceStore } from '../app/store';

const DEFAULT_SEVERITY = 'should';

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function rangeLabel(range: LineRange): string {
  return range.start === range.end ? `line ${range.start}` : `lines ${range.start}–${range.end}`;
}

function severitySelect(): HTMLSelectElement {
  const select = el('select', 'input ic-sev');
  for (const severity of SEVERITIES) {
    const option = document.createElement('option');
    option.value = severity.id;
    option.textContent = severity.label;
    option.selected = severity.id === DEFAULT_SEVERITY;
    select.appendChild(option);
  }
  return select;
}

export function renderComposer(store: WorkspaceStore, selection: LineRange): HTMLElement {
  const composer = el('div', 'inline-composer');
  const head = el('div', 'ic-head', `Comment on ${rangeLabel(selection)}`);

  const row = el('div', 'ic-row');
  const severity = severitySelect();
  const tags = el('input', 'input ic-tags');
  tags.type = 'text';
  tags.placeholder = 'tags: security, orm';
  tags.spellcheck = false;
  row.append(severity, tags);

  const body = el('textarea', 'input area ic-body');
  body.rows = 3;
  body.placeholder = 'What should the agent fix or check here?';

  const actions = el('div', 'ic-actions');
  const groundLabel = el('label', 'ground-inline');
  const ground = el('input', 'ic-ground');
  ground.type = 'checkbox';
  ground.checked = true;
  groundLabel.append(ground, 'ground with RAG');
  const cancel = el('button', 'btn small ic-cancel', 'Cancel');
  const add = el('button', 'btn small accent ic-add', 'Add comment');
  actions.append(groundLabel, el('div', 'spacer'), cancel, add);

  composer.append(head, row, body, actions);

  const close = () => {
    store.selection.value = null;
  };
  const submit = () => {
    const text = body.value.trim();
    if (!text) {
      body.focus();
      return;
    }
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

  add.addEventListener('click', submit);
  cancel.addEventListener('click', close);
  body.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      submit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  // The code view selects lines on clicks; clicks in here are the composer's own.
  composer.addEventListener('click', (event) => event.stopPropagation());
  return composer;
}
