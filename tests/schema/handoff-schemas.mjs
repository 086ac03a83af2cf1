// Checks the hand-off files the viewer writes against the published JSON Schemas in
// docs/schema/. Every test that produces review.json or live.jsonl lines runs them
// through here (unit, browser and desktop layers alike).
import { readdirSync, readFileSync } from 'node:fs';
import { Ajv2020 } from 'ajv/dist/2020.js';

export const SCHEMA_DIR = new URL('../../docs/schema/', import.meta.url);
export const SCHEMA_BASE = 'https://quarn.dev/schema/code-viewer/';

/** The schema documents, by file name. */
export function schemaFiles() {
  const names = readdirSync(SCHEMA_DIR).filter((name) => name.endsWith('.schema.json'));
  return new Map(
    names.map((name) => [name, JSON.parse(readFileSync(new URL(name, SCHEMA_DIR), 'utf8'))]),
  );
}

/**
 * The members every object of a kind carries, in the order the files write them: the `required`
 * list of comment.schema.json (`comment`) or of one of its definitions (`lineRange`, `ragHit`).
 * @param {'comment' | 'lineRange' | 'ragHit'} kind
 * @returns {string[]}
 */
export function documentedMembers(kind) {
  const schema =
    /** @type {{ required: string[], $defs: Record<string, { required: string[] }> }} */ (
      schemaFiles().get('comment.schema.json')
    );
  if (kind === 'comment') return schema.required;
  const definition = schema.$defs[kind];
  if (!definition) throw new Error(`comment.schema.json defines no ${kind}`);
  return definition.required;
}

/** @typedef {import('ajv/dist/core.js').AnyValidateFunction} Validate */

/** @type {{ review: Validate, live: Validate } | undefined} */
let compiled;

function validators() {
  if (compiled) return compiled;
  const ajv = new Ajv2020({ allErrors: true, strict: true });
  for (const schema of schemaFiles().values()) ajv.addSchema(schema);
  const schema = (/** @type {string} */ name) => {
    const validate = ajv.getSchema(`${SCHEMA_BASE}${name}`);
    if (!validate) throw new Error(`no schema ${name} in ${SCHEMA_DIR}`);
    return validate;
  };
  compiled = { review: schema('review.schema.json'), live: schema('live-event.schema.json') };
  return compiled;
}

/**
 * @param {Validate} validate
 * @param {unknown} value
 * @param {string} what
 */
function check(validate, value, what) {
  if (validate(value)) return;
  const problems = (validate.errors ?? [])
    .map(
      (e) =>
        `${e.instancePath || '/'} ${e.message}${e.params ? ' ' + JSON.stringify(e.params) : ''}`,
    )
    .join('\n  ');
  throw new Error(`${what} does not match its schema:\n  ${problems}`);
}

/**
 * The parsed review.json text, after checking it against review.schema.json.
 * @param {string} text
 */
export function assertValidReviewJson(text) {
  const document = JSON.parse(text);
  check(validators().review, document, 'review.json');
  return document;
}

/** Characters a line reader may split a record on; a live line holds none of them raw. */
const LINE_BREAKING = /[\n\r\u0085\u2028\u2029]/;

/**
 * The parsed live line, after checking that it is one line and matches its event schema.
 * @param {string} line
 */
export function assertValidLiveLine(line) {
  if (LINE_BREAKING.test(line))
    throw new Error(`live line is not one line: ${JSON.stringify(line)}`);
  const event = JSON.parse(line);
  check(validators().live, event, `live event ${JSON.stringify(event?.type)}`);
  return event;
}

/**
 * The parsed events of a whole live.jsonl text, each line checked; the text ends with a line feed.
 * @param {string} text
 */
export function assertValidLiveLog(text) {
  if (text !== '' && !text.endsWith('\n'))
    throw new Error('live.jsonl does not end with a line feed');
  return text.split('\n').slice(0, -1).map(assertValidLiveLine);
}
