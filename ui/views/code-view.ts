// The code view: the open file, one row per line with its number, comment marker and source,
// and the composer after the selection's last row. Rebuilt whole on every run.
import { html } from '../core/html';
import type { WorkspaceStore } from '../app/store';
import type { LineRange } from '../app/review-types';
import { renderComposer } from './composer';
import {
  MAX_SHOWN_LINES,
  buildCodeBody,
  linesOfAnotherPath,
  rowBlocks,
  rowElement,
} from './code-rows';

export { MAX_HIGHLIGHTED_LINES, MAX_SHOWN_LINES, bannerText, commentCounts } from './code-rows';

export function selectLine(store: WorkspaceStore, line: number, shift: boolean): void {
  const current = store.selection.value;
  // The anchor is the existing start, never the line clicked last.
  store.selection.value =
    shift && current
      ? { start: Math.min(current.start, line), end: Math.max(current.start, line) }
      : { start: line, end: line };
}

function placeholder(): DocumentFragment {
  return html`<div class="placeholder">
    <h2>Review, don't edit.</h2>
    <p>Open a Quarn project (or click <strong>Demo</strong>), pick a file, then <strong>click any line</strong> to comment on it. Ground comments against the RAG, snapshot the live MCP audit, flip on <strong>Live handoff</strong> so an agent can start fixing mid-review, then <strong>Export</strong> — <code>review.md</code> lands in the project root, machine files in <code>.quarn/review/</code>.</p>
  </div>`;
}

export function selectionText(selection: LineRange): string {
  return selection.start === selection.end
    ? `lines ${selection.start} selected`
    : `lines ${selection.start}–${selection.end} selected`;
}

function header(path: string, language: string, selection: LineRange | null): DocumentFragment {
  const info = selection
    ? html`<span class="sel-info">${selectionText(selection)}</span>`
    : html`<span class="hint">Click a line to comment · Shift-click to extend</span>`;
  return html`<div class="code-header"><span class="path">${path}</span><span class="lang">${language}</span><span class="spacer"></span>${info}</div>`;
}

function emptyBody(): HTMLElement {
  const body = document.createElement('div');
  body.className = 'code';
  return body;
}

export function renderCodeView(container: HTMLElement, store: WorkspaceStore): void {
  const path = store.currentPath.value;
  const lines = store.currentLines.value;
  const selection = store.selection.value ?? null;
  const language = store.currentLanguage();
  const comments = path ? store.review.commentsForFile(path) : [];

  if (!path) {
    container.replaceChildren(placeholder());
    return;
  }
  if (linesOfAnotherPath(path, lines)) {
    container.replaceChildren(header(path, language, selection), emptyBody());
    return;
  }
  const body = buildCodeBody(
    container,
    path,
    lines,
    language,
    selection,
    comments.map((c) => c.range),
  );
  body.onclick = (event) => {
    const row = (event.target as Element | null)?.closest?.('.cl');
    const line = row && body.contains(row) ? Number(row.firstElementChild!.textContent) : 0;
    if (line) selectLine(store, line, event.shiftKey);
  };

  const shown = Math.min(lines.length, MAX_SHOWN_LINES);
  const lastRow =
    selection && selection.end <= shown ? rowElement(rowBlocks(body), selection.end) : undefined;
  const composer = selection && lastRow ? renderComposer(store, selection) : null;
  if (composer) lastRow!.after(composer);

  // Everything but the rows goes; rows taken again from the last redraw stay where they are, so
  // that thousands of rows are neither detached nor attached again for a click on a line.
  for (const child of [...container.childNodes]) if (child !== body) child.remove();
  if (body.parentNode !== container) container.appendChild(body);
  container.prepend(header(path, language, selection));
  composer?.querySelector<HTMLTextAreaElement>('.ic-body')?.focus();
}
