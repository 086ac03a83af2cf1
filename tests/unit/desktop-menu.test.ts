// The desktop menu bar and the page's commands agree: every menu item that runs a page command
// names one that exists, and shows one of that command's own shortcuts. Read from the menu's
// source, so an item added or renamed there is checked without touching this file.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { testStore } from '../../ui/app/store.fake-bridge';
import { pageCommands } from '../../ui/views/page-commands';

const MENU = readFileSync(new URL('../../host/shell/app_menu.cpp', import.meta.url), 'utf8');

/** The rows of a `constexpr PageItem name[] = {…};` table: label, command id, accelerator. */
function pageItems(): { label: string; command: string; accel: string | null }[] {
  const rows: { label: string; command: string; accel: string | null }[] = [];
  for (const table of MENU.matchAll(/constexpr PageItem \w+\[\] = \{(.*?)\};/gs)) {
    for (const row of table[1]!.matchAll(/\{"([^"]+)", "([a-z-]+)", (nullptr|"[^"]+")\}/g)) {
      rows.push({
        label: row[1]!,
        command: row[2]!,
        accel: row[3] === 'nullptr' ? null : row[3]!.slice(1, -1),
      });
    }
  }
  return rows;
}

/** The theme radio items' values: each runs "theme-{value}". */
function themeValues(): string[] {
  const table = /constexpr ThemeItem kThemeItems\[\] = \{(.*?)\};/s.exec(MENU)?.[1] ?? '';
  return [...table.matchAll(/\{"[^"]+", "([a-z]+)"\}/g)].map((row) => row[1]!);
}

const KEY_NAMES: Record<string, string> = { equal: '=', minus: '-', plus: '+', slash: '/' };

/** GTK's "<Primary><Shift>e" as the page writes it: "Ctrl+Shift+E". */
function asPageKeys(accel: string): string {
  const mods = [...accel.matchAll(/<(\w+)>/g)].map((m) => (m[1] === 'Primary' ? 'Ctrl' : m[1]!));
  const key = accel.replace(/<\w+>/g, '');
  return [...mods, KEY_NAMES[key] ?? key.toUpperCase()].join('+');
}

describe('the desktop menu', () => {
  const commands = pageCommands(
    testStore(),
    { tree: () => {}, plans: () => {}, treeHead: () => {} },
    { find: () => true, findAgain: () => true, goToLine: () => true },
  );
  const byId = new Map(commands.map((command) => [command.id, command]));
  const items = pageItems();

  test('reads its items', () => {
    expect(items.map((item) => item.command)).toEqual(
      expect.arrayContaining(['open-folder', 'open-recent', 'find', 'go-to-line', 'zoom-in']),
    );
    expect(themeValues()).toEqual(['dark', 'light', 'system']);
  });

  test.each(pageItems().map((item) => [item.label, item] as const))(
    '%s runs a page command and shows its shortcut',
    (_label, item) => {
      const command = byId.get(item.command);
      expect(command, `no page command ${item.command}`).toBeDefined();
      if (item.accel !== null) expect(command!.keys).toContain(asPageKeys(item.accel));
      else expect(command!.keys).toEqual([]);
    },
  );

  test.each(themeValues())('the theme item %s runs a page command', (value) => {
    expect(byId.has(`theme-${value}`)).toBe(true);
  });
});
