// "review.json": the machine-readable hand-off document.

import type { LayoutRoot, ProjectDescriptor } from './stack';
import type { AuditSnapshot, ReviewComment } from './review-types';
import { orderComments } from './review-order';

export const SCHEMA_VERSION = '1.0';
export const GENERATOR = 'quarn-code-viewer 0.1.0';

/** The state a bundle is built from. */
export interface ReviewState {
  project: ProjectDescriptor | null;
  comments: readonly ReviewComment[];
  audit: AuditSnapshot | null;
  instructions: string;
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
    comments: orderComments(state.comments).map((c) => ({
      ...c,
      createdAt: c.createdAt ?? generatedAt,
    })),
  };
}

/**
 * Two-space indented JSON: one member per line, [] and {} for empty collections,
 * shortest numbers, "/" and non-ASCII as they are, control characters as \n or
 * \u00xx (lower-case hex), and no line feed at the end. JSON.stringify with an
 * indent of 2 writes exactly this layout.
 */
export function jsonText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}
