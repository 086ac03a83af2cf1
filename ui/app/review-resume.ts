// Reading back a "review.json" that an earlier sitting exported, so that a review goes on
// where it stopped. The file is held to the same rules the export writes it by (the
// published review schema): anything else is refused as a whole with the first problem
// found, and the caller keeps the file rather than replacing it.

import type { RagHit } from '../clients/rag';
import type { AuditSnapshot, ReviewComment } from './review-types';
import { SCHEMA_VERSION } from './review-json';

/** What a readable review.json gives back to the review. */
export interface ResumedReview {
  generatedAt: string;
  instructions: string;
  audit: AuditSnapshot | null;
  comments: ReviewComment[];
}

export type ResumeResult = { ok: true; review: ResumedReview } | { ok: false; problem: string };

const TIMESTAMP = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const COMMENT_ID = /^c[0-9a-z]+-[0-9a-z]+$/;

const DOCUMENT_MEMBERS = [
  'schemaVersion',
  'generator',
  'generatedAt',
  'project',
  'instructions',
  'audit',
  'comments',
];
const PROJECT_MEMBERS = ['label', 'stack', 'language', 'confidence', 'layoutRoots'];
const AUDIT_MEMBERS = ['serverInfo', 'overview', 'routes', 'orm', 'migrations'];
const COMMENT_MEMBERS = [
  'id',
  'file',
  'language',
  'range',
  'snippet',
  'severity',
  'body',
  'tags',
  'ragContext',
  'createdAt',
];
const HIT_MEMBERS = ['text', 'source', 'score', 'language'];

/** A refusal carrying the path of the member at fault, as "comments[2].range.end". */
class Unreadable extends Error {}

type Json = Record<string, unknown>;

function fail(where: string, what: string): never {
  throw new Unreadable(`${where} ${what}`);
}

function object(value: unknown, where: string): Json {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    fail(where, 'is not an object');
  }
  return value as Json;
}

/** `required` must all be there; `optional` may be; nothing else is allowed. */
function members(value: Json, where: string, required: string[], optional: string[] = []) {
  for (const name of required) if (!(name in value)) fail(where, `has no member "${name}"`);
  for (const name of Object.keys(value)) {
    if (!required.includes(name) && !optional.includes(name)) {
      fail(where, `has an unknown member "${name}"`);
    }
  }
}

function text(value: unknown, where: string): string {
  if (typeof value !== 'string') fail(where, 'is not a text');
  return value;
}

function timestamp(value: unknown, where: string): string {
  if (!TIMESTAMP.test(text(value, where)))
    fail(where, 'is not a time like 2026-01-31T12:00:00.000Z');
  return value as string;
}

function list(value: unknown, where: string): unknown[] {
  if (!Array.isArray(value)) fail(where, 'is not a list');
  return value;
}

function lineNumber(value: unknown, where: string): number {
  if (!Number.isInteger(value) || (value as number) < 1) fail(where, 'is not a line number');
  return value as number;
}

function readHit(value: unknown, where: string): RagHit {
  const hit = object(value, where);
  members(hit, where, HIT_MEMBERS);
  const score = hit.score;
  if (score !== null && (typeof score !== 'number' || !Number.isFinite(score))) {
    fail(`${where}.score`, 'is not a number or null');
  }
  return {
    text: text(hit.text, `${where}.text`),
    source: text(hit.source, `${where}.source`),
    score: score as number | null,
    language: text(hit.language, `${where}.language`),
  };
}

function readComment(value: unknown, where: string): ReviewComment {
  const c = object(value, where);
  members(c, where, COMMENT_MEMBERS, ['updatedAt', 'outdated']);
  const id = text(c.id, `${where}.id`);
  if (!COMMENT_ID.test(id)) fail(`${where}.id`, 'is not a comment id like c1-rld');
  const range = object(c.range, `${where}.range`);
  members(range, `${where}.range`, ['start', 'end']);
  const comment: ReviewComment = {
    id,
    file: text(c.file, `${where}.file`),
    language: text(c.language, `${where}.language`),
    range: {
      start: lineNumber(range.start, `${where}.range.start`),
      end: lineNumber(range.end, `${where}.range.end`),
    },
    snippet: text(c.snippet, `${where}.snippet`),
    severity: text(c.severity, `${where}.severity`),
    body: text(c.body, `${where}.body`),
    tags: list(c.tags, `${where}.tags`).map((tag, i) => text(tag, `${where}.tags[${i}]`)),
    ragContext: list(c.ragContext, `${where}.ragContext`).map((hit, i) =>
      readHit(hit, `${where}.ragContext[${i}]`),
    ),
    createdAt: timestamp(c.createdAt, `${where}.createdAt`),
  };
  if ('updatedAt' in c) comment.updatedAt = timestamp(c.updatedAt, `${where}.updatedAt`);
  if ('outdated' in c) {
    if (c.outdated !== true) fail(`${where}.outdated`, 'is not true');
    comment.outdated = true;
  }
  return comment;
}

function checkProject(value: unknown): void {
  if (value === null) return;
  const project = object(value, 'project');
  members(project, 'project', PROJECT_MEMBERS);
  text(project.label, 'project.label');
  if (project.stack !== null) text(project.stack, 'project.stack');
  text(project.language, 'project.language');
  const confidence = project.confidence;
  if (typeof confidence !== 'number' || !(confidence >= 0 && confidence <= 1)) {
    fail('project.confidence', 'is not a number from 0 to 1');
  }
  list(project.layoutRoots, 'project.layoutRoots').forEach((root, i) => {
    const where = `project.layoutRoots[${i}]`;
    const entry = object(root, where);
    members(entry, where, ['kind', 'path']);
    text(entry.kind, `${where}.kind`);
    text(entry.path, `${where}.path`);
  });
}

function readAudit(value: unknown): AuditSnapshot | null {
  if (value === null) return null;
  const audit = object(value, 'audit');
  members(audit, 'audit', AUDIT_MEMBERS);
  const info = audit.serverInfo;
  if (info !== null) {
    const server = object(info, 'audit.serverInfo');
    for (const name of ['name', 'version']) {
      if (name in server) text(server[name], `audit.serverInfo.${name}`);
    }
  }
  return {
    serverInfo: info as AuditSnapshot['serverInfo'],
    overview: audit.overview,
    routes: audit.routes,
    orm: audit.orm,
    migrations: audit.migrations,
  };
}

/** Reads the text of a review.json; never throws. */
export function readReviewJson(source: string): ResumeResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(source);
  } catch (error) {
    return { ok: false, problem: `it is not JSON (${(error as Error).message})` };
  }
  try {
    const document = object(parsed, 'the document');
    members(document, 'the document', DOCUMENT_MEMBERS);
    if (document.schemaVersion !== SCHEMA_VERSION) {
      fail('schemaVersion', `is not "${SCHEMA_VERSION}"`);
    }
    text(document.generator, 'generator');
    const generatedAt = timestamp(document.generatedAt, 'generatedAt');
    checkProject(document.project);
    const instructions = text(document.instructions, 'instructions');
    const audit = readAudit(document.audit);
    const comments = list(document.comments, 'comments').map((c, i) =>
      readComment(c, `comments[${i}]`),
    );
    const seen = new Set<string>();
    for (const c of comments) {
      if (seen.has(c.id)) fail('comments', `hold the id ${c.id} twice`);
      seen.add(c.id);
    }
    return { ok: true, review: { generatedAt, instructions, audit, comments } };
  } catch (error) {
    if (error instanceof Unreadable) return { ok: false, problem: error.message };
    throw error;
  }
}
