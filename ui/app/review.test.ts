import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { assertValidReviewJson, documentedMembers } from '../../tests/schema/handoff-schemas.mjs';
import { effect } from '../core/signals';
import { BUNDLE_DIR, createReviewModel, type ReviewModel } from './review';
import { roundScore } from './review-markdown';
import { commentId } from './review-order';
import type { AuditSnapshot } from './review-types';
import type { ProjectDescriptor } from './stack';

const AT = '2025-03-04T05:06:07.089Z';
const golden = (name: string) =>
  readFileSync(new URL(`./testdata/${name}`, import.meta.url), 'utf8');

function descriptor(overrides: Partial<ProjectDescriptor>): ProjectDescriptor {
  return {
    label: 'shop-api',
    stack: 'python',
    stackLabel: 'quarn-python',
    language: 'python',
    confidence: 0.7,
    evidence: ['layout marker matched'],
    layoutRoots: [],
    ...overrides,
  };
}

/** Every form the two files must render: descriptor, instructions, audit, tags, snippets, grounding. */
function fullReview(): ReviewModel {
  const m = createReviewModel();
  m.project.value = descriptor({
    layoutRoots: [
      { kind: 'routes', path: 'src/routes' },
      { kind: 'orm', path: 'src/orm' },
      { kind: 'migrations', path: 'migrations' },
    ],
  });
  m.instructions.value = '\n  Fix the ORM first.\n  Then the routes.  \n';
  m.audit.value = {
    serverInfo: { name: 'Shop Dev Tools', version: '2.1.0' },
    overview: { app: 'shop', note: 'bell\u0007 and unit\u001f sep', ratio: 0.1 },
    routes: [
      { method: 'GET', path: '/users' },
      { method: 'POST', path: '/users' },
      { method: 'GET', path: '/users/{id}' },
    ],
    orm: { User: { table: 'users' }, Order: { table: 'orders' } },
    migrations: {
      pending: ['0006_add_index', '0007_drop_tmp'],
      applied: ['0001', '0002', '0003', '0004', '0005'],
    },
  };
  const py = { language: 'python' };
  m.addComment({
    ...py,
    file: 'src/routes/b.py',
    start: 3,
    severity: 'note',
    snippet: 'def b():\n    pass\n\n\n',
    body: 'Rename to something clearer.',
  });
  m.addComment({
    ...py,
    file: 'src/orm/a.py',
    start: 9,
    snippet: 'class A:',
    body: '  Use the ORM field type here.  ',
    tags: ['orm', 'naming'],
  });
  m.addComment({ ...py, file: 'src/orm/a.py', start: 2, end: 4, snippet: 'x\ny\nz' });
  const risky = m.addComment({
    ...py,
    file: 'src/orm/a.py',
    start: 20,
    severity: 'must-fix',
    body: 'Injection risk: query built from "user" input / unsafe.',
    tags: ['security'],
  });
  m.addComment({
    ...py,
    file: 'Z.py',
    start: 1,
    severity: 'question',
    snippet: 'print("héllo → wörld\\n")',
    body: 'Why Ünïcode here?',
  });
  m.addComment({
    ...py,
    file: 'src/routes/b.py',
    start: 3,
    severity: 'note',
    snippet: 'def b():',
    body: 'Second note on the same line.',
  });
  m.attachRag(risky.id, [
    {
      text: '  Use parameterised queries.\nNever format SQL.  ',
      source: 'docs/orm/queries.md',
      score: 0.12345,
      language: 'python',
    },
    { text: 'Bind values.', source: '', score: 0.5, language: '' },
    { text: 'Context only', source: 'guide', score: null, language: 'python' },
    { text: 'Exact', source: '', score: 1, language: '' },
  ]);
  return m;
}

/** No stack detected, an audit with sparse parts, a comment without language. */
function unknownStackReview(): ReviewModel {
  const m = createReviewModel();
  m.project.value = descriptor({
    label: 'legacy',
    stack: null,
    stackLabel: 'unknown',
    language: 'text',
    confidence: 0,
    evidence: [],
  });
  m.audit.value = {
    serverInfo: { version: '1' },
    overview: null,
    routes: { prefix: '/api', routes: ['GET /api/a', 'GET /api/b'] },
    orm: null,
    migrations: '0001 applied\n0002 pending',
  };
  m.addComment({
    file: 'notes/todo.txt',
    start: 7,
    end: 9,
    snippet: 'a\nb\n',
    severity: 'nit',
    body: 'Check.',
  });
  return m;
}

function emptyReview(): ReviewModel {
  const m = createReviewModel();
  m.instructions.value = '   \n ';
  return m;
}

describe('bundle formats match the hand-written files byte for byte', () => {
  it.each([
    ['full', fullReview],
    ['unknown', unknownStackReview],
    ['empty', emptyReview],
  ] as const)('%s', (name, build) => {
    const bundle = build().toBundle(AT);
    expect(Object.keys(bundle)).toEqual(['review.md', `${BUNDLE_DIR}/review.json`]);
    expect(bundle['review.md']).toBe(golden(`${name}.review.md`));
    expect(bundle['.quarn/review/review.json']).toBe(golden(`${name}.review.json`));
    assertValidReviewJson(bundle['.quarn/review/review.json']);
  });

  it('keeps the comment records themselves free of the export time', () => {
    const m = fullReview();
    m.toBundle(AT);
    expect(m.comments.value.every((c) => c.createdAt === null)).toBe(true);
  });
});

describe('an outdated comment in the bundle', () => {
  it('carries `outdated: true` last and "(outdated)" after its lines, while a moved one exports as any other', () => {
    const m = createReviewModel();
    const gone = m.addComment({ file: 'a.py', start: 7, end: 9, snippet: 'x', tags: ['sql'] });
    const moved = m.addComment({ file: 'a.py', start: 2, snippet: 'y', body: 'b' });
    const plain = createReviewModel();
    plain.addComment({ file: 'a.py', start: 7, end: 9, snippet: 'x', tags: ['sql'] });
    plain.addComment({ file: 'a.py', start: 12, snippet: 'y', body: 'b' });
    m.replaceComments([
      { ...gone, outdated: true },
      { ...moved, range: { start: 12, end: 12 }, movedFrom: { start: 2, end: 2 } },
    ]);
    const bundle = m.toBundle(AT);
    const json = assertValidReviewJson(bundle['.quarn/review/review.json']) as {
      comments: Record<string, unknown>[];
    };
    expect(Object.keys(json.comments[0]!).at(-1)).toBe('outdated');
    expect(json.comments[0]!.outdated).toBe(true);
    expect(json.comments[1]).toEqual(plain.toJSON(AT).comments[1]);
    expect(bundle['review.md']).toContain('\n### [Should] lines 7-9 (outdated) \u00b7 `sql`\n');
    // Apart from that one member and that one word, the files are what they would be anyway.
    const plainBundle = plain.toBundle(AT);
    expect(bundle['review.md'].replace(' (outdated)', '')).toBe(plainBundle['review.md']);
    expect(bundle['.quarn/review/review.json'].replace(/,\n\s*"outdated": true/, '')).toBe(
      plainBundle['.quarn/review/review.json'],
    );
  });
});

describe('texts review.json and review.md must be able to carry', () => {
  it('writes every comment, range and hit in the documented member order, whatever order it was built in', () => {
    const m = createReviewModel();
    const c = m.addComment({ file: 'a.py', start: 2, end: 3 });
    m.updateComment(c.id, {
      ragContext: [{ language: 'py', score: 1, source: 's', text: 't' } as never],
      range: { end: 3, start: 2 },
      tags: ['x'],
      createdAt: null,
      id: c.id,
    });
    const text = m.toBundle(AT)['.quarn/review/review.json'];
    const json = assertValidReviewJson(text) as { comments: Record<string, unknown>[] };
    const [written] = json.comments;
    expect(Object.keys(written)).toEqual(documentedMembers('comment'));
    expect(Object.keys(written.range as object)).toEqual(documentedMembers('lineRange'));
    expect(Object.keys((written.ragContext as object[])[0])).toEqual(documentedMembers('ragHit'));
  });

  it('writes a score that is not finite as null in both files', () => {
    const m = createReviewModel();
    const c = m.addComment({ file: 'a.py', start: 1 });
    m.updateComment(c.id, {
      ragContext: [
        { text: 'a', source: 'inf', score: Infinity, language: '' },
        { text: 'b', source: 'nan', score: NaN, language: '' },
      ],
    });
    m.attachRag(m.addComment({ file: 'b.py', start: 1 }).id, [
      { text: 'c', source: 'minus', score: -Infinity, language: '' },
    ]);
    const bundle = m.toBundle(AT);
    expect(bundle['review.md']).toContain('- **inf**:\n');
    expect(bundle['review.md']).toContain('- **nan**:\n');
    expect(bundle['review.md']).toContain('- **minus**:\n');
    const json = assertValidReviewJson(bundle['.quarn/review/review.json']) as {
      comments: { ragContext: { score: unknown }[] }[];
    };
    expect(json.comments.flatMap((x) => x.ragContext.map((h) => h.score))).toEqual([
      null,
      null,
      null,
    ]);
    expect(m.comments.value[1].ragContext[0].score).toBeNull();
  });

  it('escapes U+0085, U+2028 and U+2029 in review.json and writes lone surrogates as U+FFFD in both files', () => {
    const m = createReviewModel();
    m.instructions.value = 'line\u2028sep\u2029para\u0085next \ud800';
    m.addComment({ file: 'a\udc00.py', start: 1, body: 'lone \udbff, pair \ud83d\ude00' });
    const bundle = m.toBundle(AT);
    const json = bundle['.quarn/review/review.json'];
    expect(json).toContain('"instructions": "line\\u2028sep\\u2029para\\u0085next \ufffd"');
    expect(json).not.toMatch(/[\u0085\u2028\u2029]|\\ud[89a-f]/);
    expect(json).toContain('"body": "lone \ufffd, pair \ud83d\ude00"');
    expect(assertValidReviewJson(json).instructions).toBe(
      'line\u2028sep\u2029para\u0085next \ufffd',
    );
    expect(bundle['review.md']).toContain('## `a\ufffd.py`');
    expect(bundle['review.md']).toContain('lone \ufffd, pair \ud83d\ude00');
    expect(bundle['review.md']).not.toMatch(
      /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/,
    );
  });
});

describe('audit lines of review.md', () => {
  const base: AuditSnapshot = {
    serverInfo: null,
    overview: null,
    routes: null,
    orm: null,
    migrations: null,
  };
  const auditBlock = (audit: Partial<AuditSnapshot>) => {
    const m = createReviewModel();
    m.audit.value = { ...base, ...audit };
    const md = m.toMarkdown(AT);
    const start = md.indexOf('## Live audit snapshot (MCP /__dev/mcp)\n\n');
    const end = md.indexOf('\nFull audit data');
    return md.slice(start, end).split('\n').slice(2, -1);
  };
  const twelve = Array.from({ length: 12 }, (_, i) => `/r${i}`);

  it.each<[string, Partial<AuditSnapshot>, string[]]>([
    ['all parts null', {}, []],
    ['routes as a list', { routes: twelve }, ['- Routes registered: 12']],
    ['routes inside an object', { routes: { routes: twelve, n: 1 } }, ['- Routes registered: 12']],
    ['routes as an empty list', { routes: [] }, ['- Routes registered: 0']],
    ['empty server info', { serverInfo: { name: '' } }, ['- Server: Quarn Dev Tools']],
    ['orm object counts members', { orm: { A: 1, B: 2, C: 3 } }, ['- ORM models: 3']],
    [
      'empty pending list',
      { migrations: { pending: [], applied: [1, 2, 3, 4, 5] } },
      ['- Migrations: 0 pending, 5 applied'],
    ],
    ['pending as a number', { migrations: { pending: 3 } }, ['- Migrations: 3 pending']],
    ['neither member', { migrations: { last: '0007' } }, ['- Migrations: present']],
    ['a list', { migrations: ['0001'] }, ['- Migrations: present']],
    ['zero is absent', { migrations: 0, orm: false, routes: '' }, []],
  ])('%s', (_name, audit, lines) => {
    expect(auditBlock(audit)).toEqual(lines);
  });
});

describe('roundScore', () => {
  it.each<[number, string]>([
    [0.12345, '0.123'],
    [0.5, '0.5'],
    [1, '1'],
    [0.0005, '0.001'],
    [0.9996, '1'],
    [0, '0'],
  ])('roundScore(%d) is %s', (score, text) => {
    expect(roundScore(score)).toBe(text);
  });
});

describe('comment ids', () => {
  it.each([
    [1, 'c1-rld'],
    [2, 'c2-1j6q'],
    [3, 'c3-5mb'],
    [10, 'ca-18ga'],
    [36, 'c10-1vfo'],
    // n × 2654435761 passes 2^53 here; the result must still be exact.
    [3999999, 'c2dqf3-1dkf'],
    [4000000, 'c2dqf4-0'],
    [4000001, 'c2dqf5-rld'],
  ])('comment %d is %s', (n, id) => {
    expect(commentId(n)).toBe(id);
  });

  it('never repeats the counter within one model', () => {
    const m = createReviewModel();
    for (let i = 0; i < 35; i++) m.addComment({ file: 'a.py', start: 1 });
    m.removeComment('c1-rld');
    expect(m.addComment({ file: 'a.py', start: 1 }).id).toBe('c10-1vfo');
  });
});

describe('comment order', () => {
  const order = (m: ReviewModel) =>
    m.toJSON(AT).comments.map((c) => `${c.file} ${c.severity} ${c.range.start}`);

  it('sorts by file in code-unit order, then severity rank, then first line', () => {
    const m = createReviewModel();
    m.addComment({ file: 'b.py', start: 3, severity: 'note' });
    m.addComment({ file: 'a.py', start: 9 });
    m.addComment({ file: 'a.py', start: 2 });
    m.addComment({ file: 'a.py', start: 20, severity: 'must-fix' });
    m.addComment({ file: 'Z.py', start: 1, severity: 'note' });
    expect(order(m)).toEqual([
      'Z.py note 1',
      'a.py must-fix 20',
      'a.py should 2',
      'a.py should 9',
      'b.py note 3',
    ]);
  });

  it('keeps creation order for comments equal in file, severity and line', () => {
    const m = createReviewModel();
    const ids = ['first', 'second', 'third'].map(
      (body) => m.addComment({ file: 'x.py', start: 5, body }).id,
    );
    m.addComment({ file: 'x.py', start: 4 });
    expect(m.toJSON(AT).comments.map((c) => c.id)).toEqual([commentId(4), ...ids]);
  });
});

describe('comment operations', () => {
  it('fills the defaults of a new comment', () => {
    const m = createReviewModel();
    expect(m.addComment({ file: 'a.py', start: 7 })).toEqual({
      id: 'c1-rld',
      file: 'a.py',
      language: '',
      range: { start: 7, end: 7 },
      snippet: '',
      severity: 'should',
      body: '',
      tags: [],
      ragContext: [],
      createdAt: null,
    });
  });

  it('replaces the list and the record on every change, so handed-out comments keep their values', () => {
    const m = createReviewModel();
    const a = m.addComment({ file: 'a.py', start: 1, body: 'old' });
    const b = m.addComment({ file: 'b.py', start: 1 });
    const before = m.comments.value;

    m.updateComment(a.id, { body: 'new', extra: 1 } as never);
    expect(a.body).toBe('old');
    expect(m.comments.value).not.toBe(before);
    expect(m.comments.value[1]).toBe(b);
    expect(Object.keys(m.comments.value[0]).slice(-2)).toEqual(['createdAt', 'extra']);
    expect(m.comments.value[0].body).toBe('new');

    const hits = [{ text: 't', source: 's', score: 0, language: 'py', url: 'x' }];
    m.attachRag(b.id, hits);
    m.attachRag(b.id, [hits[0], hits[0]]);
    expect(m.comments.value[1].ragContext).toEqual([
      { text: 't', source: 's', score: 0, language: 'py' },
      { text: 't', source: 's', score: 0, language: 'py' },
    ]);
    expect(b.ragContext).toEqual([]);
    m.attachRag(b.id, null);
    expect(m.comments.value[1].ragContext).toEqual([]);

    m.removeComment(a.id);
    expect(m.comments.value.map((c) => c.id)).toEqual([b.id]);
  });

  it('ignores unknown ids without writing the list', () => {
    const m = createReviewModel();
    m.addComment({ file: 'a.py', start: 1 });
    let runs = 0;
    effect(() => {
      void m.comments.value;
      runs += 1;
    });
    m.updateComment('nope', { body: 'x' });
    m.removeComment('nope');
    m.attachRag('nope', []);
    expect(runs).toBe(1);
  });

  it('counts comments and lists those of one file in creation order', () => {
    const m = createReviewModel();
    const counts: number[] = [];
    effect(() => {
      counts.push(m.commentCount.value);
    });
    const late = m.addComment({ file: 'a.py', start: 9 });
    m.addComment({ file: 'b.py', start: 1 });
    const early = m.addComment({ file: 'a.py', start: 2, severity: 'must-fix' });
    m.removeComment(late.id);
    expect(counts).toEqual([0, 1, 2, 3, 2]);
    expect(m.commentsForFile('a.py')).toEqual([early]);
    expect(m.commentsForFile('A.py')).toEqual([]);
  });
});
