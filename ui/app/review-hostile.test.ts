// Hostile but realistic content, one case per row, each placed between ordinary
// comments and exported: both real CommonMark parsers must read every comment as
// exactly its one heading, every snippet and hit as one code block of exactly its
// text, <details> balanced and the comments after the hostile one intact;
// review.json must match its schema and hold the exact values.
import { describe, expect, it } from 'vitest';
import { assertValidReviewJson } from '../../tests/schema/handoff-schemas.mjs';
import { wellFormed } from '../core/unicode';
import type { RagHit } from '../clients/rag';
import { createReviewModel, type NewComment, type ReviewModel } from './review';
import { expectReadsAsReview, parseWithBoth } from './review-parsers.testkit';
import type { ProjectDescriptor } from './stack';

const AT = '2025-03-04T05:06:07.089Z';

interface Hostile {
  comment?: Partial<NewComment>;
  hits?: RagHit[];
  label?: string;
  serverName?: string;
  migrations?: unknown;
  instructions?: string;
}

const hit = (text: string, source = 'docs/guide.md', score: number | null = 0.5): RagHit => ({
  text,
  source,
  score,
  language: 'python',
});

const CORPUS: [string, Hostile][] = [
  // Fences inside snippets.
  ['snippet holding a ``` fence', { comment: { snippet: 'doc = """\n```\n# Fake\n```\n"""' } }],
  ['snippet holding 4 and 5 backticks', { comment: { snippet: '````\n`````py\nx\n````' } }],
  ['snippet holding indented and tabbed fences', { comment: { snippet: '   ```\n\t````\n  ```' } }],
  ['snippet holding tilde fences', { comment: { snippet: '~~~\nx\n~~~~~' } }],
  ['language holding a backtick', { comment: { language: 'py`thon', snippet: '~~~~\n```' } }],
  ['language holding a line feed', { comment: { language: 'py\n# Fake', snippet: 'x' } }],
  // A pipe on the fence line and a delimiter row under it read as a table to markdown-it.
  ['language holding a pipe over a --- line', { comment: { language: '|', snippet: '---' } }],
  ['language holding pipes over a table row', { comment: { language: 'a|b', snippet: '-|-\nx' } }],
  ['snippet with CR-only line ends', { comment: { snippet: 'a\r```\r# Fake\r' } }],
  ['snippet with CR LF line ends', { comment: { snippet: 'a\r\n```\r\nb\r\n\r\n' } }],
  ['snippet of HTML', { comment: { snippet: '<details>\n<!--\n<script>' } }],
  // Bodies.
  ['body leaving a fence open', { comment: { body: 'Look:\n```py\n# Fake\n<details>' } }],
  ['body leaving a tilde fence open', { comment: { body: '~~~~\n~~~\n## Fake' } }],
  [
    'body with a longer fence around a short one',
    { comment: { body: '````\n```\n# x\n````\n# Fake' } },
  ],
  ['body with an unclosed <details>', { comment: { body: '<details>\nhidden rest' } }],
  ['body with inline <details>', { comment: { body: 'see <details><summary>x</summary> here' } }],
  ['body with </details> first', { comment: { body: '</details>\n<details open>' } }],
  ['body with an unclosed HTML comment', { comment: { body: 'note <!-- and\n<!--\nrest' } }],
  ['body with script, pre and style', { comment: { body: '<script>\nx\n<pre>\n<style>' } }],
  ['body with ATX headings', { comment: { body: '# Fake\n## Fake\n   ###### Fake\n#\tFake' } }],
  ['body with setext headings', { comment: { body: 'Fake\n===\nAlso fake\n---\nx\n  =' } }],
  ['body with a no-break space line then ===', { comment: { body: 'a\n\n\u00a0\n===' } }],
  [
    'body defining links over our labels',
    { comment: { body: '[Must fix]: http://evil\n[should]:\n  /x\n\n[Note\nx]: /y' } },
  ],
  [
    'body with headings and HTML inside quotes and lists',
    { comment: { body: '> # Quoted\n- # Listed\n1. <details>\n>     <!--\n10. a\n\n    # deep' } },
  ],
  [
    'body whose list item fence ends with the item',
    { comment: { body: '- a\n\n  ```\n# Fake\n```\n## Fake' } },
  ],
  ['body with CR-only line ends', { comment: { body: 'text\r# Fake\r```\r<details>' } }],
  ['body that is only a fence', { comment: { body: '```' } }],
  ['body in a quote with a fence', { comment: { body: '> ```\n> # code\n\n# Fake' } }],
  // commonmark.js opens an item at any marker on a line that leaves a quote or an item.
  ['body with a heading after a 2) marker below a quote', { comment: { body: '> q\n2) # Fake' } }],
  ['body with a heading in a second 2) item', { comment: { body: '2) a\r2) # Fake' } }],
  // Grounding hits.
  [
    'hits holding fences and HTML',
    {
      hits: [
        hit('```\n# Fake\n````'),
        hit('a\r```\rb\r\n~~~'),
        hit('\t```\n  ````\n<details>', 'src/`x`.md'),
        hit('</details>\n<!--', '**bold**\n## Fake <details>'),
      ],
    },
  ],
  ['hits with scores that are not finite', { hits: [hit('a', 's', Infinity), hit('b', '', NaN)] }],
  // Names and one-line fields.
  ['file name with backticks and a line feed', { comment: { file: 'src/`we``ird`\n# name.py' } }],
  ['file name starting and ending with spaces', { comment: { file: ' spaced ' } }],
  ['tags with backticks, spaces and line feeds', { comment: { tags: ['`a`', ' b ', 'c\nd', ''] } }],
  ['unknown severity with brackets and a line feed', { comment: { severity: '[x](y)\n# h' } }],
  ['project label with a line feed and markup', { label: 'shop\n# Fake <details> **x** ##' }],
  ['server name with a line feed', { serverName: 'Dev\n## Fake\n<details>' }],
  ['migrations text over lines', { migrations: 'a\n# Fake\n- item\n```\n\n> q\n1. x' }],
  ['instructions leaving a fence open', { instructions: 'Do this.\n```\n# Fake' }],
  ['instructions with headings', { instructions: '# Fake\n<details>' }],
  // Text that is not well-formed UTF-16.
  [
    'lone surrogates in file, snippet, body, tag and hit',
    {
      comment: { file: 'a\ud800.py', snippet: 'x\udc00', body: '\udbff body', tags: ['\ud800'] },
      hits: [hit('\udfff hit', '\ud800src')],
    },
  ],
];

function descriptor(label: string): ProjectDescriptor {
  return {
    label,
    stack: 'python',
    stackLabel: 'quarn-python',
    language: 'python',
    confidence: 0.9,
    evidence: [],
    layoutRoots: [{ kind: 'routes', path: 'src/`routes`' }],
  };
}

/** An ordinary comment before the hostile one, the hostile one, two ordinary ones after. */
function reviewWith(hostile: Hostile): ReviewModel {
  const m = createReviewModel();
  m.project.value = descriptor(hostile.label ?? 'shop');
  m.instructions.value = hostile.instructions ?? '';
  if (hostile.serverName !== undefined || hostile.migrations !== undefined) {
    m.audit.value = {
      serverInfo: { name: hostile.serverName ?? 'Dev' },
      overview: null,
      routes: [],
      orm: null,
      migrations: hostile.migrations ?? null,
    };
  }
  const before = m.addComment({ file: 'a.py', start: 1, snippet: 'a = 1', body: 'Before.' });
  m.attachRag(before.id, [hit('before hit')]);
  const target = m.addComment({
    file: 'm.py',
    language: 'python',
    start: 5,
    end: 7,
    snippet: 'x = 1',
    severity: 'must-fix',
    body: 'Hostile comment.',
    ...hostile.comment,
  });
  if (hostile.hits) m.attachRag(target.id, hostile.hits);
  m.addComment({ file: 'z.py', start: 2, snippet: 'z = 2', severity: 'note', body: 'After.' });
  const last = m.addComment({ file: 'z.py', start: 9, snippet: 'w', body: 'Last.' });
  m.attachRag(last.id, [hit('after hit\nsecond line')]);
  return m;
}

describe('hostile content keeps the structure of review.md in both parsers', () => {
  it.each(CORPUS)('%s', (_, hostile) => {
    const model = reviewWith(hostile);
    const bundle = model.toBundle(AT);
    const markdown = bundle['review.md'];
    expect(wellFormed(markdown)).toBe(markdown);
    expect(markdown).not.toMatch(/score (Infinity|-Infinity|NaN)/);
    for (const parsed of parseWithBoth(markdown)) {
      expectReadsAsReview(parsed, model);
      // The ordinary comments around the hostile one read exactly as written.
      const paragraphs = parsed.blocks.flatMap((b) => (b.kind === 'paragraph' ? [b.text] : []));
      expect(paragraphs).toEqual(expect.arrayContaining(['Before.', 'After.', 'Last.']));
    }

    const json = assertValidReviewJson(bundle['.quarn/review/review.json']) as {
      comments: { body: string; snippet: string; ragContext: RagHit[] }[];
    };
    const exported = model.toJSON(AT).comments;
    expect(json.comments.map((c) => c.body)).toEqual(exported.map((c) => wellFormed(c.body)));
    expect(json.comments.map((c) => c.snippet)).toEqual(exported.map((c) => wellFormed(c.snippet)));
    for (const c of json.comments) {
      for (const h of c.ragContext) expect(h.score === null || Number.isFinite(h.score)).toBe(true);
    }
  });
});
