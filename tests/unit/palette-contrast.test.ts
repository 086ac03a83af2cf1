// Contrast of the stylesheet's palettes, computed from its colour variables: every text colour
// against every background it is drawn on reaches 4.5:1 and the edges of controls 3:1 (WCAG 2.1
// AA), in the dark and the light palette, so a colour change cannot lower them unnoticed.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

const CSS = readFileSync(new URL('../../assets/style.css', import.meta.url), 'utf8');

/** The custom properties declared in the first block opened by `selector`. */
function variables(selector: string): Map<string, string> {
  const start = CSS.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no block for ${selector}`);
  const body = CSS.slice(start, CSS.indexOf('}', start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const DARK = variables(':root');
const LIGHT_OVERRIDES = variables(':root[data-theme="light"]');
const PALETTES = { dark: DARK, light: new Map([...DARK, ...LIGHT_OVERRIDES]) };

function luminance(hex: string): number {
  const match = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!match) throw new Error(`not a #rrggbb colour: ${hex}`);
  const [r, g, b] = [0, 2, 4].map((i) => {
    const c = parseInt(match[1]!.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

const BACKGROUNDS = ['--bg', '--bg-2', '--bg-3', '--panel', '--sel'];
const TEXTS = [
  '--fg',
  '--fg-dim',
  '--fg-mute',
  '--accent',
  '--accent-2',
  '--warn',
  '--bad',
  '--ok',
  '--tok-comment',
  '--tok-string',
  '--tok-keyword',
  '--tok-number',
  '--tok-fn',
  '--tok-key',
];
/** Edges that tell a control from what surrounds it: field and select borders, focus rings. */
const EDGES = ['--border-2', '--accent'];

test('the ratio formula gives the known extremes', () => {
  expect(contrast('#000000', '#ffffff')).toBeCloseTo(21, 5);
  expect(contrast('#777777', '#777777')).toBe(1);
  expect(contrast('#767676', '#ffffff')).toBeGreaterThan(4.5);
});

test('the light palette is the same whether chosen by mark or by the system', () => {
  const system = variables(':root:not([data-theme="dark"])');
  expect(system).toEqual(LIGHT_OVERRIDES);
});

describe.each(Object.entries(PALETTES))('%s palette', (_name, palette) => {
  const colour = (name: string) => {
    const value = palette.get(name);
    if (!value) throw new Error(`${name} is not defined`);
    return value;
  };
  const failures = (names: string[], floor: number) =>
    names.flatMap((fg) =>
      BACKGROUNDS.map((bg) => [fg, bg, contrast(colour(fg), colour(bg))] as const)
        .filter(([, , ratio]) => ratio < floor)
        .map(([fg, bg, ratio]) => `${fg} on ${bg}: ${ratio.toFixed(2)}:1`),
    );

  test('every text colour reaches 4.5:1 on every background', () => {
    expect(failures(TEXTS, 4.5)).toEqual([]);
  });

  test('control edges reach 3:1 on every background', () => {
    expect(failures(EDGES, 3)).toEqual([]);
  });

  test('text on the accent fill reaches 4.5:1', () => {
    expect(contrast(colour('--on-accent'), colour('--accent'))).toBeGreaterThanOrEqual(4.5);
  });
});
