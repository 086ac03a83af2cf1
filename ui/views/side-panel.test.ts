// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { effect } from '../core/signals';
import type { IndexSearchOutcome, WorkspaceStore } from '../app/store';
import { indexSearchHits } from '../clients/mcp';
import { deferred, fakeBridge, testStore } from '../app/store.fake-bridge';
import type { FakeBridge } from '../app/store.fake-bridge';
import { hitPath, hitScore, renderSidePanel, runIndexSearch, shortPath } from './side-panel';

const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>bold</b> & "q"';

describe('panel rules', () => {
  it.each([
    ['src/routes/users.py', '…/routes/users.py'],
    ['src/orm/user.py', '…/orm/user.py'],
    ['a/b', 'a/b'],
    ['app.py', 'app.py'],
    ['./src/app.py', '…/src/app.py'],
    ['', ''],
  ])('shortPath(%j) is %j', (path, shown) => expect(shortPath(path)).toBe(shown));

  it.each<[unknown, string]>([
    [0.876, '0.88'],
    [0.5, '0.5'],
    [1, '1'],
    [0.125, '0.13'],
    [0.004, '0'],
  ])('hitScore(%j) is %j', (score, shown) => expect(hitScore(score)).toBe(shown));

  it.each<[unknown, string]>([
    [{ path: 'a.py', file: 'b.py', source: 'c.py' }, 'a.py'],
    [{ file: 'b.py', source: 'c.py' }, 'b.py'],
    [{ path: null, source: 'c.py' }, 'c.py'],
    [{ line: 3 }, ''],
    ['loose text', ''],
  ])('hitPath(%j) is %j', (hit, path) => expect(hitPath(hit)).toBe(path));
});

interface Panel {
  side: HTMLElement;
  store: WorkspaceStore;
  bridge: FakeBridge;
  draws: () => number;
}

function mountPanel(files: Record<string, string> = {}): Panel {
  const bridge = fakeBridge({ files });
  const store = testStore(bridge);
  const side = document.createElement('div');
  document.body.replaceChildren(side);
  let count = 0;
  effect(() => {
    count += 1;
    renderSidePanel(side, store);
  });
  return { side, store, bridge, draws: () => count };
}

const texts = (root: ParentNode, selector: string) =>
  [...root.querySelectorAll(selector)].map((e) => e.textContent);
const click = (el: Element | null) => (el as HTMLElement).click();

function addComment(
  store: WorkspaceStore,
  file: string,
  start: number,
  end: number,
  severity: string,
  body = 'b',
  tags: string[] = [],
) {
  return store.review.addComment({
    file,
    start,
    end,
    severity,
    body,
    tags,
    snippet: `line ${start}`,
  });
}

describe('renderSidePanel', () => {
  let panel: Panel;
  beforeEach(() => {
    panel = mountPanel({ 'src/routes/users.py': 'a\nb\nc\n' });
  });

  it('shows the empty state: live off, no comments, disconnected, audit placeholder', () => {
    const { side } = panel;
    expect(side.querySelector('.live-strip')!.className).toBe('live-strip');
    expect(side.querySelector('.live-strip')!.textContent).toBe(
      'Live handoff off — comments ship only on Export.',
    );
    expect(texts(side, '.card-title')).toEqual(['Review comments 0', 'Live audit disconnected']);
    expect(side.querySelector('#comment-list')!.textContent).toBe('No comments yet.');
    expect(side.querySelector('.status-dot')!.className).toBe('status-dot muted');
    expect(side.querySelector('.card:not(.grow) > .muted')!.innerHTML).toBe(
      'Connect + Audit to snapshot routes, ORM and migrations from <code>/__dev/mcp</code>.',
    );
    const q = side.querySelector<HTMLInputElement>('#mcp-q')!;
    expect([
      q.placeholder,
      q.getAttribute('spellcheck'),
      q.nextElementSibling!.textContent,
    ]).toEqual(['index_search the codebase…', 'false', 'Search']);
    expect(side.querySelector('#mcp-results')!.childNodes).toHaveLength(0);
  });

  it('redraws for the four signals it shows and for nothing else', () => {
    const { store, side, draws } = panel;
    const before = draws();
    store.liveHandoff.value = true;
    expect(side.querySelector('.live-strip')!.className).toBe('live-strip on');
    expect(side.querySelector('.live-strip')!.innerHTML).toBe(
      '<span class="dot"></span><span>Live handoff <b>on</b> — comments stream to <code>.quarn/review/live.jsonl</code></span>',
    );
    for (const [status, cls] of [
      ['connecting', 'warn'],
      ['connected', 'ok'],
      ['error', 'bad'],
    ]) {
      store.mcpStatus.value = status as never;
      expect(side.querySelector('.status-dot')!.className).toBe(`status-dot ${cls}`);
      expect(side.querySelector('.status-dot')!.textContent).toBe(status);
    }
    addComment(store, 'app.py', 1, 1, 'note');
    store.review.audit.value = {
      serverInfo: null,
      overview: null,
      routes: [],
      orm: null,
      migrations: null,
    };
    expect(draws() - before).toBe(6);

    store.currentPath.value = 'app.py';
    store.selection.value = { start: 1, end: 2 };
    store.statusMsg.value = 'x';
    store.busy.value = 'y';
    store.tree.value = [];
    store.planText.value = 'z';
    expect(draws() - before).toBe(6);
  });

  it('lists comments grouped by file in export order, with place, tags and grounding', () => {
    const { store, side } = panel;
    addComment(store, 'src/routes/users.py', 12, 15, 'should', 'range', ['orm', 'n+1']);
    addComment(store, 'app.py', 30, 30, 'note');
    const grounded = addComment(store, 'src/routes/users.py', 40, 40, 'must-fix', 'first\nsecond');
    addComment(store, 'src/routes/users.py', 12, 12, 'must-fix');
    store.review.attachRag(grounded.id, [
      { text: '<b>t</b>\n  indented', source: 'docs/orm.md', score: 0.5, language: 'python' },
      { text: 'u', source: '', score: null, language: '' },
    ]);

    const rows = [...side.querySelectorAll('#comment-list > .comment')];
    expect(rows.map((r) => r.className)).toEqual([
      'comment sev-note',
      'comment sev-must-fix',
      'comment sev-must-fix',
      'comment sev-should',
    ]);
    expect(rows.map((r) => r.querySelector('.c-where')!.textContent)).toEqual([
      'L30',
      'L12',
      'L40',
      'L12–15',
    ]);
    expect(rows.map((r) => r.querySelector('.c-file')!.textContent)).toEqual([
      'app.py',
      ...Array(3).fill('…/routes/users.py'),
    ]);
    expect(rows[1]!.querySelector<HTMLElement>('.c-file')!.title).toBe('src/routes/users.py');
    expect(texts(side, '.count')).toEqual(['4']);

    expect(rows[2]!.querySelector('.c-body')!.innerHTML).toBe('first<br>second');
    // The snippets fold under their count, each with its source, score and text, all as text.
    const ground = rows[2]!.querySelector<HTMLDetailsElement>('details.c-ground')!;
    expect(ground.open).toBe(false);
    expect(ground.querySelector('summary')!.textContent).toBe('✓ 2 grounded snippet(s)');
    expect(
      [...ground.querySelectorAll('.ground-hit')].map((hit) => [
        hit.querySelector('.ground-source')!.textContent,
        hit.querySelector('.hit-score')?.textContent ?? null,
        hit.querySelector('pre.ground-text')!.textContent,
      ]),
    ).toEqual([
      ['docs/orm.md', '0.5', '<b>t</b>\n  indented'],
      ['(no source)', null, 'u'],
    ]);
    expect(ground.querySelector('b')).toBeNull();
    expect(rows[2]!.querySelector('.link-btn')).toBeNull();
    expect(rows[0]!.querySelector('.tags')).toBeNull();
    expect(rows[0]!.querySelector('.link-btn')!.textContent).toBe('ground with RAG');
    expect(texts(rows[3]!, '.tag-chip')).toEqual(['orm', 'n+1']);
    expect(
      [...rows[0]!.querySelectorAll<HTMLElement>('.icon-btn')].map((b) => [
        b.className,
        b.textContent,
        b.title,
      ]),
    ).toEqual([
      ['icon-btn c-edit', '↳', 'Edit in the file'],
      ['icon-btn danger c-remove', '✕', 'Remove'],
    ]);
  });

  it('marks a comment whose lines moved with where it was made, and one whose lines went as outdated', () => {
    const { store, side } = panel;
    const moved = addComment(store, 'app.py', 3, 4, 'should');
    const single = addComment(store, 'app.py', 9, 9, 'should');
    const gone = addComment(store, 'app.py', 20, 20, 'should');
    store.review.replaceComments([
      { ...moved, range: { start: 5, end: 6 }, movedFrom: { start: 3, end: 4 } },
      { ...single, range: { start: 12, end: 12 }, movedFrom: { start: 9, end: 9 } },
      { ...gone, outdated: true },
    ]);
    const rows = [...side.querySelectorAll('#comment-list > .comment')];
    expect(
      rows.map((r) => [
        r.className,
        r.querySelector('.c-where')!.textContent,
        r.querySelector('.c-moved, .c-outdated')?.textContent,
      ]),
    ).toEqual([
      ['comment sev-should', 'L5–6', 'moved from L3–4'],
      ['comment sev-should', 'L12', 'moved from L9'],
      ['comment sev-should outdated', 'L20', 'outdated'],
    ]);
  });

  it('removes a comment with an undo that puts it back in place, and grounds with the body and the start of the snippet', () => {
    const { store, side } = panel;
    const long = 'x'.repeat(450);
    const kept = store.review.addComment({
      file: 'a.py',
      start: 2,
      severity: 'note',
      body: 'why?',
      snippet: long,
    });
    addComment(store, 'b.py', 1, 1, 'note');
    const ground = vi.spyOn(store, 'groundComment').mockResolvedValue([]);

    const removed = store.review.comments.value[1]!;
    click(side.querySelectorAll('.comment')[1]!.querySelector('.danger'));
    expect(store.review.comments.value.map((c) => c.id)).toEqual([kept.id]);
    expect(side.querySelectorAll('.comment')).toHaveLength(1);
    expect(side.querySelector('.undo-strip')!.textContent).toBe('Comment removed · Undo');
    click(side.querySelector('.undo-remove'));
    expect(store.review.comments.value).toEqual([kept, removed]);
    expect(store.review.comments.value[1]).toBe(removed);
    expect(side.querySelector('.undo-strip')).toBeNull();

    click(side.querySelector('.comment .link-btn'));
    expect(ground).toHaveBeenCalledWith(kept.id, `why?\n${'x'.repeat(400)}`);
  });

  it('"↳" opens the file and selects the range only after the file has opened', async () => {
    const { store, side, bridge } = panel;
    const gate = deferred<void>();
    const read = bridge.readFile;
    bridge.readFile = async (root, path) => {
      await gate.promise;
      return read(root, path);
    };
    await store.openFolder();
    addComment(store, 'src/routes/users.py', 2, 3, 'should');

    click(side.querySelector('.icon-btn'));
    expect(store.selection.value).toBeNull();
    gate.resolve();
    await vi.waitFor(() => expect(store.selection.value).toEqual({ start: 2, end: 3 }));
    expect(store.currentPath.value).toBe('src/routes/users.py');
    // The composer that follows the selection opens on the comment itself.
    const comment = store.review.comments.value[0]!;
    expect(store.draft.value).toEqual({
      severity: comment.severity,
      body: comment.body,
      tags: comment.tags,
      editing: comment.id,
    });
    // Enter on a focused comment does the same; Enter on one of its buttons does not.
    store.clearDraft();
    const row = side.querySelector<HTMLElement>('.comment')!;
    row
      .querySelector('.danger')!
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect(store.draft.value.editing).toBeNull();
    row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await vi.waitFor(() => expect(store.draft.value.editing).toBe(comment.id));
  });

  it.each<[unknown, string]>([
    [null, '—'],
    [{ pending: [1, 2, 3] }, '3 pending'],
    [{ pending: [], applied: [1] }, '0 pending'],
  ])('shows the audit facts with migrations %j', (migrations, fact) => {
    const { store, side } = panel;
    store.review.audit.value = {
      serverInfo: null,
      overview: {},
      routes: { routes: [1, 2] },
      orm: { A: 1, B: 2, C: 3 },
      migrations,
    };
    expect(texts(side, '.audit-facts > span')).toEqual([
      'Routes: 2',
      'ORM models: 3',
      `Migrations: ${fact}`,
    ]);
    expect(texts(side, '.audit-facts b')).toEqual(['2', '3', fact]);
    expect(side.querySelector('.card:not(.grow) > .muted')).toBeNull();
  });

  it('shows comment text, tags and paths as text', () => {
    const { store, side } = panel;
    addComment(store, `<b>x</b>/${HOSTILE}.py`, 1, 1, '"><i>sev', HOSTILE, [HOSTILE]);
    const row = side.querySelector('.comment')!;
    expect(row.querySelector('.c-body')!.textContent).toBe(HOSTILE);
    expect(row.querySelector('.tag-chip')!.textContent).toBe(HOSTILE);
    expect(row.querySelector('.c-file')!.getAttribute('title')).toBe(`<b>x</b>/${HOSTILE}.py`);
    expect(row.className).toBe('comment sev-"><i>sev');
    expect(side.querySelectorAll('img, i, .c-body b')).toHaveLength(0);
  });
});

describe('runIndexSearch', () => {
  const answered = (result: unknown): IndexSearchOutcome => ({
    state: 'answered',
    result,
    hits: indexSearchHits(result),
  });
  const hits = Array.from({ length: 30 }, (_, i) => ({
    path: `./src/m${i}/app.py`,
    score: i === 0 ? 0.876 : null,
  }));

  it('shows at most 12 hits, shortened, with rounded scores, and opens the path without "./"', async () => {
    const { store, side } = mountPanel();
    const search = vi.spyOn(store, 'indexSearch').mockResolvedValue(answered(hits));
    const open = vi.spyOn(store, 'openFile').mockResolvedValue();
    const results = side.querySelector<HTMLElement>('#mcp-results')!;

    await runIndexSearch(store, '  orders  ', results);
    expect(search).toHaveBeenCalledWith('orders');
    const rows = [...results.querySelectorAll('.hit')];
    expect(rows).toHaveLength(12);
    expect(rows[0]!.querySelector('.hit-path')!.textContent).toBe('…/m0/app.py');
    expect(rows[0]!.querySelector<HTMLElement>('.hit-path')!.title).toBe('./src/m0/app.py');
    expect(texts(results, '.hit-score')).toEqual(['0.88']);
    click(rows[1]!);
    expect(open).toHaveBeenCalledWith('src/m1/app.py');
  });

  it('ignores a blank query, says "Searching…" while waiting, and nothing found when not connected', async () => {
    const { store, side } = mountPanel();
    const results = side.querySelector<HTMLElement>('#mcp-results')!;
    await runIndexSearch(store, '   ', results);
    expect(results.childNodes).toHaveLength(0);

    const pending = runIndexSearch(store, 'users', results);
    expect(results.textContent).toBe('Searching…');
    await pending;
    expect(results.textContent).toBe(
      "Not connected: connect to the project's development server first.",
    );
  });

  it('shows the answer of the last search started, even when an earlier one answers after it', async () => {
    const { store, side } = mountPanel();
    const slow = deferred<unknown>();
    vi.spyOn(store, 'indexSearch').mockImplementation((q) =>
      q === 'first'
        ? slow.promise.then(answered)
        : Promise.resolve(answered([{ path: 'b/second.py' }])),
    );
    const results = side.querySelector<HTMLElement>('#mcp-results')!;

    const first = runIndexSearch(store, 'first', results);
    await runIndexSearch(store, 'second', results);
    slow.resolve([{ path: 'a/first.py' }]);
    await first;
    expect(texts(results, '.hit-path')).toEqual(['b/second.py']);
  });

  it.each<[string, IndexSearchOutcome, string]>([
    ['an empty list', answered([]), 'No results.'],
    ['an empty wrapped list', answered({ matches: [] }), 'No results.'],
    ['an object without hits', answered({ took: 3 }), 'The server answered no list of hits.'],
    ['a failure', { state: 'failed' }, 'Search failed (see the status line).'],
    ['a cancel', { state: 'cancelled' }, 'Search cancelled.'],
  ])('says what %s came to', async (_name, outcome, note) => {
    const { store, side } = mountPanel();
    vi.spyOn(store, 'indexSearch').mockResolvedValue(outcome);
    const results = side.querySelector<HTMLElement>('#mcp-results')!;
    await runIndexSearch(store, 'users', results);
    expect(results.textContent).toBe(note);
  });

  it.each(['hits', 'results', 'matches'])('shows hits wrapped in %s', async (key) => {
    const { store, side } = mountPanel();
    vi.spyOn(store, 'indexSearch').mockResolvedValue(answered({ [key]: [{ path: 'a/b.py' }] }));
    const results = side.querySelector<HTMLElement>('#mcp-results')!;
    await runIndexSearch(store, 'users', results);
    expect(texts(results, '.hit-path')).toEqual(['a/b.py']);
  });

  it('runs from the button and the Enter key; a hit without a path opens nothing; hostile paths stay text', async () => {
    const { store, side } = mountPanel();
    const search = vi
      .spyOn(store, 'indexSearch')
      .mockResolvedValue(answered([{ line: 4 }, { file: HOSTILE }]));
    const open = vi.spyOn(store, 'openFile').mockResolvedValue();
    const input = side.querySelector<HTMLInputElement>('#mcp-q')!;
    input.value = 'users';
    click(side.querySelector('.mcp-search button'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(search).toHaveBeenCalledTimes(2);
    await vi.waitFor(() => expect(side.querySelectorAll('.hit')).toHaveLength(2));
    click(side.querySelector('.hit'));
    expect(open).not.toHaveBeenCalled();
    expect(side.querySelectorAll('.hit')[1]!.textContent).toBe(shortPath(HOSTILE));
    expect(side.querySelectorAll('#mcp-results img, #mcp-results b')).toHaveLength(0);

    store.liveHandoff.value = true;
    expect(side.querySelector('#mcp-results')!.childNodes).toHaveLength(0);
  });
});
