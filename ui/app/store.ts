// The workspace store: the application's single state holder and the home of every
// user action. Actions orchestrate: set the busy text, call the bridge or a client,
// hand the data to the module that owns its meaning, write signals, and end with a
// status message or an error report. No action fails towards its caller.
//
// Signals are written one at a time, never inside a batch: each write re-runs the
// views that read it at once, which is how the views stay in step mid-action.
// `busy` is one slot shared by all actions: the last to start shows its text and
// the first to end clears it.

import * as hostBridge from '../bridge/bridge';
import { DEFAULT_TREE_CAP } from '../bridge/bridge';
import type { ProjectRef, TreeEntry } from '../bridge/bridge';
import { McpClient, indexSearchHits } from '../clients/mcp';
import type { McpConnection } from '../clients/mcp';
import { DEFAULT_TIMEOUT_MS, isCancelled, withDeadline } from '../clients/deadline';
import { RagClient } from '../clients/rag';
import type { RagHit } from '../clients/rag';
import { batch, signal } from '../core/signals';
import type { Signal } from '../core/signals';
import { RunningActions } from './running-actions';
import type { CancellableAction } from './running-actions';
import { readStartConfig } from './config';
import type { StartConfig } from './config';
import { DEMO_REF, DEMO_TEXTS, demoDescriptor, demoPlaceholder, demoTree, isDemoRef } from './demo';
import { liveComment, streamLive as sendLiveEvent } from './live';
import type { LiveEventType, LivePayload } from './live';
import {
  DEFAULT_PLAN_PATH,
  freePlanPath,
  newPlanTemplate,
  planFilesOf,
  planPathProblem,
  withSavedPlan,
} from './plans';
import { BUNDLE_DIR, createReviewModel } from './review';
import type { RemovedComment, ReviewModel } from './review';
import { readReviewJson } from './review-resume';
import { Questions } from './questions';
import { hasPendingWork, leaveWarning, unexportedCount } from './unexported';
import type { PendingWork } from './unexported';
import type { AuditSnapshot, LineRange, ReviewComment } from './review-types';
import type { LineCursor } from './line-cursor';
import { MANIFEST_FILES, languageForPath } from './stack';
import { describeProject, detectionStatus } from './store-project';
import { ProjectSearch } from './project-search';
import { ProjectChanges, gitRecordOf } from './project-changes';
import type { BaseMemory } from './project-changes';
import { NO_LINE_CHANGES, lineChanges, oldText } from './change-lines';
import type { LineChanges } from './change-lines';
import type { ChangeStatus, ChangedFile } from '../bridge/bridge';
import { isoNow, linesBetween, messageOf, splitLines } from './store-text';
import { withoutTrailingSlashes } from '../clients/wire';
import type { ChangeBatch } from '../bridge/bridge';
import { ProjectWatch } from './project-watch';
import { relocateFileComments } from './comment-anchor';
import { changeTest, followedSelection, relocationNote, sameLines, sameTree } from './live-refresh';
import { AppSettings } from './settings';
import type { RecentProject } from './settings';

/** The bridge operations the store calls; the real bridge module by default. */
export type StoreBridge = Pick<
  typeof hostBridge,
  | 'isDesktop'
  | 'folderRef'
  | 'pickFolder'
  | 'readTree'
  | 'readFile'
  | 'writeBundle'
  | 'appendLive'
  | 'writeFile'
  | 'setAsideReview'
  | 'httpRequest'
  | 'searchText'
  | 'cancelSearch'
  | 'gitStatus'
  | 'gitDiff'
  | 'watchChanges'
  | 'stopWatching'
>;

export interface StoreOptions {
  /** Start-up settings; read from the page when not given. */
  config?: StartConfig;
  /** The review model; a new, empty one when not given. */
  review?: ReviewModel;
  /** How long a connect, audit, index search or grounding waits for its server. */
  timeoutMs?: number;
  /** Where the base of each project's changes is remembered; the page's local storage by default. */
  baseMemory?: BaseMemory;
  /** The settings remembered between runs; by default ones that are kept in memory only. */
  settings?: AppSettings;
}

/** What the open file's changes are, for the lines they were read with. */
export interface FileChanges {
  readonly lines: readonly string[];
  readonly status: ChangeStatus;
  readonly changes: LineChanges;
  /** The file is gone from the working tree: its lines are its old text, read-only. */
  readonly deleted: boolean;
}

/** What an index search came to, for the panel to say. */
export type IndexSearchOutcome =
  | { state: 'not-connected' }
  | { state: 'failed' }
  | { state: 'cancelled' }
  /** `hits` is null when the result holds no list of hits. */
  | { state: 'answered'; result: unknown; hits: unknown[] | null };

export type PaneMode = 'files' | 'plans' | 'search' | 'changes';

/** The plan in the editor changed on disk, or was deleted there, since it was read or saved. */
export interface PlanOnDisk {
  path: string;
  state: 'changed' | 'deleted';
}
export type McpStatus = 'disconnected' | 'connecting' | 'connected' | 'error';

/**
 * How an action shows itself: its busy text (none for a quiet one), the context its failure is
 * reported under, and what it answers when it failed.
 */
type ActionSteps<T> = {
  busy?: string;
  failure: string;
  /** Runs before the failure is reported. */
  onFailure?: () => void;
  /** The status line when the user cancelled the action; the action then answers `failed`. */
  cancelled?: string;
  onCancel?: () => void;
} & (T extends void ? { failed?: undefined } : { failed: T });

export interface CommentInput {
  severity: string;
  body: string;
  tags: readonly string[];
}

/**
 * What the composer holds while it is being written: kept here, not in the composer, so that
 * extending the selection or changing the pane mode (which draw a new composer) loses none of
 * it. `editing` names the comment being edited, or is null for a new comment.
 */
export interface CommentDraft extends CommentInput {
  editing: string | null;
}

/** An overlay drawn over the panes: quick open, the keyboard shortcuts help or the recent projects. */
export type PageOverlay = 'quick-open' | 'shortcuts' | 'recent' | null;

export const EMPTY_DRAFT: CommentDraft = { severity: 'should', body: '', tags: [], editing: null };

/** How long "Comment removed · Undo" stays. */
export const UNDO_MS = 8000;

/** Waiting actions whose answers belong to the open project; the connection is the app's own. */
const PROJECT_ACTIONS: readonly CancellableAction[] = ['audit', 'search', 'grounding'];

/** Where the project's own review lies, relative to its root. */
export const REVIEW_JSON_PATH = `${BUNDLE_DIR}/review.json`;

export class WorkspaceStore {
  readonly rootRef = signal<ProjectRef | null>(null);
  readonly tree = signal<TreeEntry[]>([]);
  readonly treeFilter = signal('');
  readonly expanded = signal<ReadonlySet<string>>(new Set());
  readonly currentPath = signal<string | null>(null);
  readonly currentLines = signal<string[]>([]);
  readonly selection = signal<LineRange | null>(null);
  /** The code view's line cursor, moved by the keyboard; null until the open file has one. */
  readonly codeCursor = signal<LineCursor | null>(null);
  readonly busy = signal('');
  readonly statusMsg = signal('Open a Quarn project folder to begin.');
  /** The last failure's status text; the status line shows it as an error while it stands. */
  readonly statusError = signal<string | null>(null);
  readonly paneMode = signal<PaneMode>('files');
  readonly liveHandoff = signal(false);
  readonly ragUrl: Signal<string>;
  readonly mcpUrl: Signal<string>;
  readonly mcpStatus = signal<McpStatus>('disconnected');
  readonly planPath = signal<string | null>(null);
  readonly planText = signal('');
  readonly planDirty = signal(false);
  /** The comments as the last successful export wrote them; null before any export. */
  readonly exportedComments = signal<readonly ReviewComment[] | null>(null);
  /** The composer's text, tags, severity and the comment it edits. */
  readonly draft = signal<CommentDraft>(EMPTY_DRAFT);
  /** Ids of the comments folded to one line in the code view. */
  readonly foldedComments = signal<ReadonlySet<string>>(new Set());
  /** The comment removed last, while its removal can still be undone. */
  readonly removed = signal<RemovedComment | null>(null);
  /**
   * Why the project's review.json could not be read, or null. While set, the file is kept: the
   * next export first moves it aside.
   */
  readonly unreadableReview = signal<string | null>(null);
  /** What the application asks the reviewer before it would lose or replace their work. */
  readonly questions = new Questions();
  readonly review: ReviewModel;
  /** Actions waiting on a server now; each kind can be cancelled with `cancel`. */
  readonly running = new RunningActions();
  readonly search: ProjectSearch;
  readonly changes: ProjectChanges;
  /** The open file's changes against the base; null when it has none or they are not known. */
  readonly fileChanges = signal<FileChanges | null>(null);
  /** The code view shows the open file as a unified diff, removed lines between the others. */
  readonly diffView = signal(false);
  /** The page's own overlay over the panes, if one is open: the file finder or the key list. */
  readonly overlay = signal<PageOverlay>(null);
  /** The open file's path once it was deleted on disk: its last text stays shown, read-only. */
  readonly fileGone = signal<string | null>(null);
  /**
   * Set while the plan in the editor has unsaved changes and its file changed (or went) on disk,
   * and when a plan without changes was deleted there; the editor offers to reload.
   */
  readonly planOnDisk = signal<PlanOnDisk | null>(null);
  /** Recent projects, service addresses per project, pane widths, zoom and theme. */
  readonly settings: AppSettings;

  readonly #bridge: StoreBridge;
  readonly #start: StartConfig;
  readonly #timeoutMs: number;
  #mcp: McpClient | null = null;
  #undoTimer: ReturnType<typeof setTimeout> | null = null;
  #rag: RagClient;
  /** Built-in texts of the demo project, consulted only while the demo is open. */
  readonly #demoFiles = new Map<string, string>();
  /** The watch on the open folder's changes; none for the demo or before a folder is open. */
  #watch: ProjectWatch | null = null;
  /**
   * The plan's text as last read from its file or written to it, or null when it is not known:
   * a change on disk is another's only when the file no longer holds it.
   */
  #planDiskText: string | null = null;

  constructor(bridge: StoreBridge = hostBridge, options: StoreOptions = {}) {
    const config = options.config ?? readStartConfig();
    this.#bridge = bridge;
    this.#start = config;
    this.settings = options.settings ?? new AppSettings();
    this.settings.reportTo({
      failed: (context, error) => this.#reportError(error, context),
      said: (text) => (this.statusMsg.value = text),
    });
    void this.settings.load();
    this.#timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    this.review = options.review ?? createReviewModel();
    this.ragUrl = signal(config.ragUrl);
    this.mcpUrl = signal(config.mcpUrl);
    this.#rag = new RagClient(config.ragUrl, bridge.httpRequest);
    this.search = new ProjectSearch({
      searchText: bridge.searchText,
      cancelSearch: bridge.cancelSearch,
      root: () => this.rootRef.value?.root ?? null,
      textsInMemory: () => (isDemoRef(this.rootRef.value) ? this.#demoFiles : null),
      openAt: (path, line) => this.openFileAt(path, line),
      report: (error, context) => this.#reportError(error, context),
    });
    this.changes = new ProjectChanges(
      { gitStatus: bridge.gitStatus, gitDiff: bridge.gitDiff },
      options.baseMemory,
    );
    if (config.folder !== null) void this.#openStartFolder(config.folder);
  }

  // --- Project and files -------------------------------------------------------------

  openFolder(): Promise<void> {
    return this.#ifMayLeave(() => this.#pickFolder());
  }

  #pickFolder(): Promise<void> {
    return this.#act({ busy: 'Opening folder…', failure: 'Open folder failed' }, async () => {
      const ref = await this.#bridge.pickFolder();
      if (!ref) return; // Cancelled: the status line keeps what it said.
      await this.#scan(ref);
    });
  }

  /**
   * Opens a folder from the recent projects, as "Open folder…" would once it is chosen. A
   * folder that is no longer there is taken off the list, and the status line says so.
   */
  openRecent(recent: RecentProject): Promise<void> {
    return this.#ifMayLeave(() =>
      this.#act({ busy: 'Opening folder…', failure: 'Open folder failed' }, async () => {
        const backend = this.settings.backend;
        const ref = await backend.recallFolder(recent);
        try {
          await this.#scan(ref);
        } catch (error) {
          if (!backend.isMissingFolder(error, ref)) throw error;
          this.settings.forgetProject(recent);
          throw new Error(`${recent.root} no longer exists; it was taken off the recent projects`);
        }
      }),
    );
  }

  /** True inside the desktop host; false in a browser. */
  inDesktop(): boolean {
    return this.#bridge.isDesktop;
  }

  /** The MCP address typed into the top bar; remembered for the open project. */
  setMcpUrl(url: string): void {
    this.mcpUrl.value = url;
    const ref = this.rootRef.peek();
    if (ref && !isDemoRef(ref))
      this.settings.setAddresses(this.settings.keyOf(ref), {
        mcpUrl: url,
        ragUrl: this.ragUrl.peek(),
      });
  }

  /** What closing the window or opening another project would lose now. */
  pendingWork(): PendingWork {
    const comments = unexportedCount(this.review.comments.peek(), this.exportedComments.peek());
    const unsavedPlan = this.planDirty.peek() ? this.planPath.peek() : null;
    return { comments, unsavedPlan };
  }

  /**
   * Runs `next` at once when leaving this project would lose nothing; otherwise asks first, with
   * the close guard's words, and runs it only when the reviewer agrees.
   */
  async #ifMayLeave(next: () => Promise<void> | void): Promise<void> {
    const work = this.pendingWork();
    if (!hasPendingWork(work)) return next();
    const agreed = await this.questions.confirm({
      message: leaveWarning(work),
      confirm: 'Open another project',
      cancel: 'Keep reviewing',
    });
    if (agreed) return next();
  }

  async openFile(path: string): Promise<void> {
    const ref = this.rootRef.value;
    if (!ref) return this.#idle();
    const steps = { busy: `Opening ${path}…`, failure: `Open ${path} failed` };
    return this.#act(steps, async () => {
      const change = isDemoRef(ref) ? undefined : this.changes.byPath.value.get(path);
      if (change?.status === 'deleted') return this.#openDeleted(path, change);
      const lines = splitLines(await this.#readText(ref, path));
      const { changes, note } = await this.#changesOf(path, lines);
      // The changes go first: the code view takes them up only with the lines they belong to.
      // The selection and cursor of the file before go before its lines do, so that the new
      // file's view never scrolls to them.
      this.fileChanges.value = changes;
      this.fileGone.value = null;
      this.selection.value = null;
      this.codeCursor.value = null;
      this.currentPath.value = path;
      this.currentLines.value = lines;
      // The file may have changed since its comments were made (in an earlier sitting, say).
      const relocated = this.#relocate(path, lines);
      this.statusMsg.value = `${path} — ${lines.length} lines${note}${relocated && ` · ${relocated}`}`;
    });
  }

  /** The file's change markers for `lines`, or null, with a note when they could not be read. */
  async #changesOf(
    path: string,
    lines: string[],
  ): Promise<{ changes: FileChanges | null; note: string }> {
    const change = isDemoRef(this.rootRef.peek())
      ? undefined
      : this.changes.byPath.peek().get(path);
    if (!change || change.binary || change.status === 'deleted') return { changes: null, note: '' };
    try {
      const diff = await this.changes.diff(path);
      const changes = { lines, status: change.status, changes: lineChanges(diff), deleted: false };
      return { changes, note: '' };
    } catch (error) {
      // The file is still worth reading without its change markers.
      console.error(`Changes of ${path} not shown`, error);
      return { changes: null, note: ` (changes not shown: ${messageOf(error)})` };
    }
  }

  /** A deleted file opens as its old text from the repository, read-only. */
  async #openDeleted(path: string, change: ChangedFile): Promise<void> {
    const diff = await this.changes.diff(path);
    if (diff.binary) throw new Error('a binary file, deleted');
    const lines = oldText(diff);
    this.fileChanges.value = {
      lines,
      status: change.status,
      changes: NO_LINE_CHANGES,
      deleted: true,
    };
    this.selection.value = null;
    this.codeCursor.value = null;
    this.currentPath.value = path;
    this.currentLines.value = lines;
    this.statusMsg.value = `${path} — deleted; ${lines.length} lines as they were in ${this.changes.base.value}, read-only`;
  }

  /** True while the open file is a deleted one, which takes no comments. */
  isReadOnly(): boolean {
    const gone = this.fileGone.value;
    if (gone !== null && gone === this.currentPath.value) return true;
    const changes = this.fileChanges.value;
    return !!changes && changes.deleted && changes.lines === this.currentLines.value;
  }

  /** The open file's changes, when they belong to the lines shown. */
  currentFileChanges(): FileChanges | null {
    const changes = this.fileChanges.value;
    return changes && changes.lines === this.currentLines.value ? changes : null;
  }

  toggleDiffView(): void {
    this.diffView.value = !this.diffView.value;
  }

  /** Measures the changes against another base; the open file's markers follow. */
  async setChangesBase(base: string): Promise<void> {
    await this.changes.setBase(base);
    await this.#refreshFileChanges();
  }

  /** Reads the repository again; the open file's markers follow. */
  async refreshChanges(): Promise<void> {
    await this.changes.refresh();
    await this.#refreshFileChanges();
  }

  /** The open file's markers from the changes as they are now (a deleted file stays as shown). */
  async #refreshFileChanges(): Promise<void> {
    const path = this.currentPath.value;
    const lines = this.currentLines.value;
    if (path === null || this.isReadOnly()) return;
    const change = this.changes.byPath.value.get(path);
    let changes: FileChanges | null = null;
    if (change && change.status !== 'deleted' && !change.binary) {
      try {
        const diff = await this.changes.diff(path);
        changes = { lines, status: change.status, changes: lineChanges(diff), deleted: false };
      } catch (error) {
        this.#reportError(error, `Changes of ${path} not shown`);
      }
    }
    // Another file may have been opened meanwhile: its own changes stand.
    if (this.currentLines.value === lines) this.fileChanges.value = changes;
  }

  // --- The project on disk ------------------------------------------------------------

  /** "Reload from disk": the plan's file replaces the text in the editor, unsaved changes and all. */
  async reloadPlanFromDisk(): Promise<void> {
    const ref = this.rootRef.peek();
    const path = this.planPath.peek();
    if (!ref || path === null) return;
    return this.#act({ busy: `Reloading ${path}…`, failure: `Reload ${path} failed` }, async () => {
      const text = await this.#readText(ref, path);
      if (this.planPath.peek() !== path) return;
      this.#planDiskText = text;
      batch(() => {
        this.planOnDisk.value = null;
        this.planText.value = text;
        this.planDirty.value = false;
      });
      this.statusMsg.value = `Reloaded ${path} from disk.`;
    });
  }

  /** Keeps the text in the editor over the plan's changed file; saving it will replace the file. */
  keepPlanEdits(): void {
    this.planOnDisk.value = null;
  }

  #stopWatching(): Promise<void> {
    const watch = this.#watch;
    this.#watch = null;
    return watch ? watch.stop() : Promise.resolve();
  }

  /** Follows the folder's changes until the project is left; the demo has no folder to follow. */
  #startWatching(ref: ProjectRef, after: Promise<void>): void {
    if (isDemoRef(ref)) return;
    const watch: ProjectWatch = new ProjectWatch(this.#bridge, ref.root, {
      apply: (changes) => this.#applyChanges(ref, watch, changes),
      failed: (error) => this.#reportError(error, 'Watching for changes failed'),
      recovered: () => {
        if (this.#watch === watch)
          this.statusMsg.value = `Watching ${ref.label} for changes again.`;
      },
    });
    this.#watch = watch;
    watch.start(after);
  }

  /**
   * Brings everything shown up to date with the folder after a change: the repository's changes,
   * the tree (kept as it is when no entry came or went), the open file (reloaded with its scroll
   * position and, while its lines exist, its selection), the comments of every changed file and
   * the plan in the editor. An overflow rereads all of them; a change of the repository's state
   * alone only the changes and the open file's marks.
   */
  async #applyChanges(ref: ProjectRef, watch: ProjectWatch, changes: ChangeBatch): Promise<void> {
    const current = () => this.#watch === watch && this.rootRef.peek() === ref;
    const changed = changeTest(changes);
    try {
      if (this.changes.repo()) await this.changes.refresh();
      if (!current()) return;
      // The repository's state changed (a commit, a checkout, a stage): what differs from the
      // base changed even for files that did not, the open file's marks with them.
      if (changes.repository === true || changes.overflow) await this.#refreshFileChanges();
      if (!changes.overflow && changes.paths.length === 0) return;
      const tree = await this.#bridge.readTree(ref.root);
      if (!current()) return;
      if (!sameTree(this.tree.peek(), tree)) this.tree.value = tree;
      const listed = new Set(tree.map((entry) => entry.path));
      const notes: string[] = [];
      const open = this.currentPath.peek();
      let openLines: string[] | null | undefined;
      let said = '';
      // A file deleted from the working tree is shown as it was in the base: there is nothing to reload.
      const fromBase = this.currentFileChanges()?.deleted === true;
      if (open !== null && !fromBase && changed(open)) {
        ({ lines: openLines, said } = await this.#reloadOpenFile(ref, open, listed));
        if (!current()) return;
      }
      const commented = new Set(this.review.comments.peek().map((c) => c.file));
      for (const file of commented) {
        if (!changed(file)) continue;
        const lines = file === open ? openLines : await this.#linesOnDisk(ref, file, listed);
        if (!current()) return;
        if (lines === undefined) continue;
        const note = this.#relocate(file, lines);
        if (note !== '') notes.push(`${file}: ${note}`);
      }
      const plan = this.planPath.peek();
      if (plan !== null && changed(plan)) await this.#planChangedOnDisk(ref, plan, listed);
      if (!current()) return;
      const followed = notes.length > 0 ? `Comments follow their code — ${notes.join('; ')}.` : '';
      if (said !== '' || followed !== '')
        this.statusMsg.value =
          said === '' ? followed : followed === '' ? said : `${said} ${followed}`;
    } catch (error) {
      if (current()) this.#reportError(error, 'Refreshing the project failed');
    }
  }

  /** A file's lines as they are on disk; null when it is gone, undefined when it cannot be read. */
  async #linesOnDisk(
    ref: ProjectRef,
    path: string,
    listed: ReadonlySet<string>,
  ): Promise<string[] | null | undefined> {
    const text = await this.#textOnDisk(ref, path, listed);
    return typeof text === 'string' ? splitLines(text) : text;
  }

  /**
   * Reads the open file again after it changed on disk. New lines replace the shown ones; a file
   * that went keeps its last text on screen, read-only. Yields the lines read (null: gone,
   * undefined: unreadable, and said so) and what the status line should say of it.
   */
  async #reloadOpenFile(
    ref: ProjectRef,
    path: string,
    listed: ReadonlySet<string>,
  ): Promise<{ lines: string[] | null | undefined; said: string }> {
    let lines: string[];
    try {
      lines = splitLines(await this.#bridge.readFile(ref.root, path));
    } catch (error) {
      if (this.currentPath.peek() !== path) return { lines: undefined, said: '' };
      if (listed.has(path)) {
        this.#reportError(error, `Reload ${path} failed`);
        return { lines: undefined, said: '' };
      }
      if (this.fileGone.peek() === path) return { lines: null, said: '' };
      this.fileGone.value = path;
      // No comment can be added to it now; what the composer held stays in the draft.
      this.selection.value = null;
      return {
        lines: null,
        said: `${path} was deleted on disk. Its last text stays on screen, read-only.`,
      };
    }
    const gone = this.fileGone.peek() === path;
    if (this.currentPath.peek() !== path || (!gone && sameLines(lines, this.currentLines.peek())))
      return { lines, said: '' };
    const { changes, note } = await this.#changesOf(path, lines);
    if (this.currentPath.peek() !== path) return { lines, said: '' };
    const before = this.currentLines.peek();
    this.fileChanges.value = changes;
    this.fileGone.value = null;
    this.currentLines.value = lines;
    const selection = this.selection.peek();
    const followed = followedSelection(selection, before, lines);
    if (followed !== selection) this.selection.value = followed;
    return { lines, said: `${path} changed on disk — reloaded, ${lines.length} lines${note}.` };
  }

  /**
   * Places the comments on `file` in its new lines (null: the file is gone) and streams each one
   * that moved or went out of date; yields what became of them, for the status line.
   */
  #relocate(file: string, lines: readonly string[] | null): string {
    const { changed, moved, outdated } = relocateFileComments(
      this.review.comments.peek(),
      file,
      lines,
    );
    if (changed.length === 0) return '';
    this.review.replaceComments(changed);
    for (const comment of changed) void this.streamLive('comment', liveComment(comment));
    return relocationNote(moved, outdated);
  }

  /** The plan in the editor changed on disk: reloaded when it has no unsaved changes, else kept and said. */
  async #planChangedOnDisk(
    ref: ProjectRef,
    path: string,
    listed: ReadonlySet<string>,
  ): Promise<void> {
    const text = await this.#textOnDisk(ref, path, listed);
    if (text === undefined || this.planPath.peek() !== path || this.rootRef.peek() !== ref) return;
    // The file holds what was last read or saved: the change was this viewer's own write.
    if (text === this.#planDiskText) return;
    this.#planDiskText = text;
    if (text === null) {
      this.planOnDisk.value = { path, state: 'deleted' };
      this.statusMsg.value = `${path} was deleted on disk. Its text stays in the editor; Save writes it again.`;
    } else if (this.planDirty.peek()) {
      this.planOnDisk.value = { path, state: 'changed' };
      this.statusMsg.value = `${path} changed on disk. Your unsaved text is kept.`;
    } else {
      batch(() => {
        this.planOnDisk.value = null;
        this.planText.value = text;
      });
      this.statusMsg.value = `${path} changed on disk — reloaded.`;
    }
  }

  /** A file's text on disk; null when it is gone, undefined when it cannot be read. */
  async #textOnDisk(
    ref: ProjectRef,
    path: string,
    listed: ReadonlySet<string>,
  ): Promise<string | null | undefined> {
    try {
      return await this.#bridge.readFile(ref.root, path);
    } catch (error) {
      if (!listed.has(path)) return null;
      console.warn(`${path} changed but could not be read`, error);
      return undefined;
    }
  }

  /** Opens `path` (unless it is open already) with `line` selected; the code view brings it into view. */
  async openFileAt(path: string, line: number): Promise<void> {
    if (this.currentPath.value !== path) await this.openFile(path);
    if (this.currentPath.value !== path) return; // The file could not be opened.
    const at = Math.min(Math.max(1, line), Math.max(1, this.currentLines.value.length));
    this.selection.value = { start: at, end: at };
  }

  toggleDir(path: string, forceOpen = false): void {
    const next = new Set(this.expanded.value);
    if (forceOpen || !next.has(path)) next.add(path);
    else next.delete(path);
    this.expanded.value = next;
  }

  currentLanguage(): string {
    const path = this.currentPath.value;
    if (path === null) return 'text';
    return languageForPath(path, this.review.project.value?.language ?? null);
  }

  snippetFor(first: number, last: number): string {
    return linesBetween(this.currentLines.value, first, last);
  }

  // --- Comments and the live stream --------------------------------------------------

  addCommentForSelection(input: CommentInput): ReviewComment | null {
    const range = this.selection.value;
    const file = this.currentPath.value;
    if (!range || file === null || this.isReadOnly()) return null;
    const comment = this.review.addComment({
      file,
      language: this.currentLanguage(),
      start: range.start,
      end: range.end,
      snippet: this.snippetFor(range.start, range.end),
      severity: input.severity,
      body: input.body,
      tags: input.tags,
    });
    void this.streamLive('comment', liveComment(comment));
    return comment;
  }

  /** Opens a comment in the composer at its lines, with its severity, tags and body. */
  async startEdit(id: string): Promise<void> {
    const comment = this.review.comments.peek().find((c) => c.id === id);
    if (!comment) return;
    if (this.currentPath.peek() !== comment.file) await this.openFile(comment.file);
    if (this.currentPath.peek() !== comment.file) return; // The file could not be opened.
    const { severity, body, tags } = comment;
    this.draft.value = { severity, body, tags: [...tags], editing: id };
    this.paneMode.value = 'files';
    this.selection.value = { start: comment.range.start, end: comment.range.end };
  }

  /**
   * Saves the draft over the comment it edits: same id and creation time, an `updatedAt`, and
   * the new record streamed again when live. Yields the new record, or null when the comment is
   * gone.
   */
  saveEdit(input: CommentInput): ReviewComment | null {
    const id = this.draft.peek().editing;
    if (id === null) return null;
    const edited = this.review.editComment(id, input, isoNow());
    if (edited) {
      void this.streamLive('comment', liveComment(edited));
      this.statusMsg.value = 'Comment updated.';
    }
    return edited;
  }

  /** Folds an inline comment to one line, or opens it again. */
  toggleFolded(id: string): void {
    const next = new Set(this.foldedComments.peek());
    if (!next.delete(id)) next.add(id);
    this.foldedComments.value = next;
  }

  /** Empties the composer: Cancel, Escape, and a comment added or saved. */
  clearDraft(): void {
    this.draft.value = EMPTY_DRAFT;
  }

  /** Removes a comment, offering to undo it for a few seconds; streamed as a removal when live. */
  removeComment(id: string): void {
    const removed = this.review.removeComment(id);
    if (!removed) return;
    if (this.draft.peek().editing === id) this.clearDraft();
    void this.streamLive('comment-removed', { id });
    this.removed.value = removed;
    if (this.#undoTimer !== null) clearTimeout(this.#undoTimer);
    this.#undoTimer = setTimeout(() => {
      this.#undoTimer = null;
      if (this.removed.peek() === removed) this.removed.value = null;
    }, UNDO_MS);
  }

  /** Puts the comment removed last back in its place, streaming it again when live. */
  undoRemove(): void {
    const removed = this.removed.peek();
    if (!removed) return;
    this.removed.value = null;
    this.review.reinsertComment(removed);
    void this.streamLive('comment', liveComment(removed.comment));
    this.statusMsg.value = 'Comment restored.';
  }

  streamLive(type: LiveEventType, payload: LivePayload): Promise<void> {
    return sendLiveEvent(
      {
        enabled: this.liveHandoff.value,
        rootRef: this.rootRef.value,
        project: this.review.project.value,
        append: this.#bridge.appendLive,
      },
      type,
      payload,
    );
  }

  // --- Development server (MCP) ------------------------------------------------------

  connectMcp(): Promise<McpConnection | null> {
    this.mcpStatus.value = 'connecting';
    const client = new McpClient(this.mcpUrl.value, this.#bridge.httpRequest);
    // The earlier connection's session ends; its server's answer does not matter.
    void this.#mcp?.close();
    this.#mcp = client;
    const abandon = () => void client.close();
    const steps: ActionSteps<McpConnection | null> = {
      busy: `Connecting to ${client.endpoint}…`,
      failure: 'MCP connect failed',
      failed: null,
      onFailure: () => {
        this.mcpStatus.value = 'error';
        abandon();
      },
      cancelled: 'MCP connect cancelled.',
      onCancel: () => {
        this.mcpStatus.value = 'disconnected';
        abandon();
      },
    };
    return this.#act(steps, async () => {
      const { serverInfo, tools } = await this.#bounded('connect', client.endpoint, (signal) =>
        client.connect({ signal }),
      );
      this.mcpStatus.value = 'connected';
      const name = serverInfo?.name || 'Quarn Dev Tools';
      this.statusMsg.value = `MCP connected: ${name} (${tools.length} read tools) at ${client.endpoint}.`;
      return { serverInfo, tools };
    });
  }

  async runAudit(): Promise<AuditSnapshot | null> {
    const client = this.#connectedClient();
    if (!client) {
      this.statusMsg.value = "Connect to the project's /__dev/mcp first.";
      return null;
    }
    const steps = {
      busy: 'Running audit…',
      failure: 'Audit failed',
      failed: null,
      cancelled: 'Audit cancelled.',
    };
    return this.#act<AuditSnapshot | null>(steps, async () => {
      const snapshot = await this.#bounded('audit', client.endpoint, async (signal) => {
        // One failing call leaves its part null; the others still count.
        const part = async (call: () => Promise<unknown>): Promise<unknown> => {
          try {
            return await call();
          } catch {
            return null;
          }
        };
        const [overview, routes, orm, migrations] = await Promise.all([
          part(() => client.overview({ signal })),
          part(() => client.routes({ signal })),
          part(() => client.orm({ signal })),
          part(() => client.migrations({ signal })),
        ]);
        return { serverInfo: client.serverInfo, overview, routes, orm, migrations };
      });
      this.review.audit.value = snapshot;
      this.statusMsg.value = 'Audit snapshot captured into the review bundle.';
      return snapshot;
    });
  }

  /** The index search's result, or null when not connected or the search failed. */
  async mcpSearch(query: string): Promise<unknown> {
    const outcome = await this.indexSearch(query);
    return outcome.state === 'answered' ? outcome.result : null;
  }

  /** Searches without a busy text: the panel shows its own "Searching…". */
  async indexSearch(query: string): Promise<IndexSearchOutcome> {
    const client = this.#connectedClient();
    if (!client) return { state: 'not-connected' };
    let outcome: IndexSearchOutcome = { state: 'failed' };
    const steps = {
      failure: 'index_search failed',
      cancelled: 'index_search cancelled.',
      onCancel: () => (outcome = { state: 'cancelled' }),
    };
    await this.#act(steps, async () => {
      const result = await this.#bounded('search', client.endpoint, (signal) =>
        client.search(query, undefined, { signal }),
      );
      outcome = { state: 'answered', result, hits: indexSearchHits(result) };
    });
    return outcome;
  }

  // --- Retrieval (RAG) ---------------------------------------------------------------

  groundComment(id: string, query: string): Promise<RagHit[]> {
    const steps = {
      busy: 'Grounding against Quarn RAG…',
      failure: 'RAG search failed',
      failed: [],
      cancelled: 'Grounding cancelled.',
    };
    return this.#act<RagHit[]>(steps, async () => {
      const language = this.review.project.value?.language;
      const client = this.ragClient();
      const hits = await this.#bounded('grounding', `${client.base}/v1/search`, (signal) =>
        client.search(query, { k: 5, language, signal }),
      );
      this.review.attachRag(id, hits);
      this.statusMsg.value = `Attached ${hits.length} grounded snippet(s).`;
      return hits;
    });
  }

  /** Cancels every running action of this kind; each ends with its own "cancelled" line. */
  cancel(kind: CancellableAction): void {
    this.running.cancel(kind);
  }

  ragClient(): RagClient {
    if (this.#rag.base !== withoutTrailingSlashes(this.ragUrl.value)) {
      this.#rag = new RagClient(this.ragUrl.value, this.#bridge.httpRequest);
    }
    return this.#rag;
  }

  // --- Plans -------------------------------------------------------------------------

  planFiles(): TreeEntry[] {
    return planFilesOf(this.tree.value);
  }

  async openPlan(path: string): Promise<void> {
    const ref = this.rootRef.value;
    if (!ref) return this.#idle();
    if (this.planPath.peek() !== path && this.#planUnsaved() && !(await this.#mayDiscardPlan()))
      return;
    const steps = { busy: `Opening ${path}…`, failure: `Open plan ${path} failed` };
    return this.#act(steps, async () => {
      const text = await this.#readText(ref, path);
      this.#planDiskText = text;
      this.planOnDisk.value = null;
      this.planPath.value = path;
      this.planText.value = text;
      this.planDirty.value = false;
      this.paneMode.value = 'plans';
      this.statusMsg.value = `Editing plan: ${path}`;
    });
  }

  /**
   * "+ New": asks for the new plan's name, offering a free one; refuses names outside plan/ or
   * not ending in ".md"; asks before replacing an existing plan or dropping an unsaved draft.
   */
  async draftPlan(): Promise<void> {
    if (!(await this.#mayDiscardPlan())) return;
    const taken = new Set(this.tree.peek().map((entry) => entry.path));
    const path = await this.questions.text(
      {
        message: 'Name of the new plan:',
        field: freePlanPath(taken),
        confirm: 'Create draft',
        cancel: 'Cancel',
      },
      planPathProblem,
    );
    if (path === null) return;
    if (taken.has(path)) {
      const replace = await this.questions.confirm({
        message: `${path} already exists. Saving the new draft would replace it.`,
        confirm: 'Replace it',
        cancel: 'Cancel',
      });
      if (!replace) return;
    }
    // The plan editor draws the new path, text and unsaved mark together.
    batch(() => this.newPlan(path));
  }

  newPlan(path: string = DEFAULT_PLAN_PATH): void {
    this.#planDiskText = null;
    this.planOnDisk.value = null;
    this.planPath.value = path;
    this.planText.value = newPlanTemplate(path);
    this.planDirty.value = true;
    this.paneMode.value = 'plans';
    this.statusMsg.value = `New plan draft: ${path} (unsaved)`;
  }

  async savePlan(): Promise<void> {
    const path = this.planPath.value;
    if (path === null) return;
    return this.#act({ busy: 'Saving plan…', failure: 'Save plan failed' }, async () => {
      const text = this.planText.value;
      await this.#bridge.writeFile(this.#rootOrAbsent(), path, text);
      if (this.planPath.peek() === path) {
        this.#planDiskText = text;
        this.planOnDisk.value = null;
      }
      this.planDirty.value = false;
      this.statusMsg.value = `Saved ${path}`;
      void this.streamLive('plan', { file: path, action: 'saved' });
      const tree = this.tree.value;
      const next = withSavedPlan(tree, path);
      if (next !== tree) this.tree.value = next;
    });
  }

  // --- Demo and export ---------------------------------------------------------------

  /** "Demo": the demo project, once the reviewer agreed to leave unexported work behind. */
  openDemo(): Promise<void> {
    return this.#ifMayLeave(() => this.loadDemo());
  }

  loadDemo(): void {
    this.search.reset();
    this.changes.reset();
    this.#leaveProject();
    this.rootRef.value = DEMO_REF;
    this.tree.value = demoTree();
    this.review.project.value = demoDescriptor();
    for (const [path, text] of DEMO_TEXTS) this.#demoFiles.set(path, text);
    this.expanded.value = new Set();
    this.statusMsg.value =
      'Loaded demo quarn-python project. Expand a folder (or use a layout chip), open a file, then click a line to comment.';
  }

  async exportBundle(): Promise<void> {
    if (this.review.comments.value.length === 0) {
      this.statusMsg.value = 'No comments yet — add at least one before exporting.';
      return;
    }
    const steps = { busy: 'Writing review bundle…', failure: 'Export failed' };
    return this.#act(steps, async () => {
      // The record names the commits as they are now, not as they were when the project opened.
      if (this.changes.repo()) await this.changes.refresh();
      this.review.git.value = gitRecordOf(this.changes.status.value);
      const comments = this.review.comments.value;
      const setAside = await this.#setAsideUnreadable();
      const bundle = this.review.toBundle(isoNow());
      const result = await this.#bridge.writeBundle(this.#rootOrAbsent(), bundle);
      this.exportedComments.value = comments;
      const wrote =
        result?.mode === 'download'
          ? 'Downloaded review.json + review.md (browser mode).'
          : `Wrote review.md (root) + ${BUNDLE_DIR}/review.json into the project.`;
      this.statusMsg.value =
        setAside === null
          ? wrote
          : `Moved the unreadable review.json aside to ${setAside}. ${wrote}`;
    });
  }

  // --- Private -----------------------------------------------------------------------

  /** A folder handed over at start opens as if it had been chosen in "Open folder…". */
  #openStartFolder(path: string): Promise<void> {
    return this.#act({ busy: 'Opening folder…', failure: 'Open folder failed' }, () =>
      this.#scan(this.#bridge.folderRef(path)),
    );
  }

  /**
   * Before an export replaces a review.json that could not be read, the file is renamed beside
   * itself; yields the new path, or null when there was nothing to move (or the export downloads).
   */
  async #setAsideUnreadable(): Promise<string | null> {
    const ref = this.rootRef.peek();
    if (this.unreadableReview.peek() === null || !ref || !this.#bridge.isDesktop) return null;
    const stamp = isoNow().replaceAll(':', '-');
    const moved = await this.#bridge.setAsideReview(ref.root, stamp);
    this.unreadableReview.value = null;
    return moved;
  }

  #planUnsaved(): boolean {
    return this.planDirty.peek() && this.planPath.peek() !== null;
  }

  /** True when there is no unsaved plan draft, or the reviewer agreed to drop it. */
  async #mayDiscardPlan(): Promise<boolean> {
    const path = this.planPath.peek();
    if (!this.#planUnsaved() || path === null) return true;
    return this.questions.confirm({
      message: leaveWarning({ comments: 0, unsavedPlan: path }),
      confirm: 'Discard the draft',
      cancel: 'Keep editing',
    });
  }

  /**
   * Everything that belonged to the project being left goes with it: its review, audit, open
   * file, selection, composer, plan, the removal that could be undone, and the audit, index
   * search and grounding still waiting on their servers.
   */
  #leaveProject(): void {
    // An answer still on its way belongs to the project being left, not to the next one.
    for (const kind of PROJECT_ACTIONS) this.running.cancel(kind);
    void this.#stopWatching();
    this.fileGone.value = null;
    this.planOnDisk.value = null;
    this.#planDiskText = null;
    this.review.clear();
    this.exportedComments.value = null;
    this.unreadableReview.value = null;
    this.removed.value = null;
    this.foldedComments.value = new Set();
    this.draft.value = EMPTY_DRAFT;
    this.selection.value = null;
    this.codeCursor.value = null;
    this.currentPath.value = null;
    this.currentLines.value = [];
    this.planPath.value = null;
    this.planText.value = '';
    this.planDirty.value = false;
  }

  /**
   * Takes the review an earlier sitting exported into this project, when there is one. It
   * counts as exported. A file that cannot be read is kept, reported, and moved aside before
   * the next export would replace it.
   */
  async #resume(ref: ProjectRef, tree: readonly TreeEntry[]): Promise<void> {
    const listed = tree.some((entry) => entry.path === REVIEW_JSON_PATH);
    // A tree cut short at its cap may not list the file although it is there.
    if (!listed && tree.length < DEFAULT_TREE_CAP) return;
    let text: string;
    try {
      text = await this.#bridge.readFile(ref.root, REVIEW_JSON_PATH);
    } catch (error) {
      if (!listed) return;
      return this.#reviewUnreadable(messageOf(error));
    }
    const read = readReviewJson(text);
    if (!read.ok) return this.#reviewUnreadable(read.problem);
    this.review.resume(read.review);
    this.exportedComments.value = this.review.comments.peek();
    // The files may have changed since that export (an agent worked on them meanwhile).
    const followed = await this.#followResumed(ref, tree);
    const moved = followed === '' ? '' : ` Comments follow their code — ${followed}.`;
    this.statusMsg.value = `Resumed ${read.review.comments.length} comments from the review exported ${read.review.generatedAt}.${moved}`;
  }

  /** Places each resumed comment in its file as it is now; yields what moved or went out of date. */
  async #followResumed(ref: ProjectRef, tree: readonly TreeEntry[]): Promise<string> {
    const listed = new Set(tree.map((entry) => entry.path));
    const notes: string[] = [];
    for (const file of new Set(this.review.comments.peek().map((c) => c.file))) {
      const lines = await this.#linesOnDisk(ref, file, listed);
      if (this.rootRef.peek() !== ref) return '';
      if (lines === undefined) continue;
      const note = this.#relocate(file, lines);
      if (note !== '') notes.push(`${file}: ${note}`);
    }
    return notes.join('; ');
  }

  #reviewUnreadable(problem: string): void {
    this.unreadableReview.value = problem;
    const later = this.#bridge.isDesktop
      ? ' It is kept, and moved aside before the next export.'
      : ' It is kept as it is.';
    this.statusMsg.value = `Could not read ${REVIEW_JSON_PATH}: ${problem}.${later}`;
  }

  /** An action that finds nothing to do still ends, and so clears the shared busy slot. */
  #idle(): void {
    this.busy.value = '';
  }

  /**
   * Runs one action's work: shows its busy text meanwhile (the slot is cleared at the end, also
   * when another action set it since), and turns a failure into `failed` and a status line that
   * names the failed action. No action fails towards its caller.
   */
  async #act<T>(steps: ActionSteps<T>, work: () => Promise<T>): Promise<T> {
    if (steps.busy !== undefined) this.busy.value = steps.busy;
    try {
      return await work();
    } catch (error) {
      if (isCancelled(error) && steps.cancelled !== undefined) {
        steps.onCancel?.();
        this.statusMsg.value = steps.cancelled;
        return steps.failed as T;
      }
      steps.onFailure?.();
      this.#reportError(error, steps.failure);
      return steps.failed as T;
    } finally {
      if (steps.busy !== undefined) this.busy.value = '';
    }
  }

  /** Runs work that waits on `server` under the time limit, cancellable as `kind`. */
  async #bounded<T>(
    kind: CancellableAction,
    server: string,
    work: (signal: AbortSignal) => Promise<T>,
  ): Promise<T> {
    const run = this.running.start(kind);
    try {
      return await withDeadline(work, {
        timeoutMs: this.#timeoutMs,
        cancel: run.signal,
        waitingFor: server,
      });
    } finally {
      run.finish();
    }
  }

  /** Scans a chosen folder, reads its root manifests one after another and publishes the descriptor. */
  async #scan(ref: ProjectRef): Promise<void> {
    const previous = this.rootRef.value;
    this.search.reset();
    this.rootRef.value = ref;
    this.statusMsg.value = `Scanning ${ref.label}…`;
    let tree: TreeEntry[];
    try {
      tree = await this.#bridge.readTree(ref.root);
    } catch (error) {
      // The tree, badge and open file still belong to the previous project: keep file
      // reads, plan saves, exports and live lines there rather than in the folder that
      // could not be scanned.
      if (this.rootRef.value === ref) this.rootRef.value = previous;
      throw error;
    }
    const stopped = this.#stopWatching();
    this.#leaveProject();
    this.#startWatching(ref, stopped);
    this.tree.value = tree;
    this.fileChanges.value = null;
    void this.changes.open(ref.root, typeof ref.root === 'string' ? ref.root : ref.label);
    const manifests: Record<string, string> = {};
    for (const name of MANIFEST_FILES) {
      if (!tree.some((entry) => entry.path === name)) continue;
      try {
        manifests[name] = await this.#bridge.readFile(ref.root, name);
      } catch {
        // An unreadable manifest is simply left out of detection.
      }
    }
    const project = describeProject(ref.label, tree, manifests);
    this.review.project.value = project;
    this.statusMsg.value = detectionStatus(project);
    await this.#resume(ref, tree);
    await this.#remember(ref);
  }

  /**
   * An opened folder goes first in the recent projects and gets the service addresses it was
   * last reviewed with, unless the app was started with addresses of its own (those win). A
   * folder with none remembered keeps the addresses in use; either way they are remembered.
   */
  async #remember(ref: ProjectRef): Promise<void> {
    const settings = this.settings;
    settings.rememberProject(ref);
    await settings.ready;
    if (this.rootRef.peek() !== ref) return; // Another project opened meanwhile.
    const key = settings.keyOf(ref);
    const kept = settings.addressesFor(key);
    const given = this.#start.given ?? { mcpUrl: false, ragUrl: false };
    const mcpUrl = kept && !given.mcpUrl ? kept.mcpUrl : this.mcpUrl.peek();
    const ragUrl = kept && !given.ragUrl ? kept.ragUrl : this.ragUrl.peek();
    if (mcpUrl !== this.mcpUrl.peek()) {
      // The connection was to the other project's server.
      this.mcpUrl.value = mcpUrl;
      this.#mcp = null;
      this.mcpStatus.value = 'disconnected';
    }
    if (ragUrl !== this.ragUrl.peek()) this.ragUrl.value = ragUrl;
    settings.setAddresses(key, { mcpUrl, ragUrl });
  }

  /** The demo serves its texts from memory and never fails; a real project reads through the bridge. */
  async #readText(ref: ProjectRef, path: string): Promise<string> {
    if (isDemoRef(ref)) return this.#demoFiles.get(path) ?? demoPlaceholder(path);
    return this.#bridge.readFile(ref.root, path);
  }

  /** The open project's root, or absent when none is open (the host then refuses the write). */
  #rootOrAbsent(): ProjectRef['root'] {
    return this.rootRef.value?.root as ProjectRef['root'];
  }

  #connectedClient(): McpClient | null {
    return this.mcpStatus.value === 'connected' ? this.#mcp : null;
  }

  #reportError(error: unknown, context: string): void {
    console.error(context, error);
    const text = `${context}: ${messageOf(error)}`;
    batch(() => {
      this.statusMsg.value = text;
      this.statusError.value = text;
    });
  }
}
