// @vitest-environment happy-dom
// Properties of the two places where the views insert markup they built from file text: the
// highlighter (every line's text comes back unchanged, inside nothing but classed spans) and the
// plan preview (no element or attribute beyond the renderer's own, and every character of the
// typed markup still shown as text).
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { highlightLine, type HighlightState } from './highlight';
import { renderMarkdown } from './markdown';

/** Pieces that open and close the constructs of every language and of Markdown, and markup. */
const FRAGMENTS = [
  '"',
  "'",
  '`',
  '```',
  '"""',
  "'''",
  '/*',
  '*/',
  '//',
  '#',
  '--',
  '\\',
  '$',
  '${',
  '}',
  '{',
  '<',
  '>',
  '&',
  '&amp;',
  '&lt;',
  '<script>',
  '</span>',
  '<span class="x">',
  '<img src=x onerror=alert(1)>',
  '<!--',
  '-->',
  '**',
  '*',
  '- ',
  '1. ',
  '# ',
  '#### ',
  ' ',
  '\t',
  'def',
  'class',
  'function',
  'true',
  'null',
  '0x1F',
  '3.14',
  'é',
  '😀',
  '\uD800',
  '\uDC00',
  '\u0000',
  '\u2028',
  'a',
];

const text = fc
  .array(fc.oneof(fc.constantFrom(...FRAGMENTS), fc.string({ unit: 'binary' })), { maxLength: 24 })
  .map((pieces) => pieces.join(''));
const line = text.map((t) => t.replace(/[\r\n]/g, ' '));

// Hundreds of runs each; on a shared, loaded machine a test can take several seconds.
const SLOW = 60_000;

const LANGUAGE_NAMES = [
  'python',
  'php',
  'ruby',
  'javascript',
  'typescript',
  'css',
  'sql',
  'bash',
  'json',
  'text',
];

function parsed(markup: string): HTMLTemplateElement {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template;
}

function elements(template: HTMLTemplateElement): Element[] {
  return [...template.content.querySelectorAll('*')];
}

/** Browsers' HTML parsers drop NUL from text (this test's DOM keeps it): text as compared. */
function shown(value: string): string {
  return value.replace(/\u0000/g, '');
}

describe('highlighter', () => {
  it(
    'gives back every line as its text, inside classed spans only, across lines',
    () => {
      fc.assert(
        fc.property(
          fc.constantFrom(...LANGUAGE_NAMES),
          fc.array(line, { maxLength: 6 }),
          (language, lines) => {
            let state: HighlightState | undefined;
            for (const source of lines) {
              const result = highlightLine(source, language, state);
              state = result.state;
              const template = parsed(result.html);
              const read = shown(template.content.textContent ?? '');
              // An empty line inside an open block keeps its height with a no-break space.
              expect(read === shown(source) || (source === '' && read === '\u00a0')).toBe(true);
              for (const element of elements(template)) {
                expect(element.tagName).toBe('SPAN');
                expect(element.getAttributeNames().filter((name) => name !== 'class')).toEqual([]);
              }
            }
          },
        ),
        { numRuns: 400 },
      );
    },
    SLOW,
  );
});

const MARKDOWN_TAGS = new Set(['H1', 'H2', 'H3', 'H4', 'P', 'UL', 'LI', 'STRONG', 'CODE', 'PRE']);

function count(value: string, char: string): number {
  return value.split(char).length - 1;
}

describe('plan preview', () => {
  it(
    'makes only its own elements, with no attributes, and shows every typed markup character',
    () => {
      const document = fc.array(text, { maxLength: 6 }).map((lines) => lines.join('\n'));
      fc.assert(
        fc.property(document, (source) => {
          const template = parsed(renderMarkdown(source));
          for (const element of elements(template)) {
            expect(MARKDOWN_TAGS.has(element.tagName)).toBe(true);
            expect(element.getAttributeNames()).toEqual([]);
          }
          const read = template.content.textContent ?? '';
          // A fence line's info string is not shown; everything else is.
          const kept = source
            .split(/\r?\n/)
            .filter((l) => !l.startsWith('```'))
            .join('\n');
          for (const char of ['<', '>', '&', '"'])
            expect(count(read, char)).toBe(count(kept, char));
        }),
        { numRuns: 400 },
      );
    },
    SLOW,
  );
});
