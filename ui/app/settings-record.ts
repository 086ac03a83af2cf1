// The settings the app remembers between runs, as one typed record, and the pure rules that
// read it from whatever was stored and change it: the recent projects (last ten, most recent
// first, no duplicates), the service addresses per project, pane widths, zoom and theme.

export type ThemeChoice = 'dark' | 'light' | 'system';

/** A folder opened before: its absolute path in the desktop (the folder's name in a browser). */
export interface RecentProject {
  readonly root: string;
  readonly label: string;
}

/** The service addresses a project was last reviewed with. */
export interface ProjectAddresses {
  readonly mcpUrl: string;
  readonly ragUrl: string;
}

export interface PaneWidths {
  /** The file tree pane, in CSS pixels. */
  readonly tree: number;
  /** The side panel. */
  readonly side: number;
}

export interface SettingsRecord {
  readonly recentProjects: readonly RecentProject[];
  /** By project (a recent project's `root`), the most recently used last. */
  readonly addresses: Readonly<Record<string, ProjectAddresses>>;
  readonly paneWidths: PaneWidths;
  readonly zoom: number;
  readonly theme: ThemeChoice;
}

export const MAX_RECENT = 10;
/** Addresses are kept for this many projects; the longest unused go first. */
export const MAX_ADDRESSED = 50;

export const DEFAULT_PANE_WIDTHS: PaneWidths = { tree: 260, side: 340 };
/** The narrowest each pane may be made. */
export const MIN_PANE_WIDTHS: PaneWidths = { tree: 160, side: 240 };
/** The widest: beyond these the code would have too little room at the smallest window. */
export const MAX_PANE_WIDTHS: PaneWidths = { tree: 600, side: 700 };

/** The zoom levels Ctrl+= and Ctrl+− step through. */
export const ZOOM_STEPS: readonly number[] = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

export const DEFAULT_SETTINGS: SettingsRecord = {
  recentProjects: [],
  addresses: {},
  paneWidths: DEFAULT_PANE_WIDTHS,
  zoom: 1,
  theme: 'dark',
};

const THEMES: readonly ThemeChoice[] = ['dark', 'light', 'system'];

/** `entry` first, any older entry for the same folder dropped, at most ten. */
export function withRecent(
  list: readonly RecentProject[],
  entry: RecentProject,
): readonly RecentProject[] {
  return [entry, ...list.filter((other) => other.root !== entry.root)].slice(0, MAX_RECENT);
}

export function withoutRecent(
  list: readonly RecentProject[],
  root: string,
): readonly RecentProject[] {
  return list.filter((entry) => entry.root !== root);
}

/** The addresses with `key`'s set last (the most recently used), at most `MAX_ADDRESSED`. */
export function withAddresses(
  all: Readonly<Record<string, ProjectAddresses>>,
  key: string,
  addresses: ProjectAddresses,
): Readonly<Record<string, ProjectAddresses>> {
  const entries = Object.entries(all).filter(([other]) => other !== key);
  entries.push([key, addresses]);
  return Object.fromEntries(entries.slice(-MAX_ADDRESSED));
}

export function clampWidth(pane: keyof PaneWidths, width: number): number {
  return Math.round(Math.min(MAX_PANE_WIDTHS[pane], Math.max(MIN_PANE_WIDTHS[pane], width)));
}

/** The next zoom step up (+1) or down (−1) from `level`; the ends stay where they are. */
export function stepZoom(level: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > level + 1e-9) ?? level;
  return [...ZOOM_STEPS].reverse().find((step) => step < level - 1e-9) ?? level;
}

/** What reading a stored value gave: the record, and the members that were left at their defaults. */
export interface ReadSettings {
  readonly settings: SettingsRecord;
  readonly ignored: readonly string[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

function recentOf(value: unknown): RecentProject | null {
  if (!isObject(value) || !isText(value.root) || !isText(value.label)) return null;
  return { root: value.root, label: value.label };
}

function addressesOf(value: unknown): ProjectAddresses | null {
  if (!isObject(value) || !isText(value.mcpUrl) || !isText(value.ragUrl)) return null;
  return { mcpUrl: value.mcpUrl, ragUrl: value.ragUrl };
}

function widthOf(value: unknown, pane: keyof PaneWidths): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? clampWidth(pane, value) : null;
}

/**
 * The record held by a stored value, member by member: a member that is missing takes its
 * default quietly; one that is there but not of its kind takes its default and is named in
 * `ignored`. Entries of the lists that are not of their kind are dropped (and named).
 */
export function readSettingsRecord(value: Record<string, unknown> | null): ReadSettings {
  const ignored: string[] = [];
  if (value === null) return { settings: DEFAULT_SETTINGS, ignored };
  const member = <T>(name: string, read: (raw: unknown) => T | null, fallback: T): T => {
    if (!(name in value)) return fallback;
    const got = read(value[name]);
    if (got === null) ignored.push(name);
    return got ?? fallback;
  };

  let recentProjects = member(
    'recentProjects',
    (raw) => (Array.isArray(raw) ? raw : null),
    [] as unknown[],
  ).reduce<readonly RecentProject[]>((list, raw) => {
    const entry = recentOf(raw);
    if (!entry) {
      ignored.push('recentProjects[]');
      return list;
    }
    // Stored most recent first: a later duplicate is an older visit.
    return list.some((other) => other.root === entry.root) ? list : [...list, entry];
  }, []);
  recentProjects = recentProjects.slice(0, MAX_RECENT);

  const addresses: Record<string, ProjectAddresses> = {};
  for (const [key, raw] of Object.entries(
    member('addresses', (raw) => (isObject(raw) ? raw : null), {}),
  )) {
    const entry = addressesOf(raw);
    if (entry) addresses[key] = entry;
    else ignored.push(`addresses.${key}`);
  }

  const paneWidths = member(
    'paneWidths',
    (raw) => {
      if (!isObject(raw)) return null;
      const tree = widthOf(raw.tree, 'tree');
      const side = widthOf(raw.side, 'side');
      return tree === null || side === null ? null : { tree, side };
    },
    DEFAULT_PANE_WIDTHS,
  );
  const zoom = member(
    'zoom',
    (raw) =>
      typeof raw === 'number' && raw >= ZOOM_STEPS[0]! && raw <= ZOOM_STEPS.at(-1)! ? raw : null,
    1,
  );
  const theme = member(
    'theme',
    (raw) => (THEMES.includes(raw as ThemeChoice) ? (raw as ThemeChoice) : null),
    DEFAULT_SETTINGS.theme,
  );
  return { settings: { recentProjects, addresses, paneWidths, zoom, theme }, ignored };
}
