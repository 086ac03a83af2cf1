// The review side panel: the live-handoff strip, every review comment in export order, and the
// live-audit card with its index search. Rebuilt whole whenever the comments, the removal that
// can be undone, the audit snapshot, the MCP status or the live switch change; it reads no other
// signal while it is built.
// Comment text, tags, paths and search hits only ever go in as text.
import { html } from '../core/html';
import { countOf, migrationFact } from '../app/audit-counts';
import { groundingQuery } from '../app/comment-text';
import { orderComments, severityLabel } from '../app/review-order';
import type { RemovedComment } from '../app/review';
import type { AuditSnapshot, RagHit, ReviewComment } from '../app/review-types';
import type { IndexSearchOutcome, WorkspaceStore } from '../app/store';
import { isJsonObject } from '../core/json';
import { rangeLabel } from './composer';

export const MAX_SHOWN_HITS = 12;

const STATUS_CLASS: Record<string, string> = { connected: 'ok', connecting: 'warn', error: 'bad' };

/** "…/" and the last two segments when the path has more than two. */
export function shortPath(path: string): string {
  const segments = path.split('/');
  return segments.length > 2 ? `…/${segments.slice(-2).join('/')}` : path;
}

export function placeText(start: number, end: number): string {
  return start === end ? `L${start}` : `L${start}–${end}`;
}

/** Where a comment stood before its lines moved: "moved from L12–14", "moved from L3". */
export function movedText(from: { start: number; end: number }): string {
  return `moved from ${placeText(from.start, from.end)}`;
}

/** The marks of a comment whose file changed: outdated, or moved from where it was made. */
function relocationMarks(comment: ReviewComment): DocumentFragment | null {
  if (comment.outdated === true)
    return html`<span class="c-outdated" title="Its quoted lines are no longer in the file: the lines shown are where they were">outdated</span>`;
  if (comment.movedFrom)
    return html`<span class="c-moved" title="Its quoted lines moved when the file changed">${movedText(comment.movedFrom)}</span>`;
  return null;
}

/** Score × 100 rounded half up, divided by 100, in its shortest form: 0.876 → "0.88". */
export function hitScore(score: unknown): string {
  return String(Math.round(Number(score) * 100) / 100);
}

/** The hit's `path`, else `file`, else `source`, else empty text. */
export function hitPath(hit: unknown): string {
  if (!isJsonObject(hit)) return '';
  for (const key of ['path', 'file', 'source']) {
    const value = hit[key];
    if (value !== undefined && value !== null && value !== '') return String(value);
  }
  return '';
}

// --- Comment rows -------------------------------------------------------------------------

/** The body's lines with a line break between each. */
function bodyLines(body: string): unknown[] {
  return body.split('\n').map((line, i) => (i > 0 ? [html`<br>`, line] : line));
}

function tagRow(tags: readonly string[]): DocumentFragment | string {
  if (tags.length === 0) return '';
  return html`<div class="tags">${tags.map((tag) => html`<span class="tag-chip">${tag}</span>`)}</div>`;
}

function snippet(hit: RagHit): DocumentFragment {
  const score =
    hit.score === null ? '' : html`<span class="hit-score">${hitScore(hit.score)}</span>`;
  return html`<div class="ground-hit"><div class="ground-hit-head"><span class="ground-source" title=${hit.source}>${hit.source || '(no source)'}</span>${score}</div><pre class="ground-text">${hit.text}</pre></div>`;
}

function grounding(comment: ReviewComment, store: WorkspaceStore): DocumentFragment {
  const count = comment.ragContext.length;
  if (count > 0) {
    // A <details> opens and closes by itself, so the panel keeps no state for it.
    return html`<details class="c-ground"><summary>✓ ${count} grounded snippet(s)</summary>${comment.ragContext.map(snippet)}</details>`;
  }
  const ground = () =>
    void store.groundComment(comment.id, groundingQuery(comment.body, comment.snippet));
  return html`<button class="link-btn" @click=${ground}>ground with RAG</button>`;
}

export function renderCommentRow(comment: ReviewComment, store: WorkspaceStore): HTMLElement {
  const { start, end } = comment.range;
  const edit = () => void store.startEdit(comment.id);
  const remove = () => store.removeComment(comment.id);
  // Enter on the focused comment itself (not on one of its buttons or its snippets) edits it.
  const keys = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && event.target === event.currentTarget) {
      event.preventDefault();
      edit();
    }
  };
  const cls =
    comment.outdated === true
      ? `comment sev-${comment.severity} outdated`
      : `comment sev-${comment.severity}`;
  // Focused, it is read by what it is: "Must fix comment on src/app.py, lines 3–5".
  const name = `${severityLabel(comment.severity)} comment on ${comment.file}, ${rangeLabel(comment.range)}`;
  const fragment = html`<div class=${cls} tabindex="0" role="article" aria-label=${name} data-id=${comment.id} @keydown=${keys}>
  <div class="c-head"><span class="c-sev">${severityLabel(comment.severity)}</span><span class="c-file" title=${comment.file}>${shortPath(comment.file)}</span><span class="c-where">${placeText(start, end)}</span>${relocationMarks(comment)}<span class="spacer"></span><button class="icon-btn c-edit" title="Edit in the file" aria-label="Edit comment" @click=${edit}><span aria-hidden="true">↳</span></button><button class="icon-btn danger c-remove" title="Remove" aria-label="Remove comment" @click=${remove}><span aria-hidden="true">✕</span></button></div>
  <div class="c-body">${bodyLines(comment.body)}</div>
  ${tagRow(comment.tags)}${grounding(comment, store)}
</div>`;
  return fragment.firstElementChild as HTMLElement;
}

// --- Index search -------------------------------------------------------------------------

function muted(text: string): DocumentFragment {
  return html`<div class="muted">${text}</div>`;
}

function hitRow(hit: unknown, store: WorkspaceStore): DocumentFragment {
  const path = hitPath(hit);
  const score = isJsonObject(hit) ? hit.score : undefined;
  const open = () => {
    if (path !== '') void store.openFile(path.startsWith('./') ? path.slice(2) : path);
  };
  const scoreCell =
    score === undefined || score === null
      ? ''
      : html`<span class="hit-score">${hitScore(score)}</span>`;
  return html`<button class="hit" type="button" @click=${open}><span class="hit-path" title=${path}>${shortPath(path)}</span>${scoreCell}</button>`;
}

/** A results area remembers the last search started in it; an earlier one that answers later is dropped. */
interface SearchResults extends HTMLElement {
  latestSearch?: object;
}

/** Searches the project index for the trimmed query and fills `results` with up to 12 hits. */
export async function runIndexSearch(
  store: WorkspaceStore,
  query: string,
  results: HTMLElement,
): Promise<void> {
  const text = query.trim();
  if (text === '') return;
  const area = results as SearchResults;
  const ticket = {};
  area.latestSearch = ticket;
  results.replaceChildren(muted('Searching…'));
  const outcome = await store.indexSearch(text);
  if (area.latestSearch !== ticket) return;
  results.replaceChildren();
  const hits = outcome.state === 'answered' ? outcome.hits : null;
  if (hits === null || hits.length === 0) {
    results.appendChild(muted(searchNote(outcome)));
    return;
  }
  for (const hit of hits.slice(0, MAX_SHOWN_HITS)) results.appendChild(hitRow(hit, store));
}

/** What the results area says when it shows no hits. */
export function searchNote(outcome: IndexSearchOutcome): string {
  switch (outcome.state) {
    case 'not-connected':
      return "Not connected: connect to the project's development server first.";
    case 'failed':
      return 'Search failed (see the status line).';
    case 'cancelled':
      return 'Search cancelled.';
    case 'answered':
      return outcome.hits === null ? 'The server answered no list of hits.' : 'No results.';
  }
}

// --- The panel ----------------------------------------------------------------------------

function liveStrip(on: boolean): DocumentFragment {
  return on
    ? html`<div class="live-strip on"><span class="dot"></span><span>Live handoff <b>on</b> — comments stream to <code>.quarn/review/live.jsonl</code></span></div>`
    : html`<div class="live-strip"><span class="dot"></span><span class="muted">Live handoff off — comments ship only on Export.</span></div>`;
}

function undoStrip(
  removed: RemovedComment | null,
  store: WorkspaceStore,
): DocumentFragment | string {
  if (!removed) return '';
  return html`<div class="undo-strip" role="status">Comment removed · <button class="link-btn undo-remove" @click=${() => store.undoRemove()}>Undo</button></div>`;
}

function commentsCard(comments: readonly ReviewComment[], store: WorkspaceStore): DocumentFragment {
  const rows =
    comments.length === 0
      ? html`<div class="empty">No comments yet.</div>`
      : orderComments(comments).map((comment) => renderCommentRow(comment, store));
  return html`<div class="card grow">
  <div class="card-title">Review comments <span class="count">${comments.length}</span></div>
  ${undoStrip(store.removed.value, store)}
  <div id="comment-list">${rows}</div>
</div>`;
}

function auditFacts(audit: AuditSnapshot | null): DocumentFragment {
  if (!audit) {
    return html`<div class="muted">Connect + Audit to snapshot routes, ORM and migrations from <code>/__dev/mcp</code>.</div>`;
  }
  return html`<div class="audit-facts"><span>Routes: <b>${countOf(audit.routes)}</b></span><span>ORM models: <b>${countOf(audit.orm)}</b></span><span>Migrations: <b>${migrationFact(audit.migrations)}</b></span></div>`;
}

function auditCard(
  audit: AuditSnapshot | null,
  status: string,
  store: WorkspaceStore,
): DocumentFragment {
  const search = () => void runIndexSearch(store, input.value, results);
  const enter = (event: KeyboardEvent) => {
    if (event.key === 'Enter') search();
  };
  const card = html`<div class="card">
  <div class="card-title">Live audit <span class="status-dot ${STATUS_CLASS[status] ?? 'muted'}">${status}</span></div>
  ${auditFacts(audit)}
  <div class="mcp-search"><input id="mcp-q" class="input" aria-label="Search the project index" placeholder="index_search the codebase…" spellcheck="false" @keydown=${enter}><button class="btn small" @click=${search}>Search</button></div>
  <div id="mcp-results"></div>
</div>`;
  const input = card.querySelector<HTMLInputElement>('#mcp-q')!;
  const results = card.querySelector<HTMLElement>('#mcp-results')!;
  return card;
}

export function renderSidePanel(container: HTMLElement, store: WorkspaceStore): void {
  const comments = store.review.comments.value;
  const audit = store.review.audit.value;
  const status = store.mcpStatus.value;
  const live = store.liveHandoff.value;

  container.replaceChildren(
    liveStrip(live),
    commentsCard(comments, store),
    auditCard(audit, status, store),
  );
}
