// Browser mode reopens a folder from the directory handle its picker granted: handles can be
// kept in IndexedDB (local storage holds text only), one per folder name, and asked again for
// permission to read when reopened. A folder the browser holds no handle for can only be
// chosen again.
import type { DirectoryHandle, ProjectRef } from './types';

const DB_NAME = 'quarn-code-viewer';
const STORE = 'folders';

/** The permission calls of a stored handle; absent in browsers that do not keep handles. */
interface PermissionHandle extends DirectoryHandle {
  queryPermission?(options: { mode: 'read' }): Promise<PermissionState>;
  requestPermission?(options: { mode: 'read' }): Promise<PermissionState>;
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('this browser keeps no folders between visits'));
      return;
    }
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(`cannot open ${DB_NAME}`));
  });
}

async function inStore<T>(
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await openDb();
  try {
    return await new Promise<T>((resolve, reject) => {
      const request = work(db.transaction(STORE, mode).objectStore(STORE));
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error ?? new Error(`${DB_NAME} failed`));
    });
  } finally {
    db.close();
  }
}

/** Keeps the folder's handle under its name, replacing the one kept before. */
export async function browserRememberFolder(ref: ProjectRef): Promise<void> {
  if (typeof ref.root === 'string') return; // Nothing to keep: a folder held in memory.
  await inStore('readwrite', (store) => store.put(ref.root, ref.label));
}

export async function browserForgetFolder(label: string): Promise<void> {
  await inStore('readwrite', (store) => store.delete(label));
}

/** The folder kept under `label`, once the browser lets the page read it again. */
export async function browserRecallFolder(label: string): Promise<ProjectRef> {
  const handle = (await inStore('readonly', (store) => store.get(label))) as
    PermissionHandle | undefined;
  if (!handle)
    throw new Error(`this browser kept no access to ${label}: choose it again with Open folder…`);
  const state = (await handle.queryPermission?.({ mode: 'read' })) ?? 'granted';
  const granted =
    state === 'granted' || (await handle.requestPermission?.({ mode: 'read' })) === 'granted';
  if (!granted) throw new Error(`permission to read ${label} was not given`);
  return { root: handle, label };
}
