// Reads the application's stylesheet as the contrast tests need it: its rules with their
// declarations (inside @media blocks too), the palettes' colour variables, and the colours that
// rules compute from them (color-mix in sRGB, rgb() with alpha) as sRGB with alpha.

export interface Rule {
  readonly selector: string;
  /** Declarations in order, as written: property (lower case) and value. */
  readonly declarations: readonly (readonly [string, string])[];
}

/** An sRGB colour, channels 0–255, alpha 0–1. */
export interface Rgba {
  readonly r: number;
  readonly g: number;
  readonly b: number;
  readonly a: number;
}

/** Every rule with declarations, in source order; @media blocks are opened. */
export function parseRules(css: string): Rule[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: Rule[] = [];
  const walk = (from: number, to: number) => {
    let at = from;
    while (at < to) {
      const open = text.indexOf('{', at);
      if (open < 0 || open >= to) return;
      const close = matchingBrace(text, open);
      const selector = text.slice(at, open).trim();
      if (selector.startsWith('@')) walk(open + 1, close);
      else rules.push({ selector, declarations: declarationsOf(text.slice(open + 1, close)) });
      at = close + 1;
    }
  };
  walk(0, text.length);
  return rules;
}

function matchingBrace(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return i;
  }
  throw new Error(`unbalanced brace at ${open}`);
}

function declarationsOf(body: string): [string, string][] {
  return body
    .split(';')
    .map((part) => part.trim())
    .filter((part) => part.includes(':'))
    .map((part) => {
      const colon = part.indexOf(':');
      return [part.slice(0, colon).trim().toLowerCase(), part.slice(colon + 1).trim()];
    });
}

/** The custom properties of the first rule whose selector is exactly `selector`. */
export function variablesOf(rules: readonly Rule[], selector: string): Map<string, string> {
  const rule = rules.find((r) => r.selector === selector);
  if (!rule) throw new Error(`no rule for ${selector}`);
  return new Map(rule.declarations.filter(([name]) => name.startsWith('--')));
}

/** The variables a value refers to, in order. */
export function variablesIn(value: string): string[] {
  return [...value.matchAll(/var\((--[\w-]+)\)/g)].map((m) => m[1]!);
}

const TRANSPARENT: Rgba = { r: 0, g: 0, b: 0, a: 0 };

/**
 * The colour `value` stands for with the variables of `palette`: a #rrggbb colour, "transparent",
 * var(--x), rgb()/rgba() with an alpha, or color-mix(in srgb, A p%, B) of those; null for any
 * other value (a keyword such as currentColor, or a value that is no colour).
 */
export function colourOf(value: string, palette: ReadonlyMap<string, string>): Rgba | null {
  const v = value.trim();
  const variable = /^var\((--[\w-]+)\)$/.exec(v);
  if (variable) {
    const defined = palette.get(variable[1]!);
    if (defined === undefined) throw new Error(`${variable[1]} is not defined`);
    return colourOf(defined, palette);
  }
  if (v === 'transparent') return TRANSPARENT;
  const hex = /^#([0-9a-f]{6})$/i.exec(v);
  if (hex) {
    const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex[1]!.slice(i, i + 2), 16));
    return { r: r!, g: g!, b: b!, a: 1 };
  }
  const rgb =
    /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[,/]\s*([\d.]+)(%?))?\s*\)$/.exec(v);
  if (rgb) {
    const alpha = rgb[4] === undefined ? 1 : Number(rgb[4]) / (rgb[5] ? 100 : 1);
    return { r: Number(rgb[1]), g: Number(rgb[2]), b: Number(rgb[3]), a: alpha };
  }
  const mix = /^color-mix\(in srgb,\s*(.+?)\s+([\d.]+)%,\s*(.+?)\)$/.exec(v);
  if (mix) {
    const first = colourOf(mix[1]!, palette);
    const second = colourOf(mix[3]!, palette);
    if (!first || !second) return null;
    return mixed(first, second, Number(mix[2]) / 100);
  }
  return null;
}

/** color-mix in sRGB: premultiplied by alpha, `share` of the first colour. */
function mixed(first: Rgba, second: Rgba, share: number): Rgba {
  const a = first.a * share + second.a * (1 - share);
  if (a === 0) return TRANSPARENT;
  const channel = (key: 'r' | 'g' | 'b') =>
    (first[key] * first.a * share + second[key] * second.a * (1 - share)) / a;
  return { r: channel('r'), g: channel('g'), b: channel('b'), a };
}

/** `top` drawn over the opaque `below`. */
export function over(top: Rgba, below: Rgba): Rgba {
  const blend = (key: 'r' | 'g' | 'b') => top[key] * top.a + below[key] * (1 - top.a);
  return { r: blend('r'), g: blend('g'), b: blend('b'), a: 1 };
}

function luminance({ r, g, b }: Rgba): number {
  const [lr, lg, lb] = [r, g, b].map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * lr! + 0.7152 * lg! + 0.0722 * lb!;
}

/** The WCAG 2.1 contrast ratio of two opaque colours. */
export function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}
