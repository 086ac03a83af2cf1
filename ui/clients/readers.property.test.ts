// Properties of the two reply readers that take untrusted text from servers: the MCP event-stream
// reader and the reduction of retrieval replies to hits.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { documentedMembers } from '../../tests/schema/handoff-schemas.mjs';
import { eventStreamData, parseMcpBody } from './mcp-stream';
import { hitsOf, searchHitList } from './rag';

/** Text of one data line: no line break of any kind inside it. */
const lineText = fc.string().map((text) => text.replace(/[\r\n]/g, ' '));
const lineEnd = fc.constantFrom('\n', '\r\n', '\r');

describe('event-stream reader', () => {
  it('gives back each event data, whatever the line ends, comments and other fields', () => {
    const event = fc.record({
      lines: fc.array(lineText, { minLength: 1, maxLength: 4 }),
      comment: fc.option(lineText),
      id: fc.option(lineText),
    });
    fc.assert(
      fc.property(fc.array(event, { maxLength: 5 }), lineEnd, (events, end) => {
        const text = events
          .map(({ lines, comment, id }) =>
            [
              ...(comment === null ? [] : [`:${comment}`]),
              'event: message',
              ...(id === null ? [] : [`id:${id}`]),
              ...lines.map((line) => `data: ${line}`),
            ]
              .map((line) => line + end)
              .join(''),
          )
          .join(end);
        expect(eventStreamData(text)).toEqual(events.map(({ lines }) => lines.join('\n')));
      }),
    );
  });

  it('finds the reply to its request among notifications and requests from the server', () => {
    const noise = fc.oneof(
      fc.record({ jsonrpc: fc.constant('2.0'), method: fc.string(), params: fc.object() }),
      fc.record({ jsonrpc: fc.constant('2.0'), id: fc.nat(), method: fc.string() }),
      fc.record({ jsonrpc: fc.constant('2.0'), id: fc.nat(), result: fc.object() }),
    );
    fc.assert(
      fc.property(
        fc.array(noise, { maxLength: 4 }),
        fc.array(noise, { maxLength: 4 }),
        fc.jsonValue(),
        (before, after, result) => {
          const id = 1_000_000; // never among the noise
          const reply = { jsonrpc: '2.0', id, result };
          const body = [...before, reply, ...after]
            .map((message) => `event: message\ndata: ${JSON.stringify(message)}\n\n`)
            .join('');
          expect(parseMcpBody(body, id)).toEqual(JSON.parse(JSON.stringify(reply)));
        },
      ),
    );
  });

  it('never fails on arbitrary text with anything but its own message', () => {
    fc.assert(
      fc.property(fc.string(), (text) => {
        try {
          parseMcpBody(`data: ${text}`, 1);
        } catch (error) {
          expect((error as Error).message).toBe('No JSON-RPC message in MCP response');
        }
      }),
    );
  });
});

describe('retrieval reply reduction', () => {
  const hit = fc.oneof(
    fc.string(),
    fc.constant(null),
    fc.record(
      {
        text: fc.oneof(fc.string(), fc.constant(null)),
        content: fc.string(),
        source: fc.string(),
        score: fc.oneof(fc.double({ noNaN: true }), fc.constant(null)),
        metadata: fc.record({ path: fc.string(), language: fc.string() }, { requiredKeys: [] }),
      },
      { requiredKeys: [] },
    ),
  );
  const reply = fc.oneof(
    fc.array(hit),
    fc.record({ results: fc.array(hit) }),
    fc.record({ hits: fc.array(hit), matches: fc.array(hit) }, { requiredKeys: [] }),
    fc.jsonValue(),
  );

  it('keeps at most k hits, each with text and the four fields in order', () => {
    fc.assert(
      fc.property(reply, fc.integer({ min: 0, max: 8 }), (value, k) => {
        const hits = hitsOf(searchHitList(value), k);
        expect(hits.length).toBeLessThanOrEqual(k);
        for (const one of hits) {
          expect(Object.keys(one)).toEqual(documentedMembers('ragHit'));
          expect(one.text.trim()).not.toBe('');
          expect(typeof one.source).toBe('string');
          expect(one.score === null || typeof one.score === 'number').toBe(true);
        }
      }),
    );
  });

  it('keeps the order of the hits it keeps', () => {
    fc.assert(
      fc.property(fc.array(fc.string()), (texts) => {
        const kept = texts.filter((text) => text.trim() !== '');
        expect(hitsOf(texts, texts.length).map((h) => h.text)).toEqual(kept);
      }),
    );
  });
});
