// Browser fallbacks of the host bridge: a directory picker, a walk over directory
// handles, downloads of in-memory files, an in-memory live log and direct HTTP.
import type { DirectoryHandle, HttpReply, ProjectRef, TreeEntry } from './types';

/** Directory names the browser walk never lists or enters. */
export const IGNORED_DIRS: readonly string[] = [
  'node_modules',
  '.git',
  '.idea',
  '.vscode',
  'vendor',
  'dist',
  'build',
  '__pycache__',
  '.pytest_cache',
  '.mypy_cache',
  'target',
  'coverage',
  '.quarn-review',
  'twig-cache',
  '.venv',
  'venv',
  'env',
];

export const NO_PICKER_MESSAGE =
  'This browser has no folder picker: use the Quarn Code Viewer desktop application ' +
  'or a Chromium-based browser such as Chrome or Edge.';

interface PickerWindow {
  showDirectoryPicker?: (options: { mode: 'read' }) => Promise<DirectoryHandle>;
  __liveLog?: string[];
}

function pageGlobal(): PickerWindow {
  return globalThis as PickerWindow;
}

export async function browserPickFolder(): Promise<ProjectRef> {
  const picker = pageGlobal().showDirectoryPicker;
  if (typeof picker !== 'function') throw new Error(NO_PICKER_MESSAGE);
  const handle = await picker.call(globalThis, { mode: 'read' });
  return { root: handle, label: handle.name };
}

/** Hidden folders are skipped, except the project's own `.quarn`; files never are. */
export function isIgnoredDir(name: string): boolean {
  return IGNORED_DIRS.includes(name) || (name.startsWith('.') && name !== '.quarn');
}

export async function browserReadTree(root: DirectoryHandle, cap: number): Promise<TreeEntry[]> {
  const entries: TreeEntry[] = [];
  await visit(root, '', entries, cap);
  return entries;
}

// Depth first, parents before children, in the order the browser lists them; stops as
// soon as the list holds `cap` entries, also in the middle of a deep folder.
async function visit(dir: DirectoryHandle, dirPath: string, out: TreeEntry[], cap: number) {
  if (out.length >= cap) return;
  for await (const child of dir.values()) {
    if (out.length >= cap) return;
    const name = child.name;
    const path = dirPath === '' ? name : `${dirPath}/${name}`;
    if (child.kind === 'directory') {
      if (isIgnoredDir(name)) continue;
      out.push({ path, name, dir: dirPath, isFile: false });
      await visit(child, path, out, cap);
    } else {
      out.push({ path, name, dir: dirPath, isFile: true });
    }
  }
}

export async function browserReadFile(root: DirectoryHandle, relPath: string): Promise<string> {
  const pieces = relPath.split('/');
  const fileName = pieces.pop() ?? '';
  let dir = root;
  for (const piece of pieces) dir = await dir.getDirectoryHandle(piece);
  const file = await (await dir.getFileHandle(fileName)).getFile();
  return file.text();
}

function download(fileName: string, text: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  URL.revokeObjectURL(url);
}

export function browserWriteBundle(files: Record<string, string>): {
  written: number;
  mode: 'download';
} {
  const paths = Object.keys(files);
  for (const path of paths) {
    download(path.replaceAll('/', '_'), files[path] ?? '', 'text/plain;charset=utf-8');
  }
  return { written: paths.length, mode: 'download' };
}

export function browserWriteFile(
  relPath: string,
  contents: string,
): { ok: true; mode: 'download' } {
  const fileName = relPath.split('/').pop() ?? relPath;
  download(fileName, contents, 'text/markdown;charset=utf-8');
  return { ok: true, mode: 'download' };
}

export function browserAppendLive(line: string): { ok: true; mode: 'memory' } {
  const page = pageGlobal();
  (page.__liveLog ??= []).push(line);
  return { ok: true, mode: 'memory' };
}

/**
 * What a page is told when its request got no response at all: the browser does not say
 * whether the server was unreachable or refused the page's origin.
 */
export const NO_ANSWER_MESSAGE =
  'the server did not answer this page, or did not allow its origin (CORS); ' +
  'the desktop app is not subject to CORS';

export async function browserHttpRequest(
  method: string,
  url: string,
  body: string | null | undefined,
  headers: Record<string, string>,
  signal?: AbortSignal,
): Promise<HttpReply> {
  // Headers compares names without regard to case, so a caller's "content-type"
  // replaces the default instead of being sent beside it.
  const merged = new Headers({ 'Content-Type': 'application/json' });
  for (const [name, value] of Object.entries(headers)) merged.set(name, value);
  const init: RequestInit = { method, headers: merged };
  if (body !== undefined && body !== null) init.body = body;
  if (signal) init.signal = signal;
  let response: Response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    if (signal?.aborted) throw signal.reason;
    // A URL the page cannot even form a request for keeps the browser's own message.
    if (!(error instanceof TypeError) || !/^https?:/i.test(url)) throw error;
    throw new Error(`${url}: ${NO_ANSWER_MESSAGE}`, { cause: error });
  }
  // Header names come lower-cased and sorted; the browser has already joined repeats.
  const replyHeaders: Record<string, string> = {};
  response.headers.forEach((value, name) => (replyHeaders[name] = value));
  return { status: response.status, body: await response.text(), headers: replyHeaders };
}
