// Live hand-off stream: while it is switched on, each new or edited comment, each removal and
// each saved plan is appended at once, as one compact JSON line, to the project's live log. An
// edit is the whole comment again under the same id: a reader keeps the latest line per id.
// The stream keeps no state; a failed append is lost and only logged.

import { appendLive } from '../bridge/bridge';
import type { ProjectRef, ProjectRoot } from '../bridge/bridge';
import { jsonText } from './json-text';
import { commentRecord } from './review-json';
import type { ReviewComment } from './review-types';
import type { ProjectDescriptor } from './stack';

export type LiveEventType = 'comment' | 'comment-removed' | 'plan';

export interface PlanSavedPayload {
  file: string;
  action: 'saved';
}

/** A comment the reviewer removed; the agent drops every line it holds with this id. */
export interface CommentRemovedPayload {
  id: string;
}

export type LivePayload =
  ReviewComment | PlanSavedPayload | CommentRemovedPayload | Record<string, unknown>;

/** One line of the live log: `type`, `at`, `project` (absent without a descriptor), then the payload. */
export interface LiveEvent {
  type: LiveEventType;
  at: string;
  project?: string;
  [member: string]: unknown;
}

/**
 * A comment as a live line carries it: its documented members in their order, as it is now
 * (`createdAt` its own, null for a comment made in this sitting).
 */
export function liveComment(comment: ReviewComment): ReviewComment {
  return commentRecord(comment, comment.createdAt);
}

export type LiveAppend = (root: ProjectRoot, line: string) => Promise<unknown>;

export interface LiveContext {
  /** The live-handoff switch. */
  enabled: boolean;
  /** The open project, or null when none is open. */
  rootRef: ProjectRef | null;
  /** The published descriptor, whose label names the project in each event. */
  project: ProjectDescriptor | null;
  /** Where lines go; the bridge's live append unless a caller substitutes one. */
  append?: LiveAppend;
  now?: () => Date;
}

export function liveEvent(
  type: LiveEventType,
  payload: LivePayload,
  project: ProjectDescriptor | null,
  at: string,
): LiveEvent {
  const head: LiveEvent = project ? { type, at, project: project.label } : { type, at };
  // A payload member named like a head member takes over that member's value in its place.
  return { ...head, ...payload } as LiveEvent;
}

/**
 * Compact JSON: a line feed in a body or snippet is written as \n and U+0085, U+2028
 * and U+2029 as \u escapes, so the event is one line for every line reader.
 */
export function liveLine(event: LiveEvent): string {
  return jsonText(event);
}

/** Sends one event when live hand-off is on and a project is open; never fails towards the caller. */
export async function streamLive(
  context: LiveContext,
  type: LiveEventType,
  payload: LivePayload,
): Promise<void> {
  if (!context.enabled || context.rootRef === null) return;
  const at = (context.now ?? (() => new Date()))().toISOString();
  const line = liveLine(liveEvent(type, payload, context.project, at));
  const append = context.append ?? appendLive;
  try {
    await append(context.rootRef.root, line);
  } catch (error) {
    console.warn('live stream append failed', error);
  }
}
