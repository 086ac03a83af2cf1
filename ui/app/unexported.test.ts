import { describe, expect, it } from 'vitest';
import type { BundleWriteResult } from '../bridge/bridge';
import { createReviewModel } from './review';
import { deferred, fakeBridge, testStore } from './store.fake-bridge';
import { guardUnload, leaveWarning, unexportedCount } from './unexported';

function reviewWithTwo() {
  const review = createReviewModel();
  const a = review.addComment({ file: 'a.py', start: 1, body: 'first' });
  const b = review.addComment({ file: 'b.py', start: 2, body: 'second' });
  return { review, a, b };
}

describe('unexportedCount', () => {
  it('counts every comment before the first export, none right after one', () => {
    const { review } = reviewWithTwo();
    expect(unexportedCount(review.comments.value, null)).toBe(2);
    expect(unexportedCount(review.comments.value, review.comments.value)).toBe(0);
    expect(unexportedCount([], null)).toBe(0);
  });

  it.each([
    [
      'added',
      (r: ReturnType<typeof reviewWithTwo>) => void r.review.addComment({ file: 'c.py', start: 3 }),
      1,
    ],
    [
      'edited',
      (r: ReturnType<typeof reviewWithTwo>) => r.review.updateComment(r.a.id, { body: 'changed' }),
      1,
    ],
    [
      'grounded',
      (r: ReturnType<typeof reviewWithTwo>) =>
        r.review.attachRag(r.b.id, [{ text: 't', source: 's', score: 1, language: '' }]),
      1,
    ],
    ['removed', (r: ReturnType<typeof reviewWithTwo>) => r.review.removeComment(r.a.id), 1],
    [
      'edited twice and another removed',
      (r: ReturnType<typeof reviewWithTwo>) => {
        r.review.updateComment(r.a.id, { body: 'x' });
        r.review.updateComment(r.a.id, { body: 'y' });
        r.review.removeComment(r.b.id);
      },
      2,
    ],
  ])('counts a comment %s since the export', (_what, change, expected) => {
    const setup = reviewWithTwo();
    const exported = setup.review.comments.value;
    change(setup);
    expect(unexportedCount(setup.review.comments.value, exported)).toBe(expected);
  });
});

describe('guardUnload', () => {
  function fire(target: EventTarget) {
    const event = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
    Object.defineProperty(event, 'returnValue', { value: '', writable: true });
    target.dispatchEvent(event);
    return event;
  }

  it('asks only while there are unexported comments, naming how many', () => {
    const target = new EventTarget() as unknown as Window;
    let pending = 0;
    const remove = guardUnload(target, () => pending);

    expect(fire(target).defaultPrevented).toBe(false);
    pending = 3;
    const asked = fire(target);
    expect([asked.defaultPrevented, asked.returnValue]).toEqual([true, leaveWarning(3)]);
    expect(leaveWarning(3)).toBe('3 review comments have not been exported and would be lost.');
    expect(leaveWarning(1)).toBe('1 review comment has not been exported and would be lost.');

    remove();
    expect(fire(target).defaultPrevented).toBe(false);
  });

  it('asks for an unsaved plan too, naming it after any comments', () => {
    const target = new EventTarget() as unknown as Window;
    let work = { comments: 0, unsavedPlan: 'plan/new-plan-2.md' as string | null };
    guardUnload(target, () => work);
    const asked = fire(target);
    expect([asked.defaultPrevented, asked.returnValue]).toEqual([
      true,
      'The plan plan/new-plan-2.md has unsaved changes that would be lost.',
    ]);
    work = { comments: 2, unsavedPlan: 'plan/a.md' };
    expect(fire(target).returnValue).toBe(
      '2 review comments have not been exported and would be lost. The plan plan/a.md has unsaved changes that would be lost.',
    );
    work = { comments: 0, unsavedPlan: null };
    expect(fire(target).defaultPrevented).toBe(false);
  });
});

describe('exports as the store records them', () => {
  it('count the comments of a successful export as written, even while more are added during the write', async () => {
    const write = deferred<BundleWriteResult>();
    const bridge = fakeBridge(
      { files: { 'app.py': 'a\nb\n' } },
      { writeBundle: () => write.promise },
    );
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('app.py');
    const comment = (line: number) => {
      store.selection.value = { start: line, end: line };
      store.addCommentForSelection({ severity: 'note', body: `line ${line}`, tags: [] });
    };
    const pending = () =>
      unexportedCount(store.review.comments.value, store.exportedComments.value);

    comment(1);
    const exporting = store.exportBundle();
    comment(2);
    write.resolve({ written: 2, mode: 'file' });
    await exporting;
    expect(pending()).toBe(1);

    bridge.writeBundle = () => Promise.reject('no project root open');
    await store.exportBundle();
    expect([store.statusMsg.value, pending()]).toEqual(['Export failed: no project root open', 1]);
  });
});
