// Records of the project's git changes, as the host's git_status and git_diff answer them.

export type ChangeStatus = 'added' | 'modified' | 'deleted' | 'renamed' | 'untracked';

export interface ChangedFile {
  path: string;
  status: ChangeStatus;
  /** The path before a rename. */
  oldPath?: string;
  /** Lines added and removed; null when a side is too large to view. */
  added: number | null;
  removed: number | null;
  binary?: boolean;
}

export interface RepoStatus {
  repo: true;
  /** The current branch (null when HEAD is detached) and HEAD's commit (null before the first). */
  head: { branch: string | null; commit: string | null };
  /** The base as asked for, and the commit compared from (its merge base with HEAD). */
  base: { ref: string; commit: string | null };
  files: ChangedFile[];
  /** Local branches, then tags: the bases the reviewer may pick. */
  refs: string[];
}

export type GitStatus = RepoStatus | { repo: false };

export interface DiffLine {
  kind: 'context' | 'add' | 'del';
  oldLine?: number;
  newLine?: number;
  text: string;
}

export interface DiffHunk {
  oldStart: number;
  oldLines: number;
  newStart: number;
  newLines: number;
  lines: DiffLine[];
}

export interface FileDiff {
  hunks: DiffHunk[];
  binary: boolean;
}
