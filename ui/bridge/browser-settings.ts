// Browser fallback of the settings commands: the same record in the page's local storage, under
// one item. An item that cannot be read is never overwritten without being copied aside first.
import type { SettingsWritten, StoredSettings } from './settings-types';

export const SETTINGS_ITEM = 'quarn-code-viewer.settings';

/** The local storage item's object; null when there is none. Throws when it is not an object. */
function parseItem(text: string): Record<string, unknown> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new Error(
      `local storage item ${SETTINGS_ITEM} is not valid JSON: ${(error as Error).message}`,
    );
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    throw new Error(`local storage item ${SETTINGS_ITEM} does not hold a JSON object`);
  return value as Record<string, unknown>;
}

export function browserReadSettings(storage: Storage = localStorage): Promise<StoredSettings> {
  return Promise.resolve().then(() => {
    const text = storage.getItem(SETTINGS_ITEM);
    return { path: SETTINGS_ITEM, settings: text === null ? null : parseItem(text) };
  });
}

/**
 * The item's object read at once, for the page's first frame; null when there is none or it
 * cannot be read (`browserReadSettings` reports that).
 */
export function browserSettingsNow(storage?: Storage): Record<string, unknown> | null {
  try {
    const text = (storage ?? localStorage).getItem(SETTINGS_ITEM);
    return text === null ? null : parseItem(text);
  } catch {
    return null;
  }
}

export function browserWriteSettings(
  settings: unknown,
  storage: Storage = localStorage,
  now: () => Date = () => new Date(),
): Promise<SettingsWritten> {
  return Promise.resolve().then(() => {
    const old = storage.getItem(SETTINGS_ITEM);
    let keptAs: string | null = null;
    if (old !== null && !readable(old)) {
      keptAs = `${SETTINGS_ITEM}.unreadable-${now().toISOString().replaceAll(':', '-')}`;
      storage.setItem(keptAs, old);
    }
    storage.setItem(SETTINGS_ITEM, JSON.stringify(settings));
    return { path: SETTINGS_ITEM, keptAs };
  });
}

function readable(text: string): boolean {
  try {
    parseItem(text);
    return true;
  } catch {
    return false;
  }
}
