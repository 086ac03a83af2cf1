// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { effect } from '../core/signals';
import { WorkspaceStore } from '../app/store';
import { createReviewModel } from '../app/review';
import { fakeBridge } from '../app/store.fake-bridge';
import { bannerText, commentCounts, renderCodeView, selectLine } from './code-view';
import { groundingQuery, parseTags } from '../app/comment-text';

const CONFIG = { mcpUrl: 'http://127.0.0.1:7145', ragUrl: 'http://127.0.0.1:9', folder: null };

async function openedFile(text: string) {
  const bridge = fakeBridge({ files: { 'src/a.py': text } });
  const store = new WorkspaceStore(bridge, { config: CONFIG, review: createReviewModel() });
  await store.openFolder();
  await store.openFile('src/a.py');
  document.body.innerHTML = '<div id="center"></div>';
  const center = document.getElementById('center')!;
  effect(() => renderCodeView(center, store));
  return { store, center, bridge };
}

describe('selectLine', () => {
  it.each([
    [null, 7, false, { start: 7, end: 7 }],
    [null, 7, true, { start: 7, end: 7 }],
    [{ start: 3, end: 9 }, 5, false, { start: 5, end: 5 }],
    [{ start: 10, end: 10 }, 5, true, { start: 5, end: 10 }],
    [{ start: 5, end: 10 }, 20, true, { start: 5, end: 20 }],
    [{ start: 5, end: 20 }, 12, true, { start: 5, end: 12 }],
  ])('from %j, line %i with shift %s selects %j', (before, line, shift, after) => {
    const store = { selection: { value: before } } as unknown as WorkspaceStore;
    selectLine(store, line, shift);
    expect(store.selection.value).toEqual(after);
  });
});

describe('helpers', () => {
  it('counts comments per shown line, ignoring lines past the shown ones', () => {
    const counts = commentCounts(
      [
        { start: 2, end: 4 },
        { start: 4, end: 9 },
        { start: 7, end: 7 },
      ],
      5,
    );
    expect([...counts]).toEqual([0, 0, 1, 1, 2, 1]);
  });

  it('parses tags and builds the grounding query', () => {
    expect(parseTags(' orm,, security , ,')).toEqual(['orm', 'security']);
    expect(parseTags('')).toEqual([]);
    expect(groundingQuery('Fix', 'x'.repeat(500))).toBe(`Fix\n${'x'.repeat(400)}`);
  });

  it('groups digits in the banner', () => {
    expect(bannerText(6000, 12345)).toBe(
      'Large file: showing first 6,000 of 12,345 lines. You can still comment on shown lines.',
    );
  });
});

describe('renderCodeView', () => {
  it('shows the placeholder while no file is open, even with a project open', async () => {
    const store = new WorkspaceStore(fakeBridge({ files: { 'a.py': '' } }), {
      config: CONFIG,
      review: createReviewModel(),
    });
    await store.openFolder();
    const center = document.createElement('div');
    renderCodeView(center, store);
    expect(center.querySelector('.placeholder h2')!.textContent).toBe("Review, don't edit.");
    const paragraph = center.querySelector('.placeholder p')!;
    expect(
      [...paragraph.children].map((e) => `${e.tagName.toLowerCase()}:${e.textContent}`),
    ).toEqual([
      'strong:Demo',
      'strong:click any line',
      'strong:Live handoff',
      'strong:Export',
      'code:review.md',
      'code:.quarn/review/',
    ]);
    expect(center.querySelector('.code')).toBeNull();
  });

  it('adds a comment from the composer with its severity and tags, then closes it', async () => {
    const { store, center } = await openedFile('a\nb\nc\nd\n');
    store.selection.value = { start: 2, end: 3 };
    const composer = center.querySelector('.inline-composer')!;
    expect(composer.previousElementSibling!.querySelector('.ln')!.textContent).toBe('3');
    expect(document.activeElement).toBe(composer.querySelector('.ic-body'));

    (composer.querySelector('.ic-sev') as HTMLSelectElement).value = 'must-fix';
    (composer.querySelector('.ic-tags') as HTMLInputElement).value = ',orm, ,security,';
    (composer.querySelector('.ic-ground') as HTMLInputElement).checked = false;
    // Enter in the tags field does nothing special.
    composer
      .querySelector('.ic-tags')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true }));
    expect(store.review.comments.value).toHaveLength(0);
    (composer.querySelector('.ic-body') as HTMLTextAreaElement).value = '  Check  ';
    composer
      .querySelector('.ic-body')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true }));

    expect(
      store.review.comments.value.map((c) => [c.severity, c.body, c.tags, c.range, c.snippet]),
    ).toEqual([['must-fix', 'Check', ['orm', 'security'], { start: 2, end: 3 }, 'b\nc']]);
    expect(store.selection.value).toBeNull();
    expect(center.querySelector('.inline-composer')).toBeNull();
    expect([...center.querySelectorAll('.has-comment .ln')].map((e) => e.textContent)).toEqual([
      '2',
      '3',
    ]);
  });

  it("never shows one file's lines under another file's path while a file opens", async () => {
    const bridge = fakeBridge({ files: { 'a.py': 'a1\na2\na3', 'b.py': 'b1\nb2' } });
    const store = new WorkspaceStore(bridge, { config: CONFIG, review: createReviewModel() });
    await store.openFolder();
    const center = document.createElement('div');
    const drawn: string[] = [];
    effect(() => {
      renderCodeView(center, store);
      const rows = [...center.querySelectorAll('.src')].map((e) => e.textContent).join(',');
      drawn.push(`${center.querySelector('.path')?.textContent ?? '-'}:${rows}`);
    });
    await store.openFile('a.py');
    await store.openFile('b.py');
    expect(drawn.filter((d) => d.startsWith('b.py'))).toEqual(['b.py:', 'b.py:b1,b2']);
  });

  it('redraws of the same file mark only what the store holds now', async () => {
    const { store, center } = await openedFile('a\nb\nc\nd\ne\nf');
    const rows = () => [...center.querySelectorAll('.cl')];
    const firstRow = rows()[0];
    const marks = () =>
      rows()
        .map(
          (row, i) =>
            `${i + 1}${row.classList.contains('sel') ? 's' : ''}${row.querySelector('.cm')!.textContent}${row.querySelector('.cm')!.getAttribute('title') ?? ''}`,
        )
        .join(' ');
    const composerAfter = () =>
      [...center.querySelectorAll('.inline-composer')].map(
        (c) => c.previousElementSibling!.querySelector('.ln')!.textContent,
      );

    store.selection.value = { start: 2, end: 4 };
    const comment = store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] })!;
    store.selection.value = { start: 3, end: 3 };
    store.addCommentForSelection({ severity: 'note', body: 'y', tags: [] });
    store.selection.value = { start: 5, end: 6 };
    expect(marks()).toBe('1 2●1 comment(s) 3●2 comment(s) 4●1 comment(s) 5s 6s');
    expect(composerAfter()).toEqual(['6']);

    store.review.removeComment(comment.id);
    store.selection.value = { start: 1, end: 1 };
    expect(marks()).toBe('1s 2 3●1 comment(s) 4 5 6');
    expect(composerAfter()).toEqual(['1']);
    expect(center.querySelector('.sel-info')!.textContent).toBe('lines 1 selected');
    // The rows themselves were kept: only their marks changed.
    expect(rows()[0]).toBe(firstRow);

    // Another view used the pane in between, and a second pane shows the same file.
    center.replaceChildren();
    store.selection.value = { start: 2, end: 2 };
    const other = document.createElement('div');
    renderCodeView(other, store);
    expect(marks()).toBe('1 2s 3●1 comment(s) 4 5 6');
    expect(composerAfter()).toEqual(['2']);
    expect(other.querySelectorAll('.cl')).toHaveLength(6);
    expect(other.querySelectorAll('.inline-composer')).toHaveLength(1);
    expect(center.querySelectorAll('.cl.sel')).toHaveLength(1);
  });
});
