// The settings the app remembers, held as signals: loaded once at start, and written back as a
// whole after every change (one write at a time; changes made meanwhile go in the next one).
// Where they are kept is the backend's business: the desktop's settings file, or the page's
// local storage. A stored value that cannot be read is reported and left for the backend to
// keep aside; the defaults apply meanwhile.
import { signal } from '../core/signals';
import type { Signal } from '../core/signals';
import type { ProjectRef, SettingsWritten, StoredSettings } from '../bridge/bridge';
import {
  DEFAULT_SETTINGS,
  clampWidth,
  readSettingsRecord,
  stepZoom,
  withAddresses,
  withRecent,
  withoutRecent,
} from './settings-record';
import type {
  PaneWidths,
  ProjectAddresses,
  RecentProject,
  SettingsRecord,
  ThemeChoice,
} from './settings-record';

export type {
  PaneWidths,
  ProjectAddresses,
  RecentProject,
  SettingsRecord,
  ThemeChoice,
} from './settings-record';

/** Where settings are kept, and the folder and zoom operations that go with them. */
export interface SettingsBackend {
  readSettings(): Promise<StoredSettings>;
  /** What is stored, if it can be had at once: the look it gives is drawn from the first frame. */
  settingsAtStart?(): Record<string, unknown> | null;
  writeSettings(settings: Record<string, unknown>): Promise<SettingsWritten>;
  rememberFolder(ref: ProjectRef): Promise<void>;
  recallFolder(recent: RecentProject): Promise<ProjectRef>;
  forgetFolder(recent: RecentProject): Promise<void>;
  isMissingFolder(error: unknown, ref: ProjectRef): boolean;
  setZoom(level: number): Promise<void>;
}

/** How the settings tell the reviewer about a problem or a step they took. */
export interface SettingsReporter {
  failed(context: string, error: unknown): void;
  said(text: string): void;
}

/** Keeps nothing: for tests and pages that remember nothing between visits. */
export const MEMORY_ONLY: SettingsBackend = {
  readSettings: () => Promise.resolve({ path: '', settings: null }),
  writeSettings: () => Promise.resolve({ path: '', keptAs: null }),
  rememberFolder: () => Promise.resolve(),
  recallFolder: (recent) => Promise.resolve({ root: recent.root, label: recent.label }),
  forgetFolder: () => Promise.resolve(),
  isMissingFolder: () => false,
  setZoom: () => Promise.resolve(),
};

type Member = keyof SettingsRecord;

const consoleReporter: SettingsReporter = {
  failed: (context, error) => console.error(context, error),
  said: () => {},
};

export class AppSettings {
  readonly recentProjects = signal<readonly RecentProject[]>(DEFAULT_SETTINGS.recentProjects);
  readonly addresses = signal<SettingsRecord['addresses']>(DEFAULT_SETTINGS.addresses);
  readonly paneWidths: Signal<PaneWidths>;
  readonly zoom = signal(DEFAULT_SETTINGS.zoom);
  readonly theme: Signal<ThemeChoice>;
  /** Settles once the stored settings were read (or could not be). */
  readonly ready: Promise<void>;

  readonly #backend: SettingsBackend;
  #reporter: SettingsReporter = consoleReporter;
  #markReady: () => void = () => {};
  /** Members changed before the stored ones arrived: those keep the newer value. */
  readonly #touched = new Set<Member>();
  #loaded = false;
  #loading: Promise<void> | null = null;
  #writing: Promise<void> | null = null;
  #writeAgain = false;
  #lastWriteFailure: string | null = null;

  constructor(backend: SettingsBackend = MEMORY_ONLY) {
    this.#backend = backend;
    // The look is there before the stored settings are read, so the page is not drawn in the
    // defaults first; reading them gives the same values again.
    const start = readSettingsRecord(backend.settingsAtStart?.() ?? null).settings;
    this.theme = signal(start.theme);
    this.paneWidths = signal(start.paneWidths);
    this.ready = new Promise((resolve) => (this.#markReady = resolve));
  }

  get backend(): SettingsBackend {
    return this.#backend;
  }

  reportTo(reporter: SettingsReporter): void {
    this.#reporter = reporter;
  }

  /** Reads the stored settings (once, however often it is called); a failure is reported and
   * the defaults stay. */
  load(): Promise<void> {
    this.#loading ??= this.#load();
    return this.#loading;
  }

  async #load(): Promise<void> {
    try {
      const stored = await this.#backend.readSettings();
      const { settings, ignored } = readSettingsRecord(stored.settings);
      this.#apply(settings);
      if (ignored.length > 0)
        console.warn(`settings: left at their defaults: ${ignored.join(', ')} (${stored.path})`);
    } catch (error) {
      this.#reporter.failed(
        'Settings not read (the defaults apply; the stored ones are kept)',
        error,
      );
    } finally {
      this.#loaded = true;
      this.#markReady();
    }
    if (this.zoom.peek() !== 1) void this.#zoomPage(this.zoom.peek());
    if (this.#touched.size > 0) this.#save();
  }

  record(): SettingsRecord {
    return {
      recentProjects: this.recentProjects.peek(),
      addresses: this.addresses.peek(),
      paneWidths: this.paneWidths.peek(),
      zoom: this.zoom.peek(),
      theme: this.theme.peek(),
    };
  }

  /** The project key of a folder: what its recent entry is remembered by. */
  keyOf(ref: ProjectRef): string {
    return typeof ref.root === 'string' ? ref.root : ref.label;
  }

  /** A folder was opened: it goes first in the recent projects. */
  rememberProject(ref: ProjectRef): void {
    const entry = { root: this.keyOf(ref), label: ref.label };
    if (entry.root === '' || entry.label === '') return; // Nothing to find it by again.
    this.#change(
      'recentProjects',
      () => (this.recentProjects.value = withRecent(this.recentProjects.peek(), entry)),
    );
    this.#backend
      .rememberFolder(ref)
      .catch((error: unknown) =>
        this.#reporter.failed(`Could not keep ${ref.label} for reopening`, error),
      );
  }

  forgetProject(recent: RecentProject): void {
    this.#change(
      'recentProjects',
      () => (this.recentProjects.value = withoutRecent(this.recentProjects.peek(), recent.root)),
    );
    this.#backend.forgetFolder(recent).catch((error: unknown) => console.error(error));
  }

  addressesFor(key: string): ProjectAddresses | null {
    return this.addresses.peek()[key] ?? null;
  }

  setAddresses(key: string, addresses: ProjectAddresses): void {
    const old = this.addresses.peek()[key];
    if (old && old.mcpUrl === addresses.mcpUrl && old.ragUrl === addresses.ragUrl) return;
    this.#change(
      'addresses',
      () => (this.addresses.value = withAddresses(this.addresses.peek(), key, addresses)),
    );
  }

  setPaneWidth(pane: keyof PaneWidths, width: number): void {
    const widths = this.paneWidths.peek();
    const clamped = clampWidth(pane, width);
    if (widths[pane] === clamped) return;
    this.#change('paneWidths', () => (this.paneWidths.value = { ...widths, [pane]: clamped }));
  }

  setTheme(theme: ThemeChoice): void {
    if (this.theme.peek() === theme) return;
    this.#change('theme', () => (this.theme.value = theme));
  }

  /** Zooms one step in (+1) or out (−1), or back to 100 % (0). */
  zoomBy(direction: 1 | -1 | 0): void {
    const level = direction === 0 ? 1 : stepZoom(this.zoom.peek(), direction);
    if (level === this.zoom.peek()) return;
    this.#change('zoom', () => (this.zoom.value = level));
    void this.#zoomPage(level);
  }

  /** Settles when every change made so far has been written (or failed). */
  async settled(): Promise<void> {
    await this.ready;
    while (this.#writing) await this.#writing;
  }

  async #zoomPage(level: number): Promise<void> {
    try {
      await this.#backend.setZoom(level);
    } catch (error) {
      this.#reporter.failed('Zoom failed', error);
    }
  }

  #apply(settings: SettingsRecord): void {
    const take = <K extends Member>(name: K, write: (value: SettingsRecord[K]) => void) => {
      if (!this.#touched.has(name)) write(settings[name]);
    };
    take('recentProjects', (value) => (this.recentProjects.value = value));
    take('addresses', (value) => (this.addresses.value = value));
    take('paneWidths', (value) => (this.paneWidths.value = value));
    take('zoom', (value) => (this.zoom.value = value));
    take('theme', (value) => (this.theme.value = value));
  }

  #change(member: Member, write: () => void): void {
    if (!this.#loaded) this.#touched.add(member);
    write();
    if (this.#loaded) this.#save();
  }

  /** Writes the whole record; a change made while a write runs starts one more after it. */
  #save(): void {
    if (this.#writing) {
      this.#writeAgain = true;
      return;
    }
    this.#writing = this.#writeOnce().finally(() => {
      this.#writing = null;
      if (this.#writeAgain) {
        this.#writeAgain = false;
        this.#save();
      }
    });
  }

  async #writeOnce(): Promise<void> {
    try {
      const written = await this.#backend.writeSettings({ version: 1, ...this.record() });
      if (written.keptAs !== null)
        this.#reporter.said(
          `The settings that could not be read were kept as ${written.keptAs}; new ones are saved in ${written.path}.`,
        );
      this.#lastWriteFailure = null;
    } catch (error) {
      // A store that keeps refusing (a full disk, storage switched off) is reported once, not
      // after every change; the console still gets each failure.
      const text = String(error instanceof Error ? error.message : error);
      if (text === this.#lastWriteFailure) console.error('Settings not saved', error);
      else this.#reporter.failed('Settings not saved', error);
      this.#lastWriteFailure = text;
    }
  }
}
