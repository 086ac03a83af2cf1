// For tests: "review.md" read back by two real CommonMark parsers (commonmark and
// markdown-it), each reduced to the same outline of blocks, and the checks every
// export must pass whatever its content: each comment is exactly one heading of
// its intended text and level, each snippet and hit one code block holding exactly
// its text, <details> balanced, and nothing raw that hides what follows.
import { HtmlRenderer, Parser, type Node } from 'commonmark';
import MarkdownIt from 'markdown-it';
type Token = ReturnType<InstanceType<typeof MarkdownIt>['parse']>[number];
import { expect } from 'vitest';
import { wellFormed } from '../core/unicode';
import { orderComments, severityLabel } from './review-order';
import type { ReviewModel } from './review';

export type Block =
  | { kind: 'heading'; level: number; text: string }
  | { kind: 'code'; info: string; text: string }
  | { kind: 'html'; text: string }
  | { kind: 'paragraph'; text: string }
  | { kind: 'list'; items: Block[][] }
  | { kind: 'quote'; blocks: Block[] }
  | { kind: 'rule' };

// ---- commonmark ----

function commonmarkInline(node: Node): string {
  let text = '';
  const walker = node.walker();
  for (let event = walker.next(); event; event = walker.next()) {
    const n = event.node;
    if (!event.entering || n === node) continue;
    if (n.type === 'text' || n.type === 'code' || n.type === 'html_inline') text += n.literal ?? '';
    else if (n.type === 'softbreak' || n.type === 'linebreak') text += '\n';
  }
  return text;
}

function commonmarkBlocks(parent: Node): Block[] {
  const blocks: Block[] = [];
  for (let n = parent.firstChild; n; n = n.next) {
    switch (n.type) {
      case 'heading':
        blocks.push({ kind: 'heading', level: n.level, text: commonmarkInline(n) });
        break;
      case 'code_block':
        blocks.push({ kind: 'code', info: n.info ?? '', text: n.literal ?? '' });
        break;
      case 'html_block':
        blocks.push({ kind: 'html', text: (n.literal ?? '').replace(/\n$/, '') });
        break;
      case 'paragraph':
        blocks.push({ kind: 'paragraph', text: commonmarkInline(n) });
        break;
      case 'list': {
        const items: Block[][] = [];
        for (let item = n.firstChild; item; item = item.next) items.push(commonmarkBlocks(item));
        blocks.push({ kind: 'list', items });
        break;
      }
      case 'block_quote':
        blocks.push({ kind: 'quote', blocks: commonmarkBlocks(n) });
        break;
      case 'thematic_break':
        blocks.push({ kind: 'rule' });
        break;
      default:
        throw new Error(`unexpected commonmark block ${n.type}`);
    }
  }
  return blocks;
}

// ---- markdown-it ----

const markdownIt = new MarkdownIt({ html: true });

function markdownItInline(token: Token): string {
  return (token.children ?? [])
    .map((t) =>
      ['text', 'text_special', 'code_inline', 'html_inline'].includes(t.type)
        ? t.content
        : t.type === 'softbreak' || t.type === 'hardbreak'
          ? '\n'
          : '',
    )
    .join('');
}

/** The blocks of `tokens` from `start` up to the closing token at `closing` (exclusive); returns the index after. */
function markdownItBlocks(tokens: Token[], start: number, into: Block[], closing?: string): number {
  let i = start;
  while (i < tokens.length && tokens[i].type !== closing) {
    const t = tokens[i];
    switch (t.type) {
      case 'heading_open':
        into.push({
          kind: 'heading',
          level: Number(t.tag.slice(1)),
          text: markdownItInline(tokens[i + 1]),
        });
        i += 3;
        break;
      case 'paragraph_open':
        into.push({ kind: 'paragraph', text: markdownItInline(tokens[i + 1]) });
        i += 3;
        break;
      case 'fence':
      case 'code_block':
        into.push({
          kind: 'code',
          info: markdownIt.utils.unescapeAll(t.info ?? '').trim(),
          text: t.content,
        });
        i += 1;
        break;
      case 'html_block':
        into.push({ kind: 'html', text: t.content.replace(/\n$/, '') });
        i += 1;
        break;
      case 'hr':
        into.push({ kind: 'rule' });
        i += 1;
        break;
      case 'blockquote_open': {
        const blocks: Block[] = [];
        i = markdownItBlocks(tokens, i + 1, blocks, 'blockquote_close') + 1;
        into.push({ kind: 'quote', blocks });
        break;
      }
      case 'bullet_list_open':
      case 'ordered_list_open': {
        const close = t.type.replace('_open', '_close');
        const items: Block[][] = [];
        i += 1;
        while (tokens[i].type !== close) {
          const item: Block[] = [];
          i = markdownItBlocks(tokens, i + 1, item, 'list_item_close') + 1;
          items.push(item);
        }
        into.push({ kind: 'list', items });
        i += 1;
        break;
      }
      case 'table_open':
        // A GFM table in a body: its rows are the body's text, no structure of the review.
        while (tokens[i].type !== 'table_close') i += 1;
        into.push({ kind: 'paragraph', text: '(table)' });
        i += 1;
        break;
      default:
        throw new Error(`unexpected markdown-it token ${t.type}`);
    }
  }
  return i;
}

export interface ParsedReview {
  parser: string;
  blocks: Block[];
  html: string;
}

/** "review.md" parsed by both parsers (raw HTML allowed, as code hosts and agents' viewers do). */
export function parseWithBoth(markdown: string): ParsedReview[] {
  const document = new Parser().parse(markdown);
  const itBlocks: Block[] = [];
  markdownItBlocks(markdownIt.parse(markdown, {}), 0, itBlocks);
  return [
    {
      parser: 'commonmark',
      blocks: commonmarkBlocks(document),
      html: new HtmlRenderer().render(document),
    },
    { parser: 'markdown-it', blocks: itBlocks, html: markdownIt.render(markdown) },
  ];
}

// ---- what every export must read as ----

/** Text as a CommonMark parser hands it back: well-formed, NUL as U+FFFD, line ends as LF. */
const asParsed = (text: string) => wellFormed(text).replace(/\0/g, '\ufffd');
const lineEnds = (text: string) => asParsed(text).replace(/\r\n?/g, '\n');
const oneLine = (text: string) => asParsed(text).replace(/\r\n|\r|\n/g, ' ');

function allHeadings(blocks: Block[]): Block[] {
  return blocks.flatMap((b) =>
    b.kind === 'heading'
      ? [b]
      : b.kind === 'list'
        ? b.items.flatMap(allHeadings)
        : b.kind === 'quote'
          ? allHeadings(b.blocks)
          : [],
  );
}

/** The headings the export must have, in order: [level, text]. */
export function expectedHeadings(model: ReviewModel): [number, string][] {
  const label = model.project.value?.label;
  const headings: [number, string][] = [
    // A heading's own text loses its trailing white space; a code span keeps its spaces.
    [
      1,
      label === undefined
        ? 'Quarn code review'
        : `Quarn code review \u2014 ${oneLine(label)}`.trim(),
    ],
  ];
  if (model.instructions.value.trim() !== '') {
    headings.push([2, 'Instructions for the implementing agent']);
  }
  headings.push([2, 'How to use this bundle']);
  if (model.audit.value) headings.push([2, 'Live audit snapshot (MCP /__dev/mcp)']);
  let file: string | null = null;
  for (const c of orderComments(model.comments.value)) {
    if (c.file !== file) headings.push([2, oneLine(c.file) || ' ']);
    file = c.file;
    const { start, end } = c.range;
    const place = start === end ? `line ${start}` : `lines ${start}-${end}`;
    const where = c.outdated ? `${place} (outdated)` : place;
    const tags = c.tags.length ? ' \u00b7 ' + c.tags.map((t) => oneLine(t) || ' ').join(' ') : '';
    headings.push([3, `[${oneLine(severityLabel(c.severity))}] ${where}${tags}`]);
  }
  return headings;
}

function blankLinesEmptied(block: Block | undefined): Block | undefined {
  return block?.kind === 'code' ? { ...block, text: block.text.replace(/^[ \t]+$/gm, '') } : block;
}

const DETAILS_OPEN = '<details><summary>Grounded context (Quarn RAG)</summary>';

/** Checks one parser's reading of the export of `model` against what it must read as. */
export function expectReadsAsReview(parsed: ParsedReview, model: ReviewModel): void {
  const { blocks, html, parser } = parsed;
  // The title ends with the label, whose trailing white space parsers strip, each its own way.
  const headings = allHeadings(blocks).map(
    (h) => h.kind === 'heading' && [h.level, h.level === 1 ? h.text.trim() : h.text],
  );
  expect(headings, `${parser}: headings`).toEqual(expectedHeadings(model));
  // Every heading stands at the top level: none hides in a list or a quote.
  expect(
    blocks.filter((b) => b.kind === 'heading'),
    `${parser}: top-level headings`,
  ).toHaveLength(headings.length);

  const comments = orderComments(model.comments.value);
  const h3 = blocks.flatMap((b, i) => (b.kind === 'heading' && b.level === 3 ? [i] : []));
  comments.forEach((c, n) => {
    const next = blocks.findIndex((b, i) => i > h3[n] && b.kind === 'heading');
    const section = blocks.slice(h3[n] + 1, next < 0 ? blocks.length : next);
    const what = `${parser}: comment ${n} (${c.id})`;
    if (c.snippet !== '') {
      expect(section[0], `${what} snippet`).toEqual({
        kind: 'code',
        info: oneLine(c.language).trim(),
        text: lineEnds(c.snippet.replace(/[\r\n]+$/, '')) + '\n',
      });
    }
    const opens = section.flatMap((b, i) =>
      b.kind === 'html' && b.text === DETAILS_OPEN ? [i] : [],
    );
    expect(opens, `${what} grounding blocks`).toHaveLength(c.ragContext.length > 0 ? 1 : 0);
    if (c.ragContext.length === 0) return;
    const list = section[opens[0] + 1];
    expect(list?.kind, `${what} hit list`).toBe('list');
    const items = list.kind === 'list' ? list.items : [];
    expect(
      // Parsers differ on the spaces of a blank line inside a list item; its text is kept.
      items.map((item) => item.find((b) => b.kind === 'code')).map(blankLinesEmptied),
      `${what} hits`,
    ).toEqual(
      c.ragContext
        .map((h) => ({
          kind: 'code' as const,
          info: '',
          text: lineEnds(h.text.trim()) + '\n',
        }))
        .map(blankLinesEmptied),
    );
    expect(section[opens[0] + 2], `${what} details end`).toEqual({
      kind: 'html',
      text: '</details>',
    });
  });

  const grounded = comments.filter((c) => c.ragContext.length > 0).length;
  expect(html.split('<details').length - 1, `${parser}: <details>`).toBe(grounded);
  expect(html.split('</details>').length - 1, `${parser}: </details>`).toBe(grounded);
  for (const raw of ['<!--', '<script', '<style', '<textarea', '<title', '<iframe']) {
    expect(html.toLowerCase().includes(raw), `${parser}: raw ${raw}`).toBe(false);
  }
}
