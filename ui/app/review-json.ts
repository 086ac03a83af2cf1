// "review.json": the machine-readable hand-off document.

import type { LayoutRoot, ProjectDescriptor } from './stack';
import type { RagHit } from '../clients/rag';
import type { AuditSnapshot, ReviewComment } from './review-types';
import { orderComments } from './review-order';
import { jsonText } from './json-text';
import type { GitRecord } from './project-changes';

export const SCHEMA_VERSION = '1.0';
export const GENERATOR = `quarn-code-viewer ${__QUARN_VERSION__}`;

/** The state a bundle is built from. */
export interface ReviewState {
  project: ProjectDescriptor | null;
  comments: readonly ReviewComment[];
  audit: AuditSnapshot | null;
  instructions: string;
  /** What the review was measured against; absent or null when the project is no repository. */
  git?: GitRecord | null;
}

export interface ExportedProject {
  label: string;
  stack: string | null;
  language: string;
  confidence: number;
  layoutRoots: LayoutRoot[];
}

export interface ReviewDocument {
  schemaVersion: string;
  generator: string;
  generatedAt: string;
  project: ExportedProject | null;
  instructions: string;
  audit: AuditSnapshot | null;
  comments: ReviewComment[];
  /** Only when the project is a git repository: a project that is not one exports as before. */
  git?: GitRecord;
}

function exportedProject(d: ProjectDescriptor): ExportedProject {
  return {
    label: d.label,
    stack: d.stack,
    language: d.language,
    confidence: d.confidence,
    layoutRoots: (d.layoutRoots ?? []).map((r) => ({ kind: r.kind, path: r.path })),
  };
}

export function reviewDocument(state: ReviewState, generatedAt: string): ReviewDocument {
  return {
    schemaVersion: SCHEMA_VERSION,
    generator: GENERATOR,
    generatedAt,
    project: state.project ? exportedProject(state.project) : null,
    instructions: state.instructions,
    audit: state.audit,
    comments: orderComments(state.comments).map((c) => exportedComment(c, generatedAt)),
    ...(state.git ? { git: exportedGit(state.git) } : {}),
  };
}

/** The git record with its members in their documented order. */
function exportedGit(g: GitRecord): GitRecord {
  return { branch: g.branch, commit: g.commit, base: g.base, baseCommit: g.baseCommit };
}

/** A grounding hit with its members in their documented order; a score that is not finite is null. */
export function exportedHit(h: RagHit): RagHit {
  const score = typeof h.score === 'number' && Number.isFinite(h.score) ? h.score : null;
  return { text: h.text, source: h.source, score, language: h.language };
}

/**
 * A comment with exactly its documented members, in their documented order, whatever
 * order the record was built in; `createdAt` is the export time when the comment has none,
 * `updatedAt` follows it only on a comment that was edited, and `outdated` only on one whose
 * quoted lines are gone from its file.
 */
export function exportedComment(c: ReviewComment, generatedAt: string): ReviewComment {
  return commentRecord(c, c.createdAt ?? generatedAt);
}

/**
 * The comment's documented members in their order, with `createdAt` as given (a live line
 * carries the comment's own, null for one made in this sitting). Where a comment was moved
 * from is the viewer's own note and is not written.
 */
export function commentRecord(c: ReviewComment, createdAt: string | null): ReviewComment {
  const record: ReviewComment = {
    id: c.id,
    file: c.file,
    language: c.language,
    range: { start: c.range.start, end: c.range.end },
    snippet: c.snippet,
    severity: c.severity,
    body: c.body,
    tags: [...c.tags],
    ragContext: c.ragContext.map(exportedHit),
    createdAt,
  };
  if (c.updatedAt !== undefined) record.updatedAt = c.updatedAt;
  if (c.outdated === true) record.outdated = true;
  return record;
}

/**
 * "review.json" text: two-space indented JSON, one member per line, [] and {} for
 * empty collections, shortest numbers, "/" and non-ASCII as they are, control
 * characters as \n or \u00xx (lower-case hex), no line feed at the end; lone
 * surrogates as U+FFFD and U+0085, U+2028, U+2029 escaped (json-text.ts).
 */
export function reviewJsonText(document: ReviewDocument): string {
  return jsonText(document, 2);
}
