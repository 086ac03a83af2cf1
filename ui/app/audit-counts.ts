// How the audit snapshot's parts are counted and summed up for the reviewer: one set of rules
// for the Markdown export and the side panel.
import { isJsonObject } from '../core/json';

/** A list counts its elements, an object with a `routes` list that list, any other object its members. */
export function countOf(value: unknown): number {
  if (Array.isArray(value)) return value.length;
  if (!isJsonObject(value)) return 0;
  if (Array.isArray(value.routes)) return value.routes.length;
  return Object.keys(value).length;
}

function isScalar(value: unknown): value is string | number | boolean {
  return typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean';
}

/** How many migrations a `pending` or `applied` member stands for, as shown to the reviewer. */
export function migrationAmount(member: unknown): string {
  const count = countOf(member);
  if (count > 0) return String(count);
  return isScalar(member) ? String(member) : '0';
}

/** The export's migration line: pending and applied amounts, or "present". */
export function migrationSummary(value: unknown): string {
  if (typeof value !== 'object' || value === null) return String(value);
  const parts: string[] = [];
  if (isJsonObject(value)) {
    if (value.pending != null) parts.push(`${migrationAmount(value.pending)} pending`);
    if (value.applied != null) parts.push(`${migrationAmount(value.applied)} applied`);
  }
  return parts.length > 0 ? parts.join(', ') : 'present';
}

/** The panel's one-line migration state; unlike the export it never shows what was applied. */
export function migrationFact(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value !== 'object') return String(value);
  if (isJsonObject(value) && value.pending !== undefined && value.pending !== null) {
    return `${migrationAmount(value.pending)} pending`;
  }
  return 'present';
}
