// Records of the project-wide text search, shared by the host's and the browser's paths.

/** What the page asks for; the host and the browser worker read the same keys. */
export interface SearchRequest {
  query: string;
  /** The query is a regular expression; otherwise literal text. */
  regex?: boolean;
  /** Absent or null: case matters only when the query has a capital letter. */
  caseSensitive?: boolean | null;
  wholeWord?: boolean;
  /** Globs: when any is given, only the files that match one are searched. */
  include?: string[];
  /** Globs of files and folders left out. */
  exclude?: string[];
  /** Matching lines kept; the rest are only counted. 2000 when absent. */
  maxResults?: number;
}

/**
 * One matching line. Positions count UTF-16 code units, as strings do in the page: `column`
 * is 1-based in the whole line, `ranges` are [start, end) within `text`.
 */
export interface SearchMatch {
  path: string;
  line: number;
  column: number;
  text: string;
  ranges: [number, number][];
}

/** One step of a search: the lines found since the last step and the running counts. */
export interface SearchBatch {
  matches: SearchMatch[];
  /** More lines matched than were kept. */
  truncated: boolean;
  /** Files with a match. */
  files: number;
  /** Matching lines, also those not kept. */
  total: number;
  done: boolean;
  cancelled: boolean;
}

export const DEFAULT_SEARCH_CAP = 2000;
/** A line longer than this is cut in results: they show a line, not a file. */
export const MATCH_TEXT_UNITS = 1000;
/** Files larger than this are not searched (the size a file may have to be viewed). */
export const SEARCH_FILE_LIMIT = 4194304;
