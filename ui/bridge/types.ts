// Records shared by the bridge's desktop and browser paths.

/** One file or folder of the project; keys in this order. */
export interface TreeEntry {
  path: string;
  name: string;
  dir: string;
  isFile: boolean;
  /**
   * Present, and false, when this name or a folder name above it is not valid UTF-8: the name
   * shows each invalid sequence as U+FFFD and the entry cannot be opened by its path.
   */
  utf8?: false;
  /** For a folder that could not be listed: "cannot list {path}: {reason}". */
  note?: string;
  /** The folder's path is too long to open: the tree stops there. */
  cut?: true;
}

/** The result of one HTTP exchange; every status code is a result. */
export interface HttpReply {
  status: number;
  body: string;
  /**
   * Response header fields, names in lower case, repeated names joined with ", ". In a
   * browser only those that CORS exposes to the page. Replies made up by tests may leave it out.
   */
  headers?: Record<string, string>;
}

/**
 * A directory handle as the browser's picker grants it. Declared here because the
 * standard DOM typings lack the asynchronous iteration of its children.
 */
export interface DirectoryHandle {
  readonly kind: 'directory';
  readonly name: string;
  values(): AsyncIterable<DirectoryHandle | FileHandle>;
  getDirectoryHandle(name: string): Promise<DirectoryHandle>;
  getFileHandle(name: string): Promise<FileHandle>;
}

export interface FileHandle {
  readonly kind: 'file';
  readonly name: string;
  getFile(): Promise<File>;
}

/**
 * The opened project: in the desktop host `root` is the absolute folder path, in a
 * browser the granted directory handle, and empty text for the demo project.
 */
export interface ProjectRef {
  root: ProjectRoot;
  label: string;
}

export type ProjectRoot = string | DirectoryHandle;

export interface HttpRequest {
  method?: string;
  url: string;
  body?: string | null;
  headers?: Record<string, string>;
  /**
   * Stops waiting for the reply. A browser request is aborted; the desktop host has no way to
   * stop a relayed exchange, so its late answer is simply dropped.
   */
  signal?: AbortSignal;
}
