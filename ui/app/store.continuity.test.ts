// A review goes on across sittings and stays with its project: resuming from review.json, an
// unreadable one kept and moved aside, editing and undoable removal with their live lines, and
// named plan drafts that never replace work without asking.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answerQuestion, fakeBridge, testStore, treeOf } from './store.fake-bridge';
import type { HttpReply } from '../bridge/types';
import { UNDO_MS } from './store';
import type { WorkspaceStore } from './store';

const REVIEW_JSON = '.quarn/review/review.json';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** Exports a first sitting's two comments and yields the files the export wrote. */
async function firstSitting(files: Record<string, string>): Promise<Record<string, string>> {
  let written: Record<string, string> = {};
  const store = testStore(
    fakeBridge(
      { files },
      {
        writeBundle: async (_root, bundle) => {
          written = bundle;
          return { written: 2, mode: 'file' };
        },
      },
    ),
  );
  await store.openFolder();
  await store.openFile('app.py');
  for (const line of [1, 2]) {
    store.selection.value = { start: line, end: line };
    store.addCommentForSelection({ severity: 'should', body: `first sitting ${line}`, tags: [] });
  }
  await store.exportBundle();
  return { ...files, ...written };
}

/** A store over a project with `files`, recording what each export writes. */
function sitting(files: Record<string, string>, isDesktop = true) {
  const exports: Record<string, string>[] = [];
  const bridge = fakeBridge(
    { files },
    {
      isDesktop,
      writeBundle: async (_root, bundle) => {
        exports.push(bundle);
        return { written: 2, mode: isDesktop ? 'file' : 'download' };
      },
    },
  );
  return { store: testStore(bridge), bridge, exports, files };
}

function add(store: WorkspaceStore, line: number, body: string) {
  store.selection.value = { start: line, end: line };
  return store.addCommentForSelection({ severity: 'note', body, tags: ['t'] })!;
}

describe('resuming a review', () => {
  it('takes the last export back as exported, and the next export holds both sittings', async () => {
    const files = await firstSitting({ 'app.py': 'a\nb\nc\n' });
    const { store, exports } = sitting(files);
    await store.openFolder();
    const generatedAt = JSON.parse(files[REVIEW_JSON]!).generatedAt;
    expect(store.statusMsg.value).toBe(
      `Resumed 2 comments from the review exported ${generatedAt}.`,
    );
    expect(store.review.comments.value.map((c) => c.body)).toEqual([
      'first sitting 1',
      'first sitting 2',
    ]);
    // Closing right now would lose nothing.
    expect(store.pendingWork()).toEqual({ comments: 0, unsavedPlan: null });

    await store.openFile('app.py');
    const third = add(store, 3, 'second sitting');
    expect(store.review.comments.value.map((c) => c.id)).toEqual(['c1-rld', 'c2-1j6q', third.id]);
    expect(third.id).toBe('c3-5mb');
    await store.exportBundle();
    const json = JSON.parse(exports[0]![REVIEW_JSON]!);
    expect(json.comments.map((c: { body: string }) => c.body)).toEqual([
      'first sitting 1',
      'first sitting 2',
      'second sitting',
    ]);
    // The first sitting's comments keep the time they were first exported at.
    expect(json.comments[0].createdAt).toBe(generatedAt);
    expect(exports[0]!['review.md']).toContain('first sitting 1');
  });

  it('keeps an unreadable review.json, says so, and moves it aside before the next export', async () => {
    const { store, bridge, exports, files } = sitting({
      'app.py': 'a\n',
      [REVIEW_JSON]: '{"schemaVersion": "1.0", "comments": [',
    });
    await store.openFolder();
    expect(store.statusMsg.value).toMatch(
      /^Could not read \.quarn\/review\/review\.json: it is not JSON \(.+\)\. It is kept, and moved aside before the next export\.$/,
    );
    expect(store.review.comments.value).toEqual([]);
    await store.openFile('app.py');
    add(store, 1, 'new');
    await store.exportBundle();
    const order = bridge.names().filter((n) => n === 'setAsideReview' || n === 'writeBundle');
    expect(order).toEqual(['setAsideReview', 'writeBundle']);
    const aside = Object.keys(files).find((p) => p.includes('unreadable'))!;
    expect(aside).toMatch(
      /^\.quarn\/review\/review\.unreadable-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}Z\.json$/,
    );
    expect(files[aside]).toBe('{"schemaVersion": "1.0", "comments": [');
    expect(store.statusMsg.value).toBe(
      `Moved the unreadable review.json aside to ${aside}. Wrote review.md (root) + .quarn/review/review.json into the project.`,
    );
    expect(exports).toHaveLength(1);
    // Moved once: the next export has nothing to move.
    await store.exportBundle();
    expect(bridge.names().filter((n) => n === 'setAsideReview')).toHaveLength(1);
  });

  it('writes nothing over the file when it cannot be moved aside', async () => {
    const { store, bridge } = sitting({ 'app.py': 'a\n', [REVIEW_JSON]: '[]' });
    bridge.setAsideReview = async () => Promise.reject('Permission denied (os error 13)');
    await store.openFolder();
    await store.openFile('app.py');
    add(store, 1, 'new');
    await store.exportBundle();
    expect(store.statusMsg.value).toBe('Export failed: Permission denied (os error 13)');
    expect(bridge.names()).not.toContain('writeBundle');
    expect(store.pendingWork().comments).toBe(1);
  });

  it('in a browser, whose export downloads, leaves the file where it is', async () => {
    const { store, bridge } = sitting({ 'app.py': 'a\n', [REVIEW_JSON]: 'null' }, false);
    await store.openFolder();
    expect(store.statusMsg.value).toBe(
      'Could not read .quarn/review/review.json: the document is not an object. It is kept as it is.',
    );
    await store.openFile('app.py');
    add(store, 1, 'new');
    await store.exportBundle();
    expect(bridge.names()).not.toContain('setAsideReview');
    expect(store.statusMsg.value).toBe('Downloaded review.json + review.md (browser mode).');
  });
});

describe('editing and removing comments', () => {
  it('edits in place, removes with an undo, and streams each step as a live line of the same id', async () => {
    const { store, bridge } = sitting({ 'app.py': 'a\nb\nc\n' });
    await store.openFolder();
    store.liveHandoff.value = true;
    await store.openFile('app.py');
    const first = add(store, 1, 'first');
    const second = add(store, 3, 'second');

    await store.startEdit(first.id);
    expect(store.draft.value).toEqual({
      severity: 'note',
      body: 'first',
      tags: ['t'],
      editing: first.id,
    });
    // The selection may wander while the draft is written; the comment keeps its lines.
    store.selection.value = { start: 2, end: 3 };
    const edited = store.saveEdit({ severity: 'must-fix', body: 'sharper', tags: [] })!;
    expect(edited).toMatchObject({
      id: first.id,
      range: first.range,
      snippet: 'a',
      createdAt: null,
    });
    expect(edited.updatedAt).toMatch(/^\d{4}-.+Z$/);
    expect(store.review.comments.value).toEqual([edited, second]);
    expect(store.pendingWork().comments).toBe(2);

    vi.useFakeTimers();
    store.removeComment(first.id);
    expect(store.review.comments.value).toEqual([second]);
    store.undoRemove();
    expect(store.review.comments.value).toEqual([edited, second]);
    store.removeComment(second.id);
    vi.advanceTimersByTime(UNDO_MS - 1);
    expect(store.removed.value?.comment).toBe(second);
    vi.advanceTimersByTime(1);
    expect(store.removed.value).toBeNull();
    store.undoRemove(); // Too late: nothing comes back.
    expect(store.review.comments.value).toEqual([edited]);

    const lines = bridge.liveLines().map((line) => JSON.parse(line));
    expect(lines.map((l) => [l.type, l.id, l.body, l.severity])).toEqual([
      ['comment', first.id, 'first', 'note'],
      ['comment', second.id, 'second', 'note'],
      ['comment', first.id, 'sharper', 'must-fix'],
      ['comment-removed', first.id, undefined, undefined],
      ['comment', first.id, 'sharper', 'must-fix'],
      ['comment-removed', second.id, undefined, undefined],
    ]);
    expect(Object.keys(lines[3])).toEqual(['type', 'at', 'project', 'id']);
    expect(lines[2].updatedAt).toBe(edited.updatedAt);
  });
});

describe('plan drafts', () => {
  it('offers a free name, refuses names outside plan/ or not .md, and asks before replacing or discarding', async () => {
    const { store } = sitting({ 'plan/new-plan.md': '# kept', 'app.py': '' });
    await store.openFolder();
    const first = store.draftPlan();
    await vi.waitFor(() => expect(store.questions.current.value).not.toBeNull());
    expect(store.questions.current.value!.field).toBe('plan/new-plan-2.md');
    for (const bad of [
      'notes/x.md',
      'plan/x.txt',
      'plan/../x.md',
      'plan/.hidden.md',
      '/plan/x.md',
    ]) {
      store.questions.answer(bad);
      await vi.waitFor(() =>
        expect(store.questions.current.value?.problem).toBe(
          'A new plan is a .md file in plan/, for example plan/fix-login.md.',
        ),
      );
      expect(store.questions.current.value!.field).toBe(bad);
    }
    store.questions.answer('plan/new-plan-2.md');
    await first;
    expect([store.planPath.value, store.planDirty.value]).toEqual(['plan/new-plan-2.md', true]);

    // An unsaved draft is not dropped without asking; saying no keeps it.
    const second = store.draftPlan();
    expect(await answerQuestion(store, null)).toBe(
      'The plan plan/new-plan-2.md has unsaved changes that would be lost.',
    );
    await second;
    expect(store.planPath.value).toBe('plan/new-plan-2.md');

    // Naming an existing plan asks before the draft would replace it.
    const third = store.draftPlan();
    await answerQuestion(store);
    await answerQuestion(store, 'plan/new-plan.md');
    expect(await answerQuestion(store, null)).toBe(
      'plan/new-plan.md already exists. Saving the new draft would replace it.',
    );
    await third;
    expect(store.planPath.value).toBe('plan/new-plan-2.md');
    expect(store.pendingWork()).toEqual({ comments: 0, unsavedPlan: 'plan/new-plan-2.md' });
  });

  it('counts saved plans as taken when it offers the next free name', async () => {
    const { store } = sitting({ 'app.py': '' });
    await store.openFolder();
    const drafting = store.draftPlan();
    await answerQuestion(store, 'plan/new-plan.md');
    await drafting;
    await store.savePlan();
    const next = store.draftPlan();
    await vi.waitFor(() => expect(store.questions.current.value?.field).toBe('plan/new-plan-2.md'));
    store.questions.answer(null);
    await next;
  });
});

describe('leaving a project', () => {
  it('cancels a grounding still waiting, so its snippets never reach the next project', async () => {
    const files = await firstSitting({ 'app.py': 'first\nsecond\n' });
    const replies: ((reply: HttpReply) => void)[] = [];
    const bridge = fakeBridge(
      { files },
      { httpRequest: () => new Promise<HttpReply>((resolve) => replies.push(resolve)) },
    );
    const store = testStore(bridge);
    await store.openFolder();
    const ids = store.review.comments.value.map((c) => c.id);
    const grounding = store.groundComment(ids[0]!, 'first sitting 1');
    await vi.waitFor(() => expect(replies).toHaveLength(1));

    // The same folder again: nothing is unexported, so it opens at once and resumes both anew.
    await store.openFolder();
    replies[0]!({ status: 200, body: JSON.stringify({ hits: [{ text: 'late', score: 1 }] }) });
    expect(await grounding).toEqual([]);
    expect(store.statusMsg.value).not.toMatch(/Attached/);
    expect(store.running.kinds.value).toEqual([]);
    expect(store.review.comments.value.map((c) => [c.id, c.ragContext])).toEqual(
      ids.map((id) => [id, []]),
    );
  });
});
