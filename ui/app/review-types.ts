// Records of a review: comments, their grounding and the audit snapshot.
// Member order here is the order in which "review.json" and live events list them.

export interface LineRange {
  start: number;
  end: number;
}

/** One retrieved snippet attached to a comment as grounding. */
export interface RagHit {
  text: string;
  source: string;
  score: number | null;
  language: string;
}

export interface ServerInfo {
  name?: string;
  version?: string;
  [member: string]: unknown;
}

/** What the development server reported at audit time; each part is null when its call failed. */
export interface AuditSnapshot {
  serverInfo: ServerInfo | null;
  overview: unknown;
  routes: unknown;
  orm: unknown;
  migrations: unknown;
}

export interface ReviewComment {
  id: string;
  file: string;
  language: string;
  range: LineRange;
  snippet: string;
  severity: string;
  body: string;
  tags: string[];
  ragContext: RagHit[];
  createdAt: string | null;
}

export type SeverityId = 'must-fix' | 'should' | 'question' | 'note';

export interface Severity {
  id: SeverityId;
  label: string;
  rank: number;
}
