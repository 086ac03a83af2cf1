// The browser's project search, run in a Web Worker so that reading and matching thousands of
// files never holds up the page. It walks the granted directory handle as the tree does (the
// same folders left out) and honours the project's .gitignore files as the desktop's ripgrep
// does, skips files over 4 MiB and files with a NUL byte (binary), and posts
// the matching lines in batches: the first as soon as there is one, then every 50 ms.
//
// In:  { root: DirectoryHandle, request: SearchRequest }, once per worker.
// Out: { batch: SearchBatch } any number of times, the last one with done; or { error: string }.
import { isIgnoredDir } from './browser';
import { IgnoreRules } from './gitignore';
import { matchLines, pathFilter, searchPattern } from './search-match';
import { DEFAULT_SEARCH_CAP, SEARCH_FILE_LIMIT } from './search-types';
import type { SearchBatch, SearchMatch, SearchRequest } from './search-types';
import type { DirectoryHandle, FileHandle } from './types';

const BATCH_MS = 50;

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
}
const scope = globalThis as unknown as WorkerScope;

/** The text of a folder's .gitignore; "" when it has none or it cannot be read. */
async function ignoreText(children: readonly (DirectoryHandle | FileHandle)[]): Promise<string> {
  const handle = children.find((child) => child.kind === 'file' && child.name === '.gitignore');
  if (!handle || handle.kind !== 'file') return '';
  const file = await handle.getFile().catch(() => null);
  return file && file.size <= SEARCH_FILE_LIMIT ? file.text() : '';
}

async function* files(
  dir: DirectoryHandle,
  dirPath: string,
  enter: (path: string) => boolean,
  inherited: IgnoreRules,
): AsyncGenerator<[string, FileHandle]> {
  const children: (DirectoryHandle | FileHandle)[] = [];
  for await (const child of dir.values()) children.push(child);
  const ignore = inherited.with(dirPath, await ignoreText(children));
  for (const child of children) {
    const path = dirPath === '' ? child.name : `${dirPath}/${child.name}`;
    const folder = child.kind === 'directory';
    if (ignore.ignores(path, folder)) continue;
    if (child.kind === 'directory') {
      if (!isIgnoredDir(child.name) && enter(path)) yield* files(child, path, enter, ignore);
    } else {
      yield [path, child];
    }
  }
}

async function search(root: DirectoryHandle, request: SearchRequest): Promise<void> {
  const pattern = searchPattern(request);
  const filter = pathFilter(request);
  const cap = request.maxResults ?? DEFAULT_SEARCH_CAP;
  let pending: SearchMatch[] = [];
  const counts = { kept: 0, files: 0, total: 0, truncated: false };
  let lastPost = 0;
  const post = (done: boolean) => {
    const batch: SearchBatch = {
      matches: pending,
      truncated: counts.truncated,
      files: counts.files,
      total: counts.total,
      done,
      cancelled: false,
    };
    scope.postMessage({ batch });
    pending = [];
    lastPost = performance.now();
  };
  for await (const [path, handle] of files(root, '', filter.folder, new IgnoreRules())) {
    if (!filter.file(path)) continue;
    const file = await handle.getFile().catch(() => null); // unreadable: skipped, as rg does
    if (!file || file.size > SEARCH_FILE_LIMIT) continue;
    const text = await file.text();
    if (text.includes('\0')) continue;
    const found = matchLines(path, text, pattern);
    if (found.length === 0) continue;
    counts.files += 1;
    counts.total += found.length;
    const room = Math.max(0, cap - counts.kept);
    if (found.length > room) counts.truncated = true;
    const kept = found.slice(0, room);
    counts.kept += kept.length;
    pending.push(...kept);
    if (pending.length > 0 && (lastPost === 0 || performance.now() - lastPost >= BATCH_MS)) {
      post(false);
    }
  }
  post(true);
}

scope.onmessage = (event: MessageEvent) => {
  const { root, request } = event.data as { root: DirectoryHandle; request: SearchRequest };
  search(root, request).catch((error: unknown) => {
    scope.postMessage({ error: error instanceof Error ? error.message : String(error) });
  });
};
