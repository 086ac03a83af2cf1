export interface RagReply {
  status?: number;
  /** A text goes out unchanged; anything else as JSON. */
  body: unknown;
}
export type RagReplySpec = RagReply | ((payload: any) => RagReply);

export interface RecordedRagRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  json: any;
}

export interface RunningRagServer {
  url: string;
  requests: RecordedRagRequest[];
  setReply(path: string, reply: RagReplySpec): void;
  resetReplies(): void;
  close(): Promise<void>;
}

export const SAMPLE_HITS: Record<string, unknown>[];
export const SEARCH_SHAPES: Record<
  'list' | 'results' | 'hits' | 'matches',
  (hits: unknown[]) => unknown
>;

export function startRagServer(options?: {
  port?: number;
  replies?: Record<string, RagReplySpec>;
}): Promise<RunningRagServer>;
