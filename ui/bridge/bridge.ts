// Host bridge: the interface's only way out. Inside the desktop host every operation is
// one named host command; in an ordinary browser each has a fallback (browser.ts).
// This module is the only one that knows the host's command names. It catches nothing:
// a host command's failure reaches the caller as the host's bare error text.
import {
  browserAppendLive,
  browserHttpRequest,
  browserPickFolder,
  browserReadFile,
  browserReadTree,
  browserWriteBundle,
  browserWriteFile,
  IGNORED_DIRS,
} from './browser';
import { wellFormedDeep } from '../core/unicode';
import { browserCancelSearch, browserSearch, hostSearch } from './search';
import { browserStopWatching, browserWatchChanges } from './browser-watch';
import type { ChangeBatch } from './watch-types';
import { browserReadSettings, browserSettingsNow, browserWriteSettings } from './browser-settings';
import { browserForgetFolder, browserRecallFolder, browserRememberFolder } from './folder-memory';
import type { SettingsWritten, StoredSettings } from './settings-types';
import type { SearchBatch, SearchRequest } from './search-types';
import type { FileDiff, GitStatus } from './git-types';
import type {
  DirectoryHandle,
  HttpReply,
  HttpRequest,
  ProjectRef,
  ProjectRoot,
  TreeEntry,
} from './types';

export type { SearchBatch, SearchMatch, SearchRequest } from './search-types';
export type {
  ChangeStatus,
  ChangedFile,
  DiffHunk,
  DiffLine,
  FileDiff,
  GitStatus,
  RepoStatus,
} from './git-types';
export { DEFAULT_SEARCH_CAP } from './search-types';
export type { ChangeBatch } from './watch-types';
export type { SettingsWritten, StoredSettings } from './settings-types';
export type {
  DirectoryHandle,
  FileHandle,
  HttpReply,
  HttpRequest,
  ProjectRef,
  ProjectRoot,
  TreeEntry,
} from './types';

type Args = Record<string, unknown>;

/** The page-global command object the desktop host places before the module runs. */
export interface QuarnHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** What `writeBundle` yields: the host's record, or the browser's download count. */
export interface BundleWriteResult {
  written: number;
  mode: string;
  dir?: string;
}

/** Desktop commands answer null; browser fallbacks answer how they wrote. */
export type WriteResult = null | { ok: true; mode: string };

export const DEFAULT_TREE_CAP = 8000;

function hostObject(): QuarnHost | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as { __QUARN_HOST__?: QuarnHost }).__QUARN_HOST__ ?? undefined;
}

/** Decided once, when the module loads. */
const isDesktop: boolean = hostObject() !== undefined;

function callHost<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const host = hostObject() as QuarnHost;
  // The host reads its arguments as UTF-8 JSON, which has no form for a lone surrogate:
  // such a text would fail the whole command, so it goes over with U+FFFD in its place.
  const reply =
    args === undefined ? host.invoke(command) : host.invoke(command, wellFormedDeep(args) as Args);
  return reply as Promise<T>;
}

/**
 * The desktop project of an absolute folder path, labelled with its last segment (split
 * at "/" and "\"), or with the whole path when that ends in a separator.
 */
function folderRef(path: string): ProjectRef {
  const last = path.split(/[/\\]/).pop() ?? '';
  return { root: path, label: last === '' ? path : last };
}

async function pickFolder(): Promise<ProjectRef | null> {
  if (!isDesktop) return browserPickFolder();
  const path = await callHost<string | null | undefined>('pick_folder');
  if (!path) return null; // The user cancelled the chooser.
  return folderRef(path);
}

function readTree(root: ProjectRoot, cap: number = DEFAULT_TREE_CAP): Promise<TreeEntry[]> {
  if (!isDesktop) return browserReadTree(root as DirectoryHandle, cap);
  return callHost('read_tree', { root, maxEntries: cap });
}

function readFile(root: ProjectRoot, relPath: string): Promise<string> {
  if (!isDesktop) return browserReadFile(root as DirectoryHandle, relPath);
  return callHost('read_file', { root, relPath });
}

async function writeBundle(
  root: ProjectRoot,
  files: Record<string, string>,
): Promise<BundleWriteResult> {
  if (!isDesktop) return browserWriteBundle(files);
  return callHost('write_bundle', { root, files });
}

async function appendLive(root: ProjectRoot, line: string): Promise<WriteResult> {
  if (!isDesktop) return browserAppendLive(line);
  return callHost('append_live', { root, line });
}

async function writeFile(
  root: ProjectRoot,
  relPath: string,
  contents: string,
): Promise<WriteResult> {
  if (!isDesktop) return browserWriteFile(relPath, contents);
  return callHost('write_file', { root, relPath, contents });
}

/**
 * Renames the project's `.quarn/review/review.json` to `review.unreadable-{stamp}.json` beside
 * it and yields the new relative path. Only the desktop host writes into the project; a browser
 * export downloads its files and never replaces the project's review.json.
 */
function setAsideReview(root: ProjectRoot, stamp: string): Promise<string> {
  if (!isDesktop) return Promise.reject(new Error('the browser does not write into the project'));
  return callHost('set_aside_review', { root, stamp });
}

function httpRequest(request: HttpRequest): Promise<HttpReply> {
  const { method = 'POST', url, body, headers = {}, signal } = request;
  if (!isDesktop) return browserHttpRequest(method, url, body, headers, signal);
  const reply = callHost<HttpReply>('http_request', { method, url, body: body ?? null, headers });
  return signal ? untilAborted(reply, signal) : reply;
}

/** The reply, or the signal's reason as soon as it is aborted. */
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(signal.reason);
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(signal.reason);
    signal.addEventListener('abort', stop, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

/**
 * Searches the project's text; `onBatch` gets the lines as they are found, the last batch with
 * `done`. A new search ends the one before. Settles when the search has ended or was cancelled.
 */
function searchText(
  root: ProjectRoot,
  request: SearchRequest,
  onBatch: (batch: SearchBatch) => void,
): Promise<void> {
  if (!isDesktop) return browserSearch(root as DirectoryHandle, request, onBatch);
  return hostSearch(callHost, root, request, onBatch);
}

/** Said in browser mode, where the project's repository cannot be read. */
export const CHANGES_NEED_DESKTOP = 'Changes need the desktop app';

/** The project's changed files against `base` ("HEAD", or a branch, tag or commit). */
function gitStatus(root: ProjectRoot, base: string): Promise<GitStatus> {
  if (!isDesktop) return Promise.reject(new Error(CHANGES_NEED_DESKTOP));
  return callHost('git_status', { root, base });
}

/** One file's changes against `base`, as hunks. */
function gitDiff(root: ProjectRoot, path: string, base: string): Promise<FileDiff> {
  if (!isDesktop) return Promise.reject(new Error(CHANGES_NEED_DESKTOP));
  return callHost('git_diff', { root, path, base });
}

/** Ends the running search, if any. */
async function cancelSearch(): Promise<void> {
  if (!isDesktop) return browserCancelSearch();
  await callHost('cancel_search', {});
}

/** Said in browser mode for a project held in memory (the demo). */
export const NOTHING_TO_WATCH = 'this project is not a folder on disk: there is nothing to watch';

/**
 * Answers when anything under the root changed since `cursor` (at once if it already has).
 * `cursor` null starts watching and answers at once with the current cursor and no paths.
 * A newer call for the same root answers the one still waiting with no paths.
 */
function watchChanges(root: ProjectRoot, cursor: string | null): Promise<ChangeBatch> {
  if (!isDesktop) {
    if (typeof root === 'string') return Promise.reject(new Error(NOTHING_TO_WATCH));
    return browserWatchChanges(root, cursor);
  }
  return callHost('watch_changes', { root, cursor });
}

/** Stops watching the root; a waiting watchChanges answers with no paths. */
async function stopWatching(root: ProjectRoot): Promise<void> {
  if (!isDesktop) {
    if (typeof root !== 'string') browserStopWatching(root);
    return;
  }
  await callHost('stop_watch', { root });
}

/** The settings the app remembers: the desktop's settings file, or the page's local storage. */
function readSettings(): Promise<StoredSettings> {
  if (!isDesktop) return browserReadSettings();
  return callHost('read_settings', {});
}

/**
 * The remembered settings as they stood when the page started, read without waiting so that the
 * first frame already shows them: the theme and pane widths the host read from the settings file
 * before the window opened, or the local storage item in a browser. Null when nothing is stored
 * or it cannot be read: `readSettings` reports that.
 */
function settingsAtStart(): Record<string, unknown> | null {
  if (!isDesktop) return browserSettingsNow();
  const config = (window as { __QUARN_CONFIG__?: { remembered?: unknown } }).__QUARN_CONFIG__;
  const remembered = config?.remembered;
  return typeof remembered === 'object' && remembered !== null && !Array.isArray(remembered)
    ? (remembered as Record<string, unknown>)
    : null;
}

/** Replaces the remembered settings (one JSON object) as a whole. */
function writeSettings(settings: Record<string, unknown>): Promise<SettingsWritten> {
  if (!isDesktop) return browserWriteSettings(settings);
  return callHost('write_settings', { settings });
}

/** Zooms the page: the desktop web view's zoom level, in a browser a CSS zoom of the page. */
async function setZoom(level: number): Promise<void> {
  if (isDesktop) {
    await callHost('set_zoom', { level });
    return;
  }
  document.documentElement.style.setProperty('zoom', level === 1 ? '' : String(level));
}

/** A browser keeps the folder's handle so that it can be reopened later; the desktop needs only the path. */
async function rememberFolder(ref: ProjectRef): Promise<void> {
  if (!isDesktop) await browserRememberFolder(ref);
}

/** A folder opened before, by its path (desktop) or the name its handle is kept under (browser). */
function recallFolder(recent: { root: string; label: string }): Promise<ProjectRef> {
  if (!isDesktop) return browserRecallFolder(recent.label);
  return Promise.resolve(folderRef(recent.root));
}

async function forgetFolder(recent: { root: string; label: string }): Promise<void> {
  if (!isDesktop) await browserForgetFolder(recent.label);
}

/** True when `error`, from reading the tree of `ref`, says the folder is no longer there. */
function isMissingFolder(error: unknown, ref: ProjectRef): boolean {
  if (isDesktop) return error === `${String(ref.root)} is not a directory`;
  return error instanceof DOMException && error.name === 'NotFoundError';
}

export {
  isDesktop,
  IGNORED_DIRS,
  folderRef,
  pickFolder,
  readTree,
  readFile,
  writeBundle,
  appendLive,
  writeFile,
  setAsideReview,
  httpRequest,
  searchText,
  cancelSearch,
  gitStatus,
  gitDiff,
  watchChanges,
  stopWatching,
  readSettings,
  settingsAtStart,
  writeSettings,
  setZoom,
  rememberFolder,
  recallFolder,
  forgetFolder,
  isMissingFolder,
};
