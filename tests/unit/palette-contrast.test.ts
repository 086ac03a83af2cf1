// Contrast of the stylesheet as it is written (WCAG 2.1 AA), in the dark and the light palette.
// What is checked is read from the rules themselves, so a new rule, a new colour or a changed
// value is checked without touching this file:
//   - surfaces: the variables rules paint backgrounds with and never write text in (--bg, --panel,
//     --sel, …), and every translucent tint (hovered and diff rows, search marks) laid over each;
//   - text: every variable a rule writes text in reaches 4.5:1 on every surface and tint; a rule
//     that paints its own background too (the primary button, the large-file banner) is checked
//     against that background;
//   - edges: every variable drawn as an outline, a border, a bar or a check box reaches 3:1 on
//     every surface (focus rings, the borders of fields, comment and diff bars);
//   - no rule writes a colour of its own outside the palettes.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import {
  colourOf,
  contrast,
  over,
  parseRules,
  variablesIn,
  variablesOf,
  type Rgba,
  type Rule,
} from './stylesheet';

const CSS = readFileSync(new URL('../../assets/style.css', import.meta.url), 'utf8');

const TEXT_FLOOR = 4.5;
const EDGE_FLOOR = 3;
/** Pane and card dividers: they separate areas, no control is told apart by them alone. */
const DIVIDER = '--border';
/** The black that dims the page behind a dialog; nothing is read on the dimmed page. */
const DIM = /^rgb\(0 0 0 \/ [\d.]+%\)$/;
const BACKGROUND = new Set(['background', 'background-color']);
/** The page's own background, under the panes and lists. */
const PAGE = '--bg';
const EDGE_PROPERTIES = /^(outline(-color)?|border(-[a-z]+)*|accent-color|box-shadow)$/;

interface Usage {
  /** Variables text is written in by rules that paint no background of their own. */
  text: Set<string>;
  /** Text colour and background of the rules that set both, as written. */
  pairs: { selector: string; color: string; background: string }[];
  /** Background values painted by rules, as written. */
  backgrounds: Set<string>;
  /** Backgrounds of rules that leave the text colour to what is inside (tinted rows). */
  tints: Set<string>;
  edges: Set<string>;
  /** Colours written outside the palettes. */
  literals: string[];
}

function last(rule: Rule, names: ReadonlySet<string>): string | undefined {
  return rule.declarations.filter(([name]) => names.has(name)).at(-1)?.[1];
}

function usageOf(rules: readonly Rule[]): Usage {
  const usage: Usage = {
    text: new Set(),
    pairs: [],
    backgrounds: new Set(),
    tints: new Set(),
    edges: new Set(),
    literals: [],
  };
  for (const rule of rules) {
    if (rule.selector.startsWith(':root')) continue;
    for (const [name, value] of rule.declarations) {
      const literal = /#[0-9a-f]{3,8}\b|rgba?\([^)]*\)/i.exec(value);
      if (literal && !DIM.test(value) && !(name === 'box-shadow' && /rgb\(0 0 0 /.test(value)))
        usage.literals.push(`${rule.selector} { ${name}: ${value} }`);
      if (EDGE_PROPERTIES.test(name)) for (const v of variablesIn(value)) usage.edges.add(v);
    }
    const color = last(rule, new Set(['color']));
    const background = last(rule, BACKGROUND);
    if (background !== undefined) usage.backgrounds.add(background);
    if (background !== undefined && color === undefined && !DIM.test(background))
      usage.tints.add(background);
    if (color === undefined || variablesIn(color).length === 0) continue;
    if (background !== undefined && background !== 'none' && background !== 'transparent')
      usage.pairs.push({ selector: rule.selector, color, background });
    else for (const v of variablesIn(color)) usage.text.add(v);
  }
  return usage;
}

/** What in the stylesheet falls short of AA in `palette`, one line per colour and place. */
function contrastFailures(
  css: string,
  paletteOf: (rules: Rule[]) => Map<string, string>,
): string[] {
  const rules = parseRules(css);
  const palette = paletteOf(rules);
  const usage = usageOf(rules);
  const colour = (value: string): Rgba => {
    const found = colourOf(value, palette);
    if (!found) throw new Error(`not a colour: ${value}`);
    return found;
  };
  const surfaces = new Map<string, Rgba>();
  for (const value of usage.backgrounds) {
    const [only] = variablesIn(value);
    if (value === `var(${only})` && !usage.text.has(only!)) surfaces.set(only!, colour(value));
  }
  // Rows are tinted where they lie, on the page's own background (the code area, the lists).
  const page = surfaces.get(PAGE);
  if (!page) throw new Error(`no rule paints the page with ${PAGE}`);
  const tints = new Map<string, Rgba>();
  for (const value of usage.tints) {
    const tint = colourOf(value, palette);
    if (tint && tint.a > 0 && tint.a < 1) tints.set(`${value} over ${PAGE}`, over(tint, page));
  }
  const failures: string[] = [];
  const check = (what: string, fg: Rgba, bg: Rgba, where: string, floor: number) => {
    const ratio = contrast(fg, bg);
    if (ratio < floor) failures.push(`${what} on ${where}: ${ratio.toFixed(2)}:1`);
  };
  for (const text of usage.text) {
    const fg = colour(`var(${text})`);
    for (const [name, bg] of [...surfaces, ...tints]) check(text, fg, bg, name, TEXT_FLOOR);
  }
  for (const { selector, color, background } of usage.pairs) {
    const bg = colour(background);
    const grounds =
      bg.a === 1
        ? [['', bg] as const]
        : [...surfaces].map(([n, s]) => [` over ${n}`, over(bg, s)] as const);
    for (const [below, ground] of grounds)
      check(
        `${selector} ${color}`,
        over(colour(color), ground),
        ground,
        `${background}${below}`,
        TEXT_FLOOR,
      );
  }
  for (const edge of usage.edges) {
    if (edge === DIVIDER || surfaces.has(edge)) continue;
    const fg = colour(`var(${edge})`);
    for (const [name, bg] of surfaces) check(`edge ${edge}`, fg, bg, name, EDGE_FLOOR);
  }
  return [...failures, ...usage.literals.map((l) => `colour outside the palettes: ${l}`)];
}

const dark = (rules: Rule[]) => variablesOf(rules, ':root');
const light = (rules: Rule[]) =>
  new Map([...dark(rules), ...variablesOf(rules, ':root[data-theme="light"]')]);

describe('the contrast check', () => {
  test('the ratio formula gives the known extremes', () => {
    const grey = (hex: string) => colourOf(hex, new Map())!;
    expect(contrast(grey('#000000'), grey('#ffffff'))).toBeCloseTo(21, 5);
    expect(contrast(grey('#777777'), grey('#777777'))).toBe(1);
    expect(contrast(grey('#767676'), grey('#ffffff'))).toBeGreaterThan(4.5);
  });

  test('mixes colours as the browser does', () => {
    const palette = new Map([
      ['--a', '#ff0000'],
      ['--b', '#0000ff'],
    ]);
    expect(colourOf('color-mix(in srgb, var(--a) 25%, var(--b))', palette)).toEqual({
      r: 63.75,
      g: 0,
      b: 191.25,
      a: 1,
    });
    expect(colourOf('color-mix(in srgb, var(--a) 40%, transparent)', palette)).toEqual({
      r: 255,
      g: 0,
      b: 0,
      a: 0.4,
    });
    expect(colourOf('rgb(0 0 0 / 45%)', palette)).toEqual({ r: 0, g: 0, b: 0, a: 0.45 });
  });

  test('finds weak text, weak tints, weak edges and colours outside the palette', () => {
    const css = `:root { --bg: #ffffff; --fg: #222222; --dim: #aaaaaa; --ring: #eeeeee; }
      body { background: var(--bg); color: var(--fg); }
      .hint { color: var(--dim); }
      .row:hover { background: color-mix(in srgb, var(--fg) 80%, transparent); }
      .tag { color: var(--fg); }
      .btn { background: var(--fg); color: var(--bg); outline: 2px solid var(--ring); }
      .odd { color: #123456; }`;
    expect(contrastFailures(css, dark)).toEqual([
      '--dim on --bg: 2.32:1',
      '--dim on color-mix(in srgb, var(--fg) 80%, transparent) over --bg: 3.57:1',
      '--fg on color-mix(in srgb, var(--fg) 80%, transparent) over --bg: 1.92:1',
      'edge --ring on --bg: 1.16:1',
      'colour outside the palettes: .odd { color: #123456 }',
    ]);
  });
});

test('the light palette is the same whether chosen by mark or by the system', () => {
  const rules = parseRules(CSS);
  expect(variablesOf(rules, ':root:not([data-theme="dark"])')).toEqual(
    variablesOf(rules, ':root[data-theme="light"]'),
  );
});

describe.each([
  ['dark', dark],
  ['light', light],
])('%s palette', (_name, palette) => {
  test('text reaches 4.5:1 and the edges of controls 3:1 wherever the rules draw them', () => {
    expect(contrastFailures(CSS, palette)).toEqual([]);
  });
});
