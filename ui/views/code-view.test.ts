// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { effect } from '../core/signals';
import type { WorkspaceStore } from '../app/store';
import { fakeBridge, testStore } from '../app/store.fake-bridge';
import {
  INLINE_COMMENT_HEIGHT,
  bannerText,
  commentCounts,
  drawnLines,
  goToLine,
  goneText,
  renderCodeView,
  selectLine,
} from './code-view';
import { groundingQuery, parseTags } from '../app/comment-text';
import { findInLines, nextMatch } from './code-find';

async function openedFile(text: string) {
  const bridge = fakeBridge({ files: { 'src/a.py': text } });
  const store = testStore(bridge);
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
    const store = {
      selection: { value: before },
      codeCursor: { value: null },
    } as unknown as WorkspaceStore;
    selectLine(store, line, shift);
    expect(store.selection.value).toEqual(after);
    // The keys go on from the line clicked.
    expect(store.codeCursor.value?.line).toBe(line);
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

  it('says in the banner why a file over 3000 lines is plain, with grouped digits', () => {
    const plain =
      'Not highlighted: files over 3,000 lines are shown as plain text, so that they open at once.';
    expect(bannerText(3000)).toBeNull();
    expect(bannerText(3001)).toBe(`Large file: 3,001 lines. ${plain}`);
    expect(bannerText(12345)).toBe(
      `Large file: showing first 6,000 of 12,345 lines. You can still comment on shown lines. ${plain}`,
    );
  });
});

describe('renderCodeView', () => {
  it('shows the placeholder while no file is open, even with a project open', async () => {
    const store = testStore(fakeBridge({ files: { 'a.py': '' } }));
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

    composer.querySelector<HTMLInputElement>('.sev-radio[value="must-fix"]')!.checked = true;
    (composer.querySelector('.ic-tags') as HTMLInputElement).value = ',orm, ,security,';
    (composer.querySelector('.ic-ground') as HTMLInputElement).checked = false;
    // Enter in the tags field does nothing special.
    composer
      .querySelector('.ic-tags')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    expect(store.review.comments.value).toHaveLength(0);
    (composer.querySelector('.ic-body') as HTMLTextAreaElement).value = '  Check  ';
    composer
      .querySelector('.ic-body')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));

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
    const store = testStore(bridge);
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

  it("names each marker by its comments' severities in words, most severe first", async () => {
    const { store, center } = await openedFile('a\nb\nc\nd');
    const names = () =>
      [...center.querySelectorAll('.cl .cm')].map((cm) => [
        cm.getAttribute('role'),
        cm.getAttribute('aria-label'),
      ]);
    store.selection.value = { start: 2, end: 3 };
    store.addCommentForSelection({ severity: 'note', body: 'x', tags: [] });
    store.selection.value = { start: 3, end: 3 };
    const worst = store.addCommentForSelection({ severity: 'must-fix', body: 'y', tags: [] })!;
    expect(names()).toEqual([
      [null, null],
      ['img', '1 comment: Note'],
      ['img', '2 comments: Must fix, Note'],
      [null, null],
    ]);
    store.review.removeComment(worst.id);
    expect(names()[2]).toEqual(['img', '1 comment: Note']);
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
      [...center.querySelectorAll('.inline-composer')].map((c) => {
        let row = c.previousElementSibling;
        while (row && !row.classList.contains('cl')) row = row.previousElementSibling;
        return row?.querySelector('.ln')!.textContent;
      });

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

    // A second pane shows the same file with its own rows and composer.
    const other = document.createElement('div');
    renderCodeView(other, store);
    expect(other.querySelectorAll('.cl')).toHaveLength(6);
    expect(other.querySelectorAll('.inline-composer')).toHaveLength(1);
    expect(center.querySelectorAll('.cl.sel')).toHaveLength(1);
  });
});

describe('the windowed code view', () => {
  const numbered = (count: number, long = '') =>
    Array.from({ length: count }, (_, i) => `line_${i + 1} = ${i + 1}${i === 9 ? long : ''}`).join(
      '\n',
    );
  const lineNumbers = (root: Element, selector = '.cl') =>
    [...root.querySelectorAll<HTMLElement>(selector)].map((row) => Number(row.dataset.line));

  async function viewOn(text: string) {
    const opened = await openedFile(text);
    let runs = 0;
    effect(() => {
      opened.store.currentPath.value;
      opened.store.currentLines.value;
      runs++;
    });
    return { ...opened, runs: () => runs };
  }

  it('draws only the rows near the viewport of a 6000-line file, and goes to a line not drawn', async () => {
    const { store, center } = await viewOn(numbered(6000));
    const drawn = lineNumbers(center);
    expect(drawn[0]).toBe(1);
    expect(drawn.length).toBeLessThan(100);
    expect(center.querySelector('.cl[data-line="5990"]')).toBeNull();

    expect(goToLine(center, 5990)).toBe(true);
    const row = center.querySelector('.cl[data-line="5990"]')!;
    expect(row.classList.contains('target')).toBe(true);
    expect(row.querySelector('.src')!.textContent).toBe('line_5990 = 5990');
    const { first, last } = drawnLines(center);
    expect(lineNumbers(center)).toEqual(
      Array.from({ length: last - first + 1 }, (_, i) => first + i),
    );
    expect(center.querySelector('.cl[data-line="1"]')).toBeNull();
    // The rows' layer keeps the height of all 6000 rows and places the drawn ones.
    const layer = center.querySelector<HTMLElement>('.code-lines')!;
    expect(layer.style.height).toBe('120000px');
    expect(layer.style.paddingTop).toBe(`${(first - 1) * 20}px`);

    for (const bad of [0, 6001, 2.5, NaN]) expect(goToLine(center, bad)).toBe(false);
    expect(store.selection.value).toBeNull();
  });

  it('selects, comments and marks a line far down the file without running the view again', async () => {
    const { store, center, runs } = await viewOn(numbered(6000));
    const before = runs();
    goToLine(center, 5990);
    center.querySelector<HTMLElement>('.cl[data-line="5990"] .src')!.click();
    expect(store.selection.value).toEqual({ start: 5990, end: 5990 });
    const composer = center.querySelector('.inline-composer')!;
    expect(composer.previousElementSibling!.getAttribute('data-line')).toBe('5990');
    expect(center.querySelector('.sel-info')!.textContent).toBe('lines 5990 selected');

    (composer.querySelector('.ic-body') as HTMLTextAreaElement).value = 'Unbounded query';
    (composer.querySelector('.ic-ground') as HTMLInputElement).checked = false;
    composer.querySelector<HTMLButtonElement>('.ic-add')!.click();

    const row = center.querySelector('.cl[data-line="5990"]')!;
    expect(row.classList.contains('has-comment')).toBe(true);
    expect(row.querySelector('.cm')!.textContent).toBe('●');
    const inline = row.nextElementSibling as HTMLElement;
    expect(inline.className).toBe('inline-comment sev-should');
    expect(inline.textContent).toBe('ShouldUnbounded query');
    expect(center.querySelector('.inline-composer')).toBeNull();
    // The inline comment takes its place in the layout: the rows below it move down.
    const layer = center.querySelector<HTMLElement>('.code-lines')!;
    expect(layer.style.height).toBe(`${6000 * 20 + INLINE_COMMENT_HEIGHT}px`);
    expect(runs()).toBe(before);
  });

  it('keeps what the composer holds when the selection is extended or the pane mode changes', async () => {
    const { store, center } = await openedFile('a\nb\nc\nd\n');
    // Drawn inside its mode's effect, as the shell does: the plans pane replaces the code view.
    effect(() => {
      if (store.paneMode.value === 'files') renderCodeView(center, store);
      else center.replaceChildren('plans');
    });
    selectLine(store, 1, false);
    const composer = () => center.querySelector('.inline-composer')!;
    const fill = (selector: string, value: string) => {
      const field = composer().querySelector<HTMLInputElement>(selector)!;
      field.value = value;
      field.dispatchEvent(new Event('input'));
    };
    const radio = composer().querySelector<HTMLInputElement>('.sev-radio[value="question"]')!;
    radio.checked = true;
    radio.dispatchEvent(new Event('change', { bubbles: true }));
    fill('.ic-tags', 'orm, n+1');
    fill('.ic-body', 'Why two queries?');
    const fields = () => [
      composer().querySelector<HTMLInputElement>('.sev-radio:checked')!.value,
      composer().querySelector<HTMLInputElement>('.ic-tags')!.value,
      composer().querySelector<HTMLTextAreaElement>('.ic-body')!.value,
    ];
    const typed = ['question', 'orm, n+1', 'Why two queries?'];

    center
      .querySelector<HTMLElement>('.cl[data-line="3"] .src')!
      .dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    expect(store.selection.value).toEqual({ start: 1, end: 3 });
    expect(composer().previousElementSibling!.getAttribute('data-line')).toBe('3');
    expect(fields()).toEqual(typed);

    store.paneMode.value = 'plans';
    store.paneMode.value = 'files';
    expect(fields()).toEqual(typed);

    // Escape empties it; the next composer starts blank.
    composer()
      .querySelector('.ic-body')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    selectLine(store, 2, false);
    expect(fields()).toEqual(['should', '', '']);
  });

  it('edits a comment in the composer, saving it in place', async () => {
    const { store, center } = await openedFile('a\nb\nc\n');
    const comment = store.review.addComment({
      file: 'src/a.py',
      start: 2,
      body: 'old',
      tags: ['x'],
    });
    await store.startEdit(comment.id);
    const composer = center.querySelector('.inline-composer')!;
    expect(composer.querySelector('.ic-head')!.textContent).toBe('Edit comment on line 2');
    expect(composer.querySelector('.ic-ground')).toBeNull();
    expect(composer.querySelector<HTMLTextAreaElement>('.ic-body')!.value).toBe('old');
    expect(composer.querySelector<HTMLInputElement>('.ic-tags')!.value).toBe('x');
    composer.querySelector<HTMLTextAreaElement>('.ic-body')!.value = 'new';
    composer.querySelector<HTMLButtonElement>('.ic-add')!.click();
    expect(store.review.comments.value.map((c) => [c.id, c.body, c.tags])).toEqual([
      [comment.id, 'new', ['x']],
    ]);
    expect(store.draft.value.editing).toBeNull();
    expect(center.querySelector('.inline-composer')).toBeNull();
  });

  it('follows the file on disk: reloaded at the same place, comments marked where their lines went, a deleted file kept read-only', async () => {
    const files = { 'src/a.py': numbered(200) };
    const bridge = fakeBridge({ files });
    const store = testStore(bridge);
    await store.openFolder();
    await store.openFile('src/a.py');
    const center = document.createElement('div');
    effect(() => renderCodeView(center, store));
    for (const line of [150, 160]) {
      store.selection.value = { start: line, end: line };
      store.addCommentForSelection({ severity: 'should', body: `on ${line}`, tags: [] });
    }
    store.selection.value = null;
    goToLine(center, 120);
    const scrolled = center.querySelector<HTMLElement>('.code')!.scrollTop;
    expect(scrolled).toBeGreaterThan(0);

    const lines = numbered(200).split('\n');
    lines[159] = 'rewritten = True';
    files['src/a.py'] = ['# inserted', ...lines].join('\n');
    bridge.changed(['src/a.py']);
    await vi.waitFor(() => expect(store.currentLines.value[0]).toBe('# inserted'));
    expect(center.querySelector<HTMLElement>('.code')!.scrollTop).toBe(scrolled);
    goToLine(center, 155);
    const cards = [...center.querySelectorAll<HTMLElement>('.inline-comment')];
    expect(cards.map((card) => card.previousElementSibling!.getAttribute('data-line'))).toEqual([
      '151',
      '160',
    ]);
    expect(cards.map((card) => card.querySelector('.ic-outdated')?.textContent ?? '')).toEqual([
      '',
      'outdated',
    ]);

    delete (files as Record<string, string>)['src/a.py'];
    bridge.changed(['src/a.py']);
    await vi.waitFor(() =>
      expect(center.querySelector('.file-gone')?.textContent).toBe(goneText('src/a.py')),
    );
    center.querySelector<HTMLElement>('.cl[data-line="155"] .src')!.click();
    expect(store.selection.value).toBeNull();
    expect(center.querySelector('.cl[data-line="155"] .src')!.textContent).toBe('line_154 = 154');
  });

  it('draws an outdated comment whose lines lay past the new end at the last line, and no other comment there', async () => {
    const { store, center } = await openedFile('a\nb\nc\n');
    const gone = store.review.addComment({ file: 'src/a.py', start: 8, end: 9, body: 'gone' });
    store.review.addComment({ file: 'src/a.py', start: 7, body: 'past the end' });
    store.review.replaceComments([{ ...gone, outdated: true }]);
    const cards = [...center.querySelectorAll<HTMLElement>('.inline-comment')];
    expect(
      cards.map((card) => [
        card.previousElementSibling!.getAttribute('data-line'),
        card.querySelector('.ic-line')!.textContent,
      ]),
    ).toEqual([['4', 'gone']]);
    expect(store.review.comments.value[0]!.range).toEqual({ start: 8, end: 9 });
  });

  it('shows a comment inline as a thread: severity in words, body lines and tags, folding to one line', async () => {
    const { store, center } = await openedFile('a\nb\nc\n');
    store.review.addComment({
      file: 'src/a.py',
      start: 1,
      end: 2,
      severity: 'must-fix',
      body: 'first <b>line</b>\nsecond',
      tags: ['orm', '<i>'],
    });
    const card = () => center.querySelector<HTMLElement>('.inline-comment')!;
    const layer = center.querySelector<HTMLElement>('.code-lines')!;
    expect(card().previousElementSibling!.getAttribute('data-line')).toBe('2');
    expect(card().querySelector('.ic-label')!.textContent).toBe('Must fix');
    expect([...card().querySelectorAll('.ic-line')].map((l) => l.textContent)).toEqual([
      'first <b>line</b>',
      'second',
    ]);
    expect([...card().querySelectorAll('.tag-chip')].map((t) => t.textContent)).toEqual([
      'orm',
      '<i>',
    ]);
    expect(card().querySelector('b, i')).toBeNull();
    const open = INLINE_COMMENT_HEIGHT + 18 + 22;
    expect([card().style.height, layer.style.height]).toEqual([`${open}px`, `${4 * 20 + open}px`]);
    // The gutter marker stays whether the thread is open or folded.
    expect(center.querySelector('.cl[data-line="1"] .cm')!.textContent).toBe('●');

    card().querySelector<HTMLButtonElement>('.ic-fold')!.click();
    expect(card().className).toBe('inline-comment sev-must-fix folded');
    expect([...card().querySelectorAll('.ic-line')].map((l) => l.textContent)).toEqual([
      'first <b>line</b>',
    ]);
    expect(card().querySelector('.tag-chip')).toBeNull();
    expect(layer.style.height).toBe(`${4 * 20 + INLINE_COMMENT_HEIGHT}px`);
    expect(center.querySelector('.cl[data-line="1"] .cm')!.textContent).toBe('●');
    card().querySelector<HTMLButtonElement>('.ic-fold')!.click();
    expect(card().classList.contains('folded')).toBe(false);
  });

  it('scrolls to a selection set from elsewhere and keeps the composer being written', async () => {
    const { store, center } = await viewOn(numbered(6000));
    store.selection.value = { start: 3000, end: 3002 };
    expect(lineNumbers(center, '.cl.sel')).toEqual([3000, 3001, 3002]);
    const composer = center.querySelector('.inline-composer')!;
    expect(composer.previousElementSibling!.getAttribute('data-line')).toBe('3002');
    const body = composer.querySelector('.ic-body') as HTMLTextAreaElement;
    body.value = 'half written';

    // Scrolling away and back, and a comment added elsewhere, keep the same composer.
    const code = center.querySelector<HTMLElement>('.code')!;
    code.scrollTop = 0;
    code.dispatchEvent(new Event('scroll'));
    expect(center.querySelector('.inline-composer')).toBeNull();
    store.review.addComment({ file: 'src/a.py', start: 2, body: 'elsewhere' });
    goToLine(center, 3001);
    expect(center.querySelector('.inline-composer')).toBe(composer);
    expect(body.value).toBe('half written');
  });

  it('finds text on lines that have no row, and goes to the match', async () => {
    const text = numbered(6000).replace('line_4321 =', 'needle_here = 1; NEEDLE =');
    const { center, store } = await viewOn(text);
    const matches = findInLines(store.currentLines.value, 'needle', 6000);
    expect(matches).toEqual([
      { line: 4321, column: 0, length: 6 },
      { line: 4321, column: 17, length: 6 },
    ]);
    expect(findInLines(store.currentLines.value, 'needle', 6000, true)).toHaveLength(1);
    expect(findInLines(store.currentLines.value, 'needle', 4000)).toEqual([]);
    expect(findInLines(store.currentLines.value, '', 6000)).toEqual([]);
    expect(nextMatch(matches, 5000)).toEqual(matches[0]);
    expect(center.querySelector('.cl[data-line="4321"]')).toBeNull();
    goToLine(center, nextMatch(matches, 1)!.line);
    expect(center.querySelector('.cl[data-line="4321"] .src')!.textContent).toContain('NEEDLE');
  });

  it('gives long lines a layer as wide as the widest line', async () => {
    const { center } = await viewOn(numbered(20, 'x'.repeat(600)));
    const layer = center.querySelector<HTMLElement>('.code-lines')!;
    expect(layer.style.minWidth).toBe('calc(82px + 612ch)');
  });
});
