import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { RagClient, searchHitList, toRagHit } from './rag';
import {
  SAMPLE_HITS,
  SEARCH_SHAPES,
  startRagServer,
  type RunningRagServer,
} from '../../tests/servers/rag-server.mjs';

const hit = (text: string, source = '', score: number | null = null, language = '') => ({
  text,
  source,
  score,
  language,
});

describe('toRagHit', () => {
  it.each([
    ['a bare text', 'def handler(): ...', hit('def handler(): ...')],
    [
      'the plain members',
      { text: 'T', source: 'docs/a.md', score: 0.5, language: 'python' },
      hit('T', 'docs/a.md', 0.5, 'python'),
    ],
    [
      'text from chunk and source from metadata.path',
      { chunk: 'C', metadata: { path: 'm/p.py' } },
      hit('C', 'm/p.py'),
    ],
    [
      'the first filled candidate, skipping empty text, null and zero',
      {
        text: '',
        content: null,
        document: 0,
        chunk: 'D',
        source: '',
        path: 'p',
        language: null,
        metadata: { language: 'ruby' },
      },
      hit('D', 'p', null, 'ruby'),
    ],
    [
      'metadata.source before metadata.path',
      { content: 'x', metadata: { source: 's', path: 'p' } },
      hit('x', 's'),
    ],
    ['a zero score kept as 0', { text: 't', score: 0, distance: 0.4 }, hit('t', '', 0)],
    ['a distance as the score', { text: 't', distance: 0.27 }, hit('t', '', 0.27)],
    [
      'a similarity after a null score',
      { text: 't', score: null, similarity: 0.7 },
      hit('t', '', 0.7),
    ],
    ['an object without any known member', { id: 3 }, hit('')],
  ])('reads %s', (_name, raw, expected) => {
    expect(toRagHit(raw)).toEqual(expected);
  });
});

describe('searchHitList', () => {
  const a = [{ text: 'a' }];
  const b = [{ text: 'b' }];
  it.each([
    ['a bare list', a, a],
    ['results', { results: a, hits: b }, a],
    ['an empty results list, which ends the choice', { results: [], hits: b }, []],
    ['hits when results is null', { results: null, hits: b }, b],
    [
      'matches when the others are false, zero or empty text',
      { results: false, hits: 0, matches: '' },
      { results: false, hits: 0, matches: '' },
    ],
    ['matches after absent results and hits', { matches: b }, b],
    ['the reply itself when no member qualifies', { raw: 'oops' }, { raw: 'oops' }],
  ])('chooses %s', (_name, reply, expected) => {
    expect(searchHitList(reply)).toEqual(expected);
  });
});

describe('RagClient against the retrieval stand-in', () => {
  let server: RunningRagServer;
  let client: RagClient;

  beforeAll(async () => {
    server = await startRagServer();
    client = new RagClient(`${server.url}/`);
  });
  afterEach(() => {
    server.resetReplies();
    server.requests.length = 0;
  });
  afterAll(() => server.close());

  const expectedSample = [
    hit(SAMPLE_HITS[0]!.text as string, 'docs/quarn-python/views.md', 0.912, 'markdown'),
    hit(SAMPLE_HITS[1]!.content as string, 'examples/orders/models.py', 0.274, 'python'),
    hit(SAMPLE_HITS[2]!.chunk as string, 'docs/quarn-python/transactions.md', 0.688),
  ];

  it.each(Object.keys(SEARCH_SHAPES) as (keyof typeof SEARCH_SHAPES)[])(
    'reads the hits of a %s reply',
    async (shape) => {
      server.setReply('/v1/search', { body: SEARCH_SHAPES[shape](SAMPLE_HITS) });
      expect(await client.search('orders')).toEqual(expectedSample);
    },
  );

  it('posts query, k 5 and the language as JSON, leaving language out when none is known', async () => {
    await client.search('q1', { language: 'python' });
    await client.search('q2');
    await client.search('q3', { k: 2, language: '' });
    expect(server.requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/v1/search', '{"query":"q1","k":5,"language":"python"}'],
      ['POST', '/v1/search', '{"query":"q2","k":5}'],
      ['POST', '/v1/search', '{"query":"q3","k":2}'],
    ]);
    expect(server.requests[0]!.headers['content-type']).toBe('application/json');
  });

  it('reads a bare list of texts as hits without source, score or language', async () => {
    server.setReply('/v1/search', { body: ['first', 'second'] });
    expect(await client.search('q')).toEqual([hit('first'), hit('second')]);
  });

  it.each([
    ['the JSON literal null', null],
    ['an object without a hit list', { took: 3 }],
  ])('finds no hits in %s', async (_name, body) => {
    server.setReply('/v1/search', { body: body === null ? 'null' : body });
    expect(await client.search('q')).toEqual([]);
  });

  it('passes over null hits', async () => {
    server.setReply('/v1/search', { body: { results: [null, 'kept'] } });
    expect(await client.search('q')).toEqual([hit('kept')]);
  });

  it('fails a search with the status and the first 200 characters of the body', async () => {
    const body = `index offline: ${'z'.repeat(250)}`;
    server.setReply('/v1/search', { status: 503, body });
    await expect(client.search('q')).rejects.toThrow(
      new Error(`RAG /v1/search -> HTTP 503: ${body.slice(0, 200)}`),
    );
  });

  it('asks with k 6 and stream false, reading the answer and its sources', async () => {
    const messages = [{ role: 'user', content: 'earlier' }];
    const reply = await client.ask('why?', { language: 'python', messages });
    expect(reply).toEqual({
      answer: 'Quarn services should own the query logic (python).',
      sources: expectedSample,
    });
    expect(server.requests[0]!.body).toBe(
      '{"query":"why?","k":6,"language":"python","stream":false,"messages":[{"role":"user","content":"earlier"}]}',
    );
    await client.ask('again');
    expect(server.requests[1]!.body).toBe('{"query":"again","k":6,"stream":false}');
  });

  it.each([
    [
      'response and context',
      { answer: '', response: 'R', context: ['c'] },
      { answer: 'R', sources: [hit('c')] },
    ],
    [
      'text, with context after empty sources',
      { text: 'T', sources: null, context: [{ document: 'd' }] },
      { answer: 'T', sources: [hit('d')] },
    ],
    [
      'sources that are not a list',
      { answer: 'A', sources: { top: 'x' } },
      { answer: 'A', sources: [] },
    ],
  ])('reads an ask reply with %s', async (_name, body, expected) => {
    server.setReply('/v1/ask', { body });
    expect(await client.ask('q')).toEqual(expected);
  });

  it('reads statistics with a GET and fails on a bad status without the body', async () => {
    expect(await client.stats()).toMatchObject({ documents: 1284 });
    expect(server.requests[0]!.method).toBe('GET');
    expect(server.requests[0]!.path).toBe('/v1/stats');
    server.setReply('/v1/stats', { status: 500, body: 'secret stack trace' });
    await expect(client.stats()).rejects.toThrow(new Error('RAG stats HTTP 500'));
  });

  it.each([
    ['words', 'Bad gateway, try later', 'Bad gateway, try later'],
    ['an empty body', '', ''],
    ['a long page', `<html>${'x'.repeat(300)}`, `<html>${'x'.repeat(194)}`],
  ])('fails on a reply that is not JSON (%s), quoting its start', async (_name, body, head) => {
    for (const path of ['/v1/search', '/v1/ask', '/v1/stats']) server.setReply(path, { body });
    const failure = new Error(`RAG reply was not JSON: ${head}`);
    await expect(client.search('q')).rejects.toThrow(failure);
    await expect(client.ask('q')).rejects.toThrow(failure);
    await expect(client.stats()).rejects.toThrow(failure);
  });

  it('attaches at most k hits and drops hits without text', async () => {
    const hits = ['a', '', { text: '   ' }, { source: 'no text' }, 'b', 'c', 'd', 'e', 'f', 'g'];
    server.setReply('/v1/search', { body: { results: hits } });
    expect((await client.search('q', { k: 3 })).map((h) => h.text)).toEqual(['a', 'b', 'c']);
    expect(await client.search('q')).toHaveLength(5);
    server.setReply('/v1/ask', { body: { answer: 'A', sources: hits } });
    expect((await client.ask('q', { k: 2 })).sources.map((h) => h.text)).toEqual(['a', 'b']);
  });
});
