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
import { commentId } from './review-order';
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

  function updateComment(id: string, partial: Partial<ReviewComment>): void {
    replaceComment(id, (c) => ({ ...c, ...partial }));
  }

  function removeComment(id: string): void {
    const list = comments.value;
    if (!list.some((c) => c.id === id)) return;
    comments.value = list.filter((c) => c.id !== id);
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
    removeComment,
    attachRag,
    commentsForFile,
    toJSON,
    toMarkdown,
    toBundle,
  };
}

export type ReviewModel = ReturnType<typeof createReviewModel>;
