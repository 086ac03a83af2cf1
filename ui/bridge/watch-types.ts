// Records of the change watch: the long poll the page keeps open on the project's folder.

/**
 * What changed under the root since the cursor the caller gave. `paths` are relative to the
 * root with "/" separators; a deleted file and both names of a renamed one appear. `overflow`
 * means there were too many changes to list, or the cursor was not known: reread everything.
 * `repository` (present only when true) means the git repository holding the root changed its
 * state — a commit, a checkout, a stage, a reset — which changes what differs from the base even
 * where no file of the project did; its own files are never among `paths`. The desktop reports
 * it; a browser, which cannot see the repository, never does.
 */
export interface ChangeBatch {
  cursor: string;
  paths: string[];
  overflow: boolean;
  repository?: boolean;
}

/** More changed paths than this since one cursor are answered as an overflow. */
export const LISTED_PATHS_CAP = 1000;

/** Changes arriving within this time of the first one are answered together. */
export const COALESCE_MS = 100;

/** How often the browser walks the folder when it has no change notifications. */
export const POLL_INTERVAL_MS = 2000;

/** The most entries one browser walk looks at; a larger folder is watched as a whole. */
export const WALK_CAP = 20000;
