// The review model: comments, the reviewed project's descriptor, the audit
// snapshot and the agent instructions, held in signals, plus the hand-off bundle.
//
// Invariant: `comments` is only ever replaced by a new list, and a comment is
// never changed in place, so a record handed out keeps its values.

import { computed, signal } from '../core/signals';
import type { ReadonlySignal } from '../core/signals';
import type { RagHit } from '../clients/rag';
import { exportedHit, reviewDocument, reviewJsonText } from './review-json';
import type { ReviewDocument, ReviewState } from './review-json';
import { reviewMarkdown } from './review-markdown';
import { commentId, commentNumber } from './review-order';
import type { ResumedReview } from './review-resume';
import type { AuditSnapshot, ReviewComment } from './review-types';
import type { ProjectDescriptor } from './stack';
import type { GitRecord } from './project-changes';

/** Folder of "review.json", relative to the project root. */
export const BUNDLE_DIR = '.quarn/review';

export interface NewComment {
  file: string;
  language?: string;
  start: number;
  end?: number;
  snippet?: string;
  severity?: string;
  body?: string;
  tags?: readonly string[];
}

/** What the reviewer may change in a comment. */
export interface CommentEdit {
  severity: string;
  body: string;
  tags: readonly string[];
}

export interface RemovedComment {
  comment: ReviewComment;
  index: number;
}

interface ReviewSignals {
  project: ReadonlySignal<ProjectDescriptor | null>;
  comments: ReadonlySignal<ReviewComment[]>;
  audit: ReadonlySignal<AuditSnapshot | null>;
  instructions: ReadonlySignal<string>;
  git: ReadonlySignal<GitRecord | null>;
}

function reviewStateOf(model: ReviewSignals): ReviewState {
  return {
    project: model.project.value,
    comments: model.comments.value,
    audit: model.audit.value,
    instructions: model.instructions.value,
    git: model.git.value,
  };
}

export function createReviewModel() {
  const project = signal<ProjectDescriptor | null>(null);
  const comments = signal<ReviewComment[]>([]);
  const audit = signal<AuditSnapshot | null>(null);
  const instructions = signal<string>('');
  /** What the review was measured against, when the project is a git repository. */
  const git = signal<GitRecord | null>(null);
  const commentCount = computed(() => comments.value.length);
  // Never reset: ids stay unique across folders and the demo for the life of the app.
  let counter = 0;

  function addComment(input: NewComment): ReviewComment {
    counter += 1;
    const comment: ReviewComment = {
      id: commentId(counter),
      file: input.file,
      language: input.language ?? '',
      range: { start: input.start, end: input.end ?? input.start },
      snippet: input.snippet ?? '',
      severity: input.severity ?? 'should',
      body: input.body ?? '',
      tags: [...(input.tags ?? [])],
      ragContext: [],
      createdAt: null,
    };
    comments.value = [...comments.value, comment];
    return comment;
  }

  /** Replaces the comment with `id` by `change(comment)`; an unknown id changes nothing. */
  function replaceComment(id: string, change: (c: ReviewComment) => ReviewComment): void {
    const list = comments.value;
    const index = list.findIndex((c) => c.id === id);
    if (index < 0) return;
    const next = [...list];
    next[index] = change(list[index]);
    comments.value = next;
  }

  /** Puts each record in the place of the comment with its id, in one change; unknown ids are passed over. */
  function replaceComments(records: readonly ReviewComment[]): void {
    if (records.length === 0) return;
    const byId = new Map(records.map((c) => [c.id, c]));
    comments.value = comments.value.map((c) => byId.get(c.id) ?? c);
  }

  function updateComment(id: string, partial: Partial<ReviewComment>): void {
    replaceComment(id, (c) => ({ ...c, ...partial }));
  }

  /**
   * The reviewer's new severity, body and tags for a comment, stamped with `updatedAt`; its id,
   * place, quoted lines, grounding and `createdAt` stay. Yields the new record, or null for an
   * unknown id.
   */
  function editComment(id: string, change: CommentEdit, updatedAt: string): ReviewComment | null {
    let edited: ReviewComment | null = null;
    replaceComment(id, (c) => {
      edited = {
        ...c,
        severity: change.severity,
        body: change.body,
        tags: [...change.tags],
        updatedAt,
      };
      return edited;
    });
    return edited;
  }

  /** Removes a comment and yields it with its place in the list, for an undo; null when unknown. */
  function removeComment(id: string): RemovedComment | null {
    const list = comments.value;
    const index = list.findIndex((c) => c.id === id);
    if (index < 0) return null;
    comments.value = list.filter((c) => c.id !== id);
    return { comment: list[index], index };
  }

  /** Puts a removed comment back where it was (or at the end when the list has since shrunk). */
  function reinsertComment(removed: RemovedComment): void {
    const list = comments.value;
    if (list.some((c) => c.id === removed.comment.id)) return;
    const next = [...list];
    next.splice(Math.min(removed.index, next.length), 0, removed.comment);
    comments.value = next;
  }

  /**
   * Takes over a review read back from an earlier export: its comments, audit and instructions
   * replace the current ones. New comments are numbered after the highest id read, so they
   * never take an id the review already holds.
   */
  function resume(review: ResumedReview): void {
    for (const c of review.comments) counter = Math.max(counter, commentNumber(c.id));
    comments.value = [...review.comments];
    audit.value = review.audit;
    instructions.value = review.instructions;
  }

  /** Empties the review for another project; ids keep counting. */
  function clear(): void {
    comments.value = [];
    audit.value = null;
    instructions.value = '';
  }

  function attachRag(id: string, hits?: readonly RagHit[] | null): void {
    const ragContext = (hits ?? []).map(exportedHit);
    replaceComment(id, (c) => ({ ...c, ragContext }));
  }

  function commentsForFile(path: string): ReviewComment[] {
    return comments.value.filter((c) => c.file === path);
  }

  const state = () => reviewStateOf({ project, comments, audit, instructions, git });

  function toJSON(generatedAt: string): ReviewDocument {
    return reviewDocument(state(), generatedAt);
  }

  function toMarkdown(generatedAt: string): string {
    return reviewMarkdown(state(), generatedAt);
  }

  /** The two bundle files, in this order, both built for the same export time. */
  function toBundle(generatedAt: string): Record<string, string> {
    return {
      'review.md': toMarkdown(generatedAt),
      [`${BUNDLE_DIR}/review.json`]: reviewJsonText(toJSON(generatedAt)),
    };
  }

  return {
    project,
    comments,
    audit,
    instructions,
    git,
    commentCount,
    addComment,
    updateComment,
    replaceComments,
    editComment,
    removeComment,
    reinsertComment,
    resume,
    clear,
    attachRag,
    commentsForFile,
    toJSON,
    toMarkdown,
    toBundle,
  };
}

export type ReviewModel = ReturnType<typeof createReviewModel>;
