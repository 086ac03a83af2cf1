import { describe, expect, it } from 'vitest';
import {
  SETTINGS_ITEM,
  browserReadSettings,
  browserSettingsNow,
  browserWriteSettings,
} from './browser-settings';

/** The part of local storage the fallback uses, over a map. */
function memoryStorage(
  items: Record<string, string> = {},
): Storage & { items: Map<string, string> } {
  const map = new Map(Object.entries(items));
  return {
    items: map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
  } as unknown as Storage & { items: Map<string, string> };
}

describe('browser settings', () => {
  it('reads nothing as null, and what it wrote as it was', async () => {
    const storage = memoryStorage();
    expect(await browserReadSettings(storage)).toEqual({ path: SETTINGS_ITEM, settings: null });
    expect(await browserWriteSettings({ zoom: 1.1, theme: 'light' }, storage)).toEqual({
      path: SETTINGS_ITEM,
      keptAs: null,
    });
    expect((await browserReadSettings(storage)).settings).toEqual({ zoom: 1.1, theme: 'light' });
  });

  it.each([
    ['{ "zoom": ', /^local storage item quarn-code-viewer\.settings is not valid JSON: /],
    ['[1]', /^local storage item quarn-code-viewer\.settings does not hold a JSON object$/],
  ])('reports %s as unreadable and copies it aside before replacing it', async (text, message) => {
    const storage = memoryStorage({ [SETTINGS_ITEM]: text });
    await expect(browserReadSettings(storage)).rejects.toThrow(message);
    const written = await browserWriteSettings(
      { zoom: 1 },
      storage,
      () => new Date('2027-01-03T06:00:00.000Z'),
    );
    const kept = `${SETTINGS_ITEM}.unreadable-2027-01-03T06-00-00.000Z`;
    expect(written).toEqual({ path: SETTINGS_ITEM, keptAs: kept });
    expect(storage.items.get(kept)).toBe(text);
    expect((await browserReadSettings(storage)).settings).toEqual({ zoom: 1 });
  });

  it('reads the item at once for the first frame, and nothing from one it cannot read', () => {
    const stored = memoryStorage({ [SETTINGS_ITEM]: '{"theme":"light"}' });
    expect(browserSettingsNow(stored)).toEqual({ theme: 'light' });
    expect(browserSettingsNow(memoryStorage())).toBeNull();
    expect(browserSettingsNow(memoryStorage({ [SETTINGS_ITEM]: '{ "theme": ' }))).toBeNull();
    const refusing = {
      getItem: () => {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    } as unknown as Storage;
    expect(browserSettingsNow(refusing)).toBeNull();
  });
});
