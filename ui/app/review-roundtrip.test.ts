// Properties of the hand-off files over generated reviews: review.json and live
// lines parse back to the same comments (texts made well-formed, scores finite or
// null), and review.md, read by commonmark and markdown-it, gives back each
// comment's file, severity, lines, tags, snippet and hits, with nothing in any of
// them reaching the structure around it.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { assertValidLiveLine, assertValidReviewJson } from '../../tests/schema/handoff-schemas.mjs';
import { wellFormed, wellFormedDeep } from '../core/unicode';
import { liveComment, liveEvent, liveLine } from './live';
import { exportedComment } from './review-json';
import { readReviewJson } from './review-resume';
import type { RagHit } from '../clients/rag';
import { createReviewModel } from './review';
import type { ReviewComment } from './review-types';
import { expectReadsAsReview, parseWithBoth } from './review-parsers.testkit';

const AT = '2025-03-04T05:06:07.089Z';

// Each run parses with two parsers; on a shared machine a run takes a few tens of ms.
const SLOW = 120_000;

/** Pieces that carry Markdown, HTML, line ends and broken UTF-16, strung together. */
const FRAGMENTS = [
  '```',
  '````',
  '~~~',
  '`',
  '#',
  '# ',
  '## ',
  '\n',
  '\r',
  '\r\n',
  '\n\n',
  '<details>',
  '</details>',
  '<summary>',
  '<!--',
  '-->',
  '<script>',
  '<pre>',
  '<div>',
  '[a]: /x',
  '[Should]:',
  ']:',
  '- ',
  '* ',
  '> ',
  '1. ',
  '2) ',
  '    ',
  '\t',
  '===',
  '---',
  '***',
  ' ',
  'a',
  'word',
  '*',
  '_',
  '\\',
  '&amp;',
  '|',
  '\u00a0',
  '\ud800',
  '\udc00',
  '\u2028',
  '\u0085',
  'é',
];

const hostileText = fc.oneof(
  fc.array(fc.constantFrom(...FRAGMENTS), { maxLength: 24 }).map((parts) => parts.join('')),
  fc.string({ unit: 'binary', maxLength: 40 }),
);

const score = fc.oneof(
  fc.constant(null),
  fc.double(),
  fc.constantFrom(Infinity, -Infinity, NaN, 0, 1, 0.12345),
);

const ragHit: fc.Arbitrary<RagHit> = fc.record({
  text: hostileText,
  source: hostileText,
  score,
  language: hostileText,
});

const newComment = fc.record({
  file: hostileText,
  language: hostileText,
  start: fc.integer({ min: 1, max: 5000 }),
  length: fc.nat({ max: 40 }),
  snippet: hostileText,
  severity: fc.oneof(fc.constantFrom('must-fix', 'should', 'question', 'note'), hostileText),
  body: hostileText,
  tags: fc.array(hostileText, { maxLength: 3 }),
  hits: fc.array(ragHit, { maxLength: 3 }),
  outdated: fc.boolean(),
});

const review = fc.record({
  label: fc.option(hostileText),
  instructions: hostileText,
  comments: fc.array(newComment, { minLength: 1, maxLength: 5 }),
});

type GeneratedReview = typeof review extends fc.Arbitrary<infer T> ? T : never;

function modelOf(generated: GeneratedReview) {
  const m = createReviewModel();
  if (generated.label !== null) {
    m.project.value = {
      label: generated.label,
      stack: null,
      stackLabel: 'unknown',
      language: 'text',
      confidence: 0,
      evidence: [],
      layoutRoots: [],
    };
  }
  m.instructions.value = generated.instructions;
  for (const { length, hits, outdated, ...c } of generated.comments) {
    const added = m.addComment({ ...c, end: c.start + length });
    if (hits.length > 0) m.attachRag(added.id, hits);
    if (outdated) m.updateComment(added.id, { outdated: true });
  }
  return m;
}

/** What a reader gets back for a comment: its texts well-formed, a score that is not finite null. */
/** What a reader gets back: texts made well-formed, and a score of -0 written (and read) as 0. */
function readBack(c: ReviewComment): ReviewComment {
  const read = wellFormedDeep(exportedComment(c, AT)) as ReviewComment;
  for (const hit of read.ragContext) if (Object.is(hit.score, -0)) hit.score = 0;
  return read;
}

describe('review.json and live lines parse back to the same comments', () => {
  it(
    'review.json',
    () => {
      fc.assert(
        fc.property(review, (generated) => {
          const m = modelOf(generated);
          const text = m.toBundle(AT)['.quarn/review/review.json'];
          const json = assertValidReviewJson(text);
          expect(json.comments).toEqual(m.toJSON(AT).comments.map(readBack));
          // The next sitting reads back exactly what was written.
          const resumed = readReviewJson(text);
          expect(resumed.ok && resumed.review.comments).toEqual(json.comments);
          for (const c of json.comments as ReviewComment[]) {
            for (const h of c.ragContext)
              expect(h.score === null || Number.isFinite(h.score)).toBe(true);
          }
        }),
      );
    },
    SLOW,
  );

  it(
    'a live comment line',
    () => {
      fc.assert(
        fc.property(newComment, hostileText, ({ outdated, ...c }, label) => {
          const added = createReviewModel().addComment({ ...c, end: c.start + c.length });
          const comment: ReviewComment = outdated ? { ...added, outdated: true } : added;
          const project = { label } as Parameters<typeof liveEvent>[2];
          const line = liveLine(liveEvent('comment', liveComment(comment), project, AT));
          const event = assertValidLiveLine(line);
          const { type, at, project: name, ...rest } = event;
          expect([type, at, name]).toEqual(['comment', AT, wellFormed(label)]);
          expect(rest).toEqual(wellFormedDeep(comment));
          expect(Object.keys(rest)).toEqual(Object.keys(comment));
        }),
      );
    },
    SLOW,
  );
});

describe('review.md read by two CommonMark parsers', () => {
  it(
    'gives back every comment as its heading, snippet and hits, whatever they hold',
    () => {
      fc.assert(
        fc.property(review, (generated) => {
          const m = modelOf(generated);
          for (const parsed of parseWithBoth(m.toMarkdown(AT))) expectReadsAsReview(parsed, m);
        }),
        { numRuns: 200 },
      );
    },
    SLOW,
  );

  it(
    'gives back a body of plain words and line ends as its paragraph',
    () => {
      const words = fc
        .array(fc.constantFrom('fix', 'this', 'query', '\n', ' ', '\r\n'), { maxLength: 20 })
        .map((parts) => parts.join('').trim())
        .filter((text) => !/\n[ \r\n]*\n|\r/.test(text) && text !== '');
      fc.assert(
        fc.property(words, (body) => {
          const m = createReviewModel();
          m.addComment({ file: 'a.py', start: 1, body });
          for (const parsed of parseWithBoth(m.toMarkdown(AT))) {
            const last = parsed.blocks.at(-1);
            expect(last).toEqual({ kind: 'paragraph', text: body.replace(/ *\n */g, '\n') });
          }
        }),
      );
    },
    SLOW,
  );
});
