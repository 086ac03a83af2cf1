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

let compiled;

function validators() {
  if (compiled) return compiled;
  const ajv = new Ajv2020({ allErrors: true, strict: true });
  for (const schema of schemaFiles().values()) ajv.addSchema(schema);
  compiled = {
    review: ajv.getSchema(`${SCHEMA_BASE}review.schema.json`),
    live: ajv.getSchema(`${SCHEMA_BASE}live-event.schema.json`),
  };
  return compiled;
}

function check(validate, value, what) {
  if (validate(value)) return;
  const problems = validate.errors
    .map(
      (e) =>
        `${e.instancePath || '/'} ${e.message}${e.params ? ' ' + JSON.stringify(e.params) : ''}`,
    )
    .join('\n  ');
  throw new Error(`${what} does not match its schema:\n  ${problems}`);
}

/** The parsed review.json text, after checking it against review.schema.json. */
export function assertValidReviewJson(text) {
  const document = JSON.parse(text);
  check(validators().review, document, 'review.json');
  return document;
}

/** Characters a line reader may split a record on; a live line holds none of them raw. */
const LINE_BREAKING = /[\n\r\u0085\u2028\u2029]/;

/** The parsed live line, after checking that it is one line and matches its event schema. */
export function assertValidLiveLine(line) {
  if (LINE_BREAKING.test(line))
    throw new Error(`live line is not one line: ${JSON.stringify(line)}`);
  const event = JSON.parse(line);
  check(validators().live, event, `live event ${JSON.stringify(event?.type)}`);
  return event;
}

/** The parsed events of a whole live.jsonl text, each line checked; the text ends with a line feed. */
export function assertValidLiveLog(text) {
  if (text !== '' && !text.endsWith('\n'))
    throw new Error('live.jsonl does not end with a line feed');
  return text.split('\n').slice(0, -1).map(assertValidLiveLine);
}
