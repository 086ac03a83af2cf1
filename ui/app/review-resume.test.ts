import { describe, expect, it } from 'vitest';
import { assertValidReviewJson } from '../../tests/schema/handoff-schemas.mjs';
import { createReviewModel } from './review';
import { readReviewJson } from './review-resume';

const AT = '2026-12-15T09:30:00.000Z';
const LATER = '2026-12-15T10:00:00.000Z';

/** An exported review with every kind of member filled in: an audit, grounding, an edited comment. */
function exported(): string {
  const review = createReviewModel();
  const first = review.addComment({ file: 'app.py', start: 3, end: 4, snippet: 'a\nb', body: 'x' });
  review.addComment({ file: 'b.py', start: 1, severity: 'note', tags: ['orm'], body: 'y' });
  review.attachRag(first.id, [{ text: 't', source: 's', score: 0.25, language: 'python' }]);
  review.editComment(first.id, { severity: 'must-fix', body: 'x, sharper', tags: [] }, LATER);
  const second = review.comments.value[1]!;
  review.replaceComments([{ ...second, outdated: true }]);
  review.audit.value = {
    serverInfo: { name: 'dev', version: '1' },
    overview: { a: 1 },
    routes: null,
    orm: [],
    migrations: { pending: [] },
  };
  review.instructions.value = 'Fix the must-fix ones first.';
  return review.toBundle(AT)['.quarn/review/review.json']!;
}

describe('readReviewJson', () => {
  it('reads back comments, audit and instructions as exported, the edit time included', () => {
    const read = readReviewJson(exported());
    expect(read.ok).toBe(true);
    if (!read.ok) return;
    expect(read.review.generatedAt).toBe(AT);
    expect(read.review.instructions).toBe('Fix the must-fix ones first.');
    expect(read.review.audit?.serverInfo).toEqual({ name: 'dev', version: '1' });
    const comments = read.review.comments;
    expect(comments.map((c) => [c.id, c.severity, c.createdAt, c.updatedAt, c.outdated])).toEqual([
      ['c1-rld', 'must-fix', AT, LATER, undefined],
      ['c2-1j6q', 'note', AT, undefined, true],
    ]);
    expect('outdated' in comments[0]!).toBe(false);
    expect(read.review.comments[0]!.ragContext).toEqual([
      { text: 't', source: 's', score: 0.25, language: 'python' },
    ]);
  });

  // Each change breaks one rule of the published schema; the reader refuses exactly what the
  // schema refuses, naming where. The last cases are refused by the reader alone: a review in
  // which two comments share an id could not be edited or removed one at a time.
  const cases: [string, (doc: any) => unknown, string, boolean][] = [
    ['a text that is not JSON', () => '{"schemaVersion": ', 'it is not JSON', false],
    ['a list instead of the document', () => [], 'the document is not an object', false],
    [
      'another schema version',
      (d) => ((d.schemaVersion = '2.0'), d),
      'schemaVersion is not "1.0"',
      false,
    ],
    [
      'a missing member',
      (d) => (delete d.comments, d),
      'the document has no member "comments"',
      false,
    ],
    [
      'an unknown member',
      (d) => ((d.extra = 1), d),
      'the document has an unknown member "extra"',
      false,
    ],
    [
      'a time without milliseconds',
      (d) => ((d.generatedAt = '2026-12-15T09:30:00Z'), d),
      'generatedAt is not a time',
      false,
    ],
    [
      'a confidence above 1',
      (d) => (
        (d.project = { label: 'p', stack: null, language: 'text', confidence: 2, layoutRoots: [] }),
        d
      ),
      'project.confidence is not a number from 0 to 1',
      false,
    ],
    ['an audit part missing', (d) => (delete d.audit.orm, d), 'audit has no member "orm"', false],
    [
      'a line number of 0',
      (d) => ((d.comments[1].range.start = 0), d),
      'comments[1].range.start is not a line number',
      false,
    ],
    [
      'a fractional line number',
      (d) => ((d.comments[0].range.end = 4.5), d),
      'comments[0].range.end is not a line number',
      false,
    ],
    [
      'a tag that is a number',
      (d) => ((d.comments[1].tags = [7]), d),
      'comments[1].tags[0] is not a text',
      false,
    ],
    [
      'a score that is text',
      (d) => ((d.comments[0].ragContext[0].score = '0.2'), d),
      'comments[0].ragContext[0].score is not a number or null',
      false,
    ],
    [
      'a comment id of another form',
      (d) => ((d.comments[0].id = 'note-1'), d),
      'comments[0].id is not a comment id',
      false,
    ],
    [
      'a null creation time',
      (d) => ((d.comments[1].createdAt = null), d),
      'comments[1].createdAt is not a text',
      false,
    ],
    [
      'an unknown comment member',
      (d) => ((d.comments[1].author = 'me'), d),
      'comments[1] has an unknown member "author"',
      false,
    ],
    [
      'an outdated mark that is false',
      (d) => ((d.comments[1].outdated = false), d),
      'comments[1].outdated is not true',
      false,
    ],
    [
      'two comments with one id',
      (d) => ((d.comments[1].id = d.comments[0].id), d),
      'comments hold the id c1-rld twice',
      true,
    ],
  ];

  it.each(cases)('refuses %s, as the schema does', (_what, change, problem, schemaAccepts) => {
    const changed = change(JSON.parse(exported()));
    const text = typeof changed === 'string' ? changed : JSON.stringify(changed, null, 2);
    const read = readReviewJson(text);
    expect(read.ok).toBe(false);
    expect(read.ok ? '' : read.problem).toContain(problem);
    const schemaVerdict = (() => {
      try {
        assertValidReviewJson(text);
        return true;
      } catch {
        return false;
      }
    })();
    expect(schemaVerdict).toBe(schemaAccepts);
  });
});
