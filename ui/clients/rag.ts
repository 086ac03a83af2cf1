// Client for the Quarn RAG retrieval service. The service answers in several shapes; all of
// them are reduced here to `RagHit` records.
import { httpRequest } from '../bridge/bridge';
import { isEmptyValued } from '../core/json';
import {
  member,
  replyHead,
  searchHitList,
  withoutTrailingSlashes,
  type HttpTransport,
} from './wire';

const DEFAULT_SEARCH_K = 5;
const DEFAULT_ASK_K = 6;

export { searchHitList } from './wire';

/** One retrieved snippet, as attached to a comment for grounding. */
export interface RagHit {
  text: string;
  source: string;
  score: number | null;
  language: string;
}

export interface RagSearchOptions {
  k?: number;
  language?: string | null;
  /** Stops waiting for the reply: see `withDeadline`. */
  signal?: AbortSignal;
}

export interface RagAskOptions extends RagSearchOptions {
  messages?: unknown[];
}

export interface RagAnswer {
  answer: string;
  sources: RagHit[];
}

/** The first candidate that is present and not null, false, zero or the empty text. */
function firstFilled(candidates: unknown[]): unknown {
  return candidates.find((value) => !isEmptyValued(value));
}

function asText(value: unknown): string {
  if (value === undefined) return '';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/** One hit as the service sent it, reduced to a `RagHit`. */
export function toRagHit(hit: unknown): RagHit {
  if (typeof hit === 'string') return { text: hit, source: '', score: null, language: '' };
  const metadata = member(hit, 'metadata');
  const field = (key: string) => member(hit, key);
  // A score of 0 is a real score (a perfect distance), so only absence and null pass over it.
  const score = ['score', 'distance', 'similarity']
    .map(field)
    .find((value) => value !== undefined && value !== null);
  return {
    text: asText(firstFilled(['text', 'content', 'document', 'chunk'].map(field))),
    source: asText(
      firstFilled([
        field('source'),
        field('path'),
        member(metadata, 'source'),
        member(metadata, 'path'),
      ]),
    ),
    score: typeof score === 'number' && Number.isFinite(score) ? score : null,
    language: asText(firstFilled([field('language'), member(metadata, 'language')])),
  };
}

/**
 * Hits of a list, at most `k` of them; anything that is not a list (an object, null) holds
 * none. A hit without text has nothing to ground a comment with and is left out.
 */
export function hitsOf(list: unknown, k: number): RagHit[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((hit) => hit !== null && hit !== undefined)
    .map(toRagHit)
    .filter((hit) => hit.text.trim() !== '')
    .slice(0, Math.max(0, k));
}

/** The reply as JSON; a reply that is not JSON (an empty one included) is a failure. */
function parseReply(body: string): unknown {
  try {
    return JSON.parse(body);
  } catch {
    throw new Error(`RAG reply was not JSON: ${replyHead(body)}`);
  }
}

export class RagClient {
  readonly base: string;
  private readonly send: HttpTransport;

  constructor(base: string, transport: HttpTransport = httpRequest) {
    this.base = withoutTrailingSlashes(base);
    this.send = transport;
  }

  async _post(path: string, payload: Record<string, unknown>, signal?: AbortSignal) {
    const reply = await this.send({
      method: 'POST',
      url: this.base + path,
      body: JSON.stringify(payload),
      ...(signal ? { signal } : {}),
    });
    if (reply.status < 200 || reply.status >= 300) {
      throw new Error(`RAG ${path} -> HTTP ${reply.status}: ${replyHead(reply.body)}`);
    }
    return parseReply(reply.body);
  }

  async stats(): Promise<unknown> {
    const reply = await this.send({ method: 'GET', url: `${this.base}/v1/stats` });
    if (reply.status < 200 || reply.status >= 300)
      throw new Error(`RAG stats HTTP ${reply.status}`);
    return parseReply(reply.body);
  }

  async search(
    query: string,
    { k = DEFAULT_SEARCH_K, language, signal }: RagSearchOptions = {},
  ): Promise<RagHit[]> {
    const payload: Record<string, unknown> = { query, k };
    if (language) payload.language = language;
    return hitsOf(searchHitList(await this._post('/v1/search', payload, signal)), k);
  }

  async ask(
    query: string,
    { k = DEFAULT_ASK_K, language, messages, signal }: RagAskOptions = {},
  ): Promise<RagAnswer> {
    const payload: Record<string, unknown> = { query, k };
    if (language) payload.language = language;
    payload.stream = false;
    if (messages !== undefined) payload.messages = messages;
    const reply = await this._post('/v1/ask', payload, signal);
    const answer = ['answer', 'response', 'text']
      .map((key) => member(reply, key))
      .find((value): value is string => typeof value === 'string' && value !== '');
    const sources = member(reply, 'sources');
    return {
      answer: answer ?? '',
      sources: hitsOf(isEmptyValued(sources) ? member(reply, 'context') : sources, k),
    };
  }
}
