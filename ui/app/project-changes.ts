// The project's changes from its git repository: the base they are measured against
// (remembered per project), the changed files, and each file's diff on demand. A refresh
// supersedes the one before, whose late answer is dropped.
import type { ChangedFile, FileDiff, GitStatus, ProjectRoot, RepoStatus } from '../bridge/bridge';
import { computed, signal } from '../core/signals';
import { messageOf } from './store-text';

export const DEFAULT_BASE = 'HEAD';
const BASES_KEY = 'quarn-code-viewer.changes.bases';

export type ChangesPhase = 'idle' | 'loading' | 'ready' | 'failed';

export interface ChangesBridge {
  gitStatus(root: ProjectRoot, base: string): Promise<GitStatus>;
  gitDiff(root: ProjectRoot, path: string, base: string): Promise<FileDiff>;
}

/** Where bases are remembered: local storage by default. */
export interface BaseMemory {
  get(project: string): string | null;
  set(project: string, base: string): void;
}

/** The record the export keeps of what the review was measured against. */
export interface GitRecord {
  branch: string | null;
  commit: string | null;
  base: string;
  baseCommit: string | null;
}

export function gitRecordOf(status: GitStatus | null): GitRecord | null {
  if (!status || !status.repo) return null;
  return {
    branch: status.head.branch,
    commit: status.head.commit,
    base: status.base.ref,
    baseCommit: status.base.commit,
  };
}

/** Bases by project in the page's local storage; nothing is remembered where it is unavailable. */
export function storageBaseMemory(
  storage: Storage | undefined = globalThis.localStorage,
): BaseMemory {
  const read = (): Record<string, string> => {
    try {
      const parsed: unknown = JSON.parse(storage?.getItem(BASES_KEY) ?? '{}');
      return parsed && typeof parsed === 'object' ? (parsed as Record<string, string>) : {};
    } catch {
      return {};
    }
  };
  return {
    get: (project) => {
      const base = read()[project];
      return typeof base === 'string' ? base : null;
    },
    set: (project, base) => {
      const all = read();
      if (base === DEFAULT_BASE) delete all[project];
      else all[project] = base;
      try {
        storage?.setItem(BASES_KEY, JSON.stringify(all));
      } catch (error) {
        console.warn('the base could not be remembered', error);
      }
    },
  };
}

export class ProjectChanges {
  /** The last answer; null before one came or after a failure. */
  readonly status = signal<GitStatus | null>(null);
  readonly base = signal(DEFAULT_BASE);
  readonly phase = signal<ChangesPhase>('idle');
  /** The failure's text while `phase` is "failed". */
  readonly error = signal('');
  /** The changed files by path (a deleted file under its old path). */
  readonly byPath = computed(() => {
    const status = this.status.value;
    const files = new Map<string, ChangedFile>();
    if (status?.repo) for (const file of status.files) files.set(file.path, file);
    return files as ReadonlyMap<string, ChangedFile>;
  });

  readonly #bridge: ChangesBridge;
  readonly #memory: BaseMemory;
  #root: ProjectRoot | null = null;
  #project = '';
  #generation = 0;

  constructor(bridge: ChangesBridge, memory: BaseMemory = storageBaseMemory()) {
    this.#bridge = bridge;
    this.#memory = memory;
  }

  /** The repository status, or null when the project is not a repository (or nothing is known). */
  repo(): RepoStatus | null {
    const status = this.status.value;
    return status?.repo ? status : null;
  }

  /** Starts on a newly opened project, with the base last chosen for it. */
  open(root: ProjectRoot, project: string): Promise<void> {
    this.#root = root;
    this.#project = project;
    this.base.value = this.#memory.get(project) ?? DEFAULT_BASE;
    return this.refresh();
  }

  /** Forgets the project (the demo has no repository). */
  reset(): void {
    this.#generation++;
    this.#root = null;
    this.status.value = { repo: false };
    this.phase.value = 'idle';
    this.error.value = '';
    this.base.value = DEFAULT_BASE;
  }

  /** Measures against `base` from now on ("HEAD" when empty) and remembers it for the project. */
  setBase(base: string): Promise<void> {
    const chosen = base.trim() || DEFAULT_BASE;
    this.base.value = chosen;
    if (this.#root !== null) this.#memory.set(this.#project, chosen);
    return this.refresh();
  }

  /** Asks the repository again; never fails towards the caller. */
  async refresh(): Promise<void> {
    const root = this.#root;
    if (root === null) return;
    const generation = ++this.#generation;
    this.phase.value = 'loading';
    try {
      const status = await this.#bridge.gitStatus(root, this.base.value);
      if (generation !== this.#generation) return;
      this.status.value = status;
      this.error.value = '';
      this.phase.value = 'ready';
    } catch (error) {
      if (generation !== this.#generation) return;
      this.status.value = null;
      this.error.value = messageOf(error);
      this.phase.value = 'failed';
    }
  }

  /** The file's diff against the current base. */
  diff(path: string): Promise<FileDiff> {
    if (this.#root === null) return Promise.resolve({ hunks: [], binary: false });
    return this.#bridge.gitDiff(this.#root, path, this.base.value);
  }
}
