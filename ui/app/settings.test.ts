import { describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_SETTINGS,
  MAX_RECENT,
  readSettingsRecord,
  stepZoom,
  withAddresses,
  withRecent,
} from './settings-record';
import { AppSettings, MEMORY_ONLY } from './settings';
import type { SettingsBackend } from './settings';
import { deferred } from './store.fake-bridge';

const recent = (name: string) => ({ root: `/src/${name}`, label: name });

describe('withRecent', () => {
  it('puts the folder first, once, and keeps the last ten', () => {
    let list = withRecent([], recent('a'));
    list = withRecent(list, recent('b'));
    list = withRecent(list, recent('a'));
    expect(list.map((entry) => entry.label)).toEqual(['a', 'b']);
    for (let i = 0; i < 12; i++) list = withRecent(list, recent(`p${i}`));
    expect(list).toHaveLength(MAX_RECENT);
    expect(list[0]!.label).toBe('p11');
    expect(list.at(-1)!.label).toBe('p2');
  });
});

describe('withAddresses', () => {
  it('moves the project used last to the end and forgets the longest unused past fifty', () => {
    let all = {};
    for (let i = 0; i < 52; i++)
      all = withAddresses(all, `/p${i}`, { mcpUrl: `m${i}`, ragUrl: 'r' });
    all = withAddresses(all, '/p10', { mcpUrl: 'new', ragUrl: 'r' });
    const keys = Object.keys(all);
    expect(keys).toHaveLength(50);
    expect(keys.at(-1)).toBe('/p10');
    expect(keys.slice(0, 2)).toEqual(['/p2', '/p3']);
    expect(keys).not.toContain('/p1');
  });
});

describe('stepZoom', () => {
  it.each([
    [1, 1, 1.1],
    [1, -1, 0.9],
    [1.05, 1, 1.1],
    [1.05, -1, 1],
    [2, 1, 2],
    [0.5, -1, 0.5],
  ] as const)('from %s by %s gives %s', (level, direction, next) => {
    expect(stepZoom(level, direction)).toBe(next);
  });
});

describe('readSettingsRecord', () => {
  it('gives the defaults for nothing stored, and quietly for members left out', () => {
    expect(readSettingsRecord(null)).toEqual({ settings: DEFAULT_SETTINGS, ignored: [] });
    expect(readSettingsRecord({ version: 1 })).toEqual({ settings: DEFAULT_SETTINGS, ignored: [] });
  });

  it('keeps what is valid and names what is not', () => {
    const { settings, ignored } = readSettingsRecord({
      recentProjects: [recent('a'), { root: '/x' }, recent('a'), 'b', recent('c')],
      addresses: { '/src/a': { mcpUrl: 'http://127.0.0.1:8000', ragUrl: 'http://r:1' }, '/bad': 3 },
      paneWidths: { tree: 10, side: 5000 },
      zoom: 7,
      theme: 'solarized',
    });
    expect(settings.recentProjects).toEqual([recent('a'), recent('c')]);
    expect(settings.addresses).toEqual({
      '/src/a': { mcpUrl: 'http://127.0.0.1:8000', ragUrl: 'http://r:1' },
    });
    // Widths out of bounds are brought within them rather than dropped.
    expect(settings.paneWidths).toEqual({ tree: 160, side: 700 });
    expect(settings.zoom).toBe(1);
    expect(settings.theme).toBe('dark');
    expect(ignored).toEqual([
      'recentProjects[]',
      'recentProjects[]',
      'addresses./bad',
      'zoom',
      'theme',
    ]);
  });

  it.each([
    ['recentProjects', { recentProjects: 'a' }],
    ['addresses', { addresses: [] }],
    ['paneWidths', { paneWidths: { tree: '200', side: 300 } }],
  ])('takes the default for %s of the wrong kind', (name, value) => {
    const { settings, ignored } = readSettingsRecord(value);
    expect(settings).toEqual(DEFAULT_SETTINGS);
    expect(ignored).toEqual([name]);
  });

  it('keeps at most ten recent projects from a file written by hand', () => {
    const many = Array.from({ length: 14 }, (_, i) => recent(`p${i}`));
    expect(readSettingsRecord({ recentProjects: many }).settings.recentProjects).toEqual(
      many.slice(0, 10),
    );
  });
});

/** A backend that records its writes; each write waits for `release` when given. */
function recordingBackend(
  stored: Record<string, unknown> | null,
  more: Partial<SettingsBackend> = {},
) {
  const writes: Record<string, unknown>[] = [];
  const zooms: number[] = [];
  const backend: SettingsBackend = {
    ...MEMORY_ONLY,
    readSettings: async () => ({ path: '/cfg/settings.json', settings: stored }),
    writeSettings: async (settings) => {
      writes.push(settings);
      return { path: '/cfg/settings.json', keptAs: null };
    },
    setZoom: async (level) => void zooms.push(level),
    ...more,
  };
  return { backend, writes, zooms };
}

function withReports(settings: AppSettings) {
  const failed: string[] = [];
  const said: string[] = [];
  settings.reportTo({
    failed: (context, error) => failed.push(`${context}: ${String(error)}`),
    said: (text) => said.push(text),
  });
  return { failed, said };
}

describe('AppSettings', () => {
  it('loads the stored record, zooms the page to it, and writes nothing until something changes', async () => {
    const { backend, writes, zooms } = recordingBackend({
      recentProjects: [recent('a')],
      zoom: 1.25,
      theme: 'light',
    });
    const settings = new AppSettings(backend);
    await settings.load();
    expect(settings.recentProjects.value).toEqual([recent('a')]);
    expect(settings.theme.value).toBe('light');
    expect(zooms).toEqual([1.25]);
    expect(writes).toEqual([]);

    settings.rememberProject({ root: '/src/b', label: 'b' });
    await settings.settled();
    expect(writes).toHaveLength(1);
    expect(writes[0]).toEqual({
      version: 1,
      recentProjects: [recent('b'), recent('a')],
      addresses: {},
      paneWidths: { tree: 260, side: 340 },
      zoom: 1.25,
      theme: 'light',
    });
  });

  it('keeps a change made before the stored settings arrived, and saves it', async () => {
    const read = deferred<{ path: string; settings: Record<string, unknown> | null }>();
    const { backend, writes } = recordingBackend(null, { readSettings: () => read.promise });
    const settings = new AppSettings(backend);
    void settings.load();
    settings.setTheme('system');
    read.resolve({ path: '/cfg', settings: { theme: 'light', recentProjects: [recent('a')] } });
    await settings.settled();
    expect(settings.theme.value).toBe('system');
    expect(settings.recentProjects.value).toEqual([recent('a')]);
    expect(writes.map((w) => w.theme)).toEqual(['system']);
  });

  it('writes one record at a time: changes made meanwhile go together in one more write', async () => {
    const gate = deferred<void>();
    const writes: Record<string, unknown>[] = [];
    const settings = new AppSettings({
      ...MEMORY_ONLY,
      writeSettings: async (record) => {
        writes.push(record);
        if (writes.length === 1) await gate.promise;
        return { path: '', keptAs: null };
      },
    });
    await settings.load();
    settings.setPaneWidth('tree', 300);
    settings.setPaneWidth('tree', 320);
    settings.setTheme('light');
    settings.setPaneWidth('side', 100);
    expect(writes).toHaveLength(1);
    gate.resolve();
    await settings.settled();
    expect(writes).toHaveLength(2);
    expect(writes[1]).toMatchObject({ paneWidths: { tree: 320, side: 240 }, theme: 'light' });
  });

  it('reports what could not be read or written, and where an unreadable file was kept', async () => {
    const failing = new AppSettings({
      ...MEMORY_ONLY,
      readSettings: () => Promise.reject('/cfg/settings.json is not valid JSON: parse error'),
      writeSettings: () =>
        Promise.reject('cannot write /cfg/settings.json: No space left on device (os error 28)'),
    });
    const failingReports = withReports(failing);
    await failing.load();
    expect(failing.record()).toEqual(DEFAULT_SETTINGS);
    failing.zoomBy(1);
    await failing.settled();
    // The same refusal again is not reported a second time.
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    failing.zoomBy(1);
    await failing.settled();
    expect(errors).toHaveBeenCalledTimes(1);
    errors.mockRestore();
    expect(failingReports.failed).toEqual([
      'Settings not read (the defaults apply; the stored ones are kept): /cfg/settings.json is not valid JSON: parse error',
      'Settings not saved: cannot write /cfg/settings.json: No space left on device (os error 28)',
    ]);

    const keeping = new AppSettings({
      ...MEMORY_ONLY,
      writeSettings: async () => ({
        path: '/cfg/settings.json',
        keptAs: '/cfg/settings.unreadable-2027-01-03T06-00-00Z.json',
      }),
    });
    const keepingReports = withReports(keeping);
    await keeping.load();
    keeping.setTheme('light');
    await keeping.settled();
    expect(keepingReports.said).toEqual([
      'The settings that could not be read were kept as /cfg/settings.unreadable-2027-01-03T06-00-00Z.json; new ones are saved in /cfg/settings.json.',
    ]);
  });
});
