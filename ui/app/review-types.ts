// Records of a review: comments, their grounding and the audit snapshot.
// Member order here is the order in which "review.json" and live events list them.
import type { ServerInfo } from '../clients/mcp';
import type { RagHit } from '../clients/rag';

export type { RagHit };

export interface LineRange {
  start: number;
  end: number;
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
  /** When the comment was last edited; absent on a comment never edited. */
  updatedAt?: string;
  /** The quoted lines are no longer in the file (or no longer in one place); absent otherwise. */
  outdated?: true;
  /** Where the comment was made, while its quoted lines stand elsewhere; shown, never exported. */
  movedFrom?: LineRange;
}

export type SeverityId = 'must-fix' | 'should' | 'question' | 'note';

export interface Severity {
  id: SeverityId;
  label: string;
  rank: number;
}
