export const SCHEMA_DIR: URL;
export const SCHEMA_BASE: string;
export function schemaFiles(): Map<string, Record<string, unknown>>;
export function documentedMembers(kind: 'comment' | 'lineRange' | 'ragHit'): string[];
export function assertValidReviewJson(text: string): Record<string, unknown>;
export function assertValidLiveLine(line: string): Record<string, unknown>;
export function assertValidLiveLog(text: string): Record<string, unknown>[];
