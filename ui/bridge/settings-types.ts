// What the settings commands answer, in both settings.

/** The settings as stored: where they live, and their object (null when nothing is stored yet). */
export interface StoredSettings {
  /** The settings file's path (desktop), or the local storage item's name (browser). */
  path: string;
  settings: Record<string, unknown> | null;
}

/** What a write did: where it wrote, and where a stored value that could not be read was kept. */
export interface SettingsWritten {
  path: string;
  keptAs: string | null;
}
