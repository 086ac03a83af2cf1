import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRoot } from '../bridge/bridge';
import { assertValidLiveLine } from '../../tests/schema/handoff-schemas.mjs';
import { streamLive, type LiveContext } from './live';
import { createReviewModel } from './review';
import type { ProjectDescriptor } from './stack';

const descriptor: ProjectDescriptor = {
  label: 'shop',
  stack: 'python',
  stackLabel: 'quarn-python',
  language: 'python',
  confidence: 1,
  evidence: [],
  layoutRoots: [],
};

const AT = new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6));

function recorder() {
  const lines: { root: ProjectRoot; line: string }[] = [];
  const append = async (root: ProjectRoot, line: string) => {
    assertValidLiveLine(line);
    lines.push({ root, line });
    return null;
  };
  return { lines, append };
}

function context(overrides: Partial<LiveContext>): LiveContext {
  return {
    enabled: true,
    rootRef: { root: '/home/r/shop', label: 'shop' },
    project: descriptor,
    now: () => AT,
    ...overrides,
  };
}

afterEach(() => vi.restoreAllMocks());

describe('streamLive', () => {
  it('writes a new comment as one line: head members, then the comment in member order', async () => {
    const model = createReviewModel();
    const comment = model.addComment({
      file: 'src/routes/a.py',
      language: 'python',
      start: 4,
      end: 5,
      snippet: 'x = "1"\ny = 2',
      body: 'Two lines\nof request',
      tags: ['orm'],
    });
    const { lines, append } = recorder();
    await streamLive(context({ append }), 'comment', comment);

    expect(lines).toEqual([
      {
        root: '/home/r/shop',
        line:
          '{"type":"comment","at":"2025-01-02T03:04:05.006Z","project":"shop","id":"c1-rld",' +
          '"file":"src/routes/a.py","language":"python","range":{"start":4,"end":5},' +
          '"snippet":"x = \\"1\\"\\ny = 2","severity":"should","body":"Two lines\\nof request",' +
          '"tags":["orm"],"ragContext":[],"createdAt":null}',
      },
    ]);
    expect(lines[0].line).not.toContain('\n');
  });

  it('leaves `project` out without a descriptor and keeps "/" and non-ASCII as they are', async () => {
    const { lines, append } = recorder();
    await streamLive(context({ append, project: null }), 'plan', {
      file: 'plan/über.md',
      action: 'saved',
    });
    expect(lines.map((l) => l.line)).toEqual([
      '{"type":"plan","at":"2025-01-02T03:04:05.006Z","file":"plan/über.md","action":"saved"}',
    ]);
  });

  it('escapes U+0085, U+2028 and U+2029 and writes lone surrogates as U+FFFD, so one event is one line for every reader', async () => {
    const model = createReviewModel();
    const comment = model.addComment({
      file: 'src/a\u2028b.py',
      start: 1,
      snippet: 'x\u2029y\u0085z',
      body: 'lone \ud800 high, lone \udc00 low, pair \ud83d\ude00',
      tags: ['\udbff'],
    });
    const { lines, append } = recorder();
    await streamLive(context({ append }), 'comment', comment);
    const line = lines[0].line;
    expect(line).toContain('"file":"src/a\\u2028b.py"');
    expect(line).toContain('"snippet":"x\\u2029y\\u0085z"');
    expect(line).toContain('"body":"lone \ufffd high, lone \ufffd low, pair \ud83d\ude00"');
    expect(line).toContain('"tags":["\ufffd"]');
    expect(line.split(/\r\n|[\n\r\u0085\u2028\u2029]/)).toHaveLength(1);
    expect(JSON.parse(line).snippet).toBe('x\u2029y\u0085z');
  });

  it('sends nothing when switched off or when no project is open', async () => {
    const { lines, append } = recorder();
    await streamLive(context({ append, enabled: false }), 'plan', {
      file: 'p.md',
      action: 'saved',
    });
    await streamLive(context({ append, rootRef: null }), 'plan', { file: 'p.md', action: 'saved' });
    expect(lines).toEqual([]);
  });

  it('only warns on the console when the append fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const append = () => Promise.reject('Project root must not be empty');
    await expect(
      streamLive(context({ append, rootRef: { root: '', label: 'demo' } }), 'plan', {
        file: 'plan/new-plan.md',
        action: 'saved',
      }),
    ).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(
      'live stream append failed',
      'Project root must not be empty',
    );
  });
});
