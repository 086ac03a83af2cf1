// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { LineFind, firstMatchFrom, findInLines } from './code-find';
import { markMatches } from './find-marks';
import { highlightLine } from './highlight';

const LINES = ['alpha beta', 'gamma', 'beta beta', 'delta', 'Beta'];

describe('LineFind', () => {
  it('starts at the first match from the cursor and wraps both ways', () => {
    const find = new LineFind('beta', LINES, LINES.length, false, 2);
    expect(find.matches.map((m) => `${m.line}:${m.column}`)).toEqual(['1:6', '3:0', '3:5', '5:0']);
    expect(find.countText()).toBe('2 of 4');
    const steps = [false, false, false, false, true, true].map((back) => {
      const m = find.step(back)!;
      return `${m.line}:${m.column} ${find.countText()}`;
    });
    expect(steps).toEqual([
      '3:5 3 of 4',
      '5:0 4 of 4',
      '1:6 1 of 4',
      '3:0 2 of 4',
      '1:6 1 of 4',
      '5:0 4 of 4',
    ]);
  });

  it.each([
    ['', false, 1, 0, ''],
    ['zeta', false, 1, 0, 'No matches'],
    ['Beta', true, 1, 1, '1 of 1'],
    // Past the last match the search starts again from the top.
    ['gamma', false, 4, 1, '1 of 1'],
  ])(
    '%j (match case %s, from line %i): %i matches, "%s"',
    (query, matchCase, from, count, text) => {
      const find = new LineFind(query, LINES, LINES.length, matchCase, from);
      expect(find.matches).toHaveLength(count);
      expect(find.countText()).toBe(text);
      if (count === 0) expect(find.step(false)).toBeNull();
    },
  );

  it('searches only the shown lines and groups matches by line', () => {
    const find = new LineFind('beta', LINES, 3, false, 1);
    expect(find.matches).toHaveLength(3);
    expect(find.onLine(3).map((m) => m.column)).toEqual([0, 5]);
    expect(find.onLine(5)).toEqual([]);
    expect(firstMatchFrom([], 1)).toBe(-1);
  });
});

describe('markMatches', () => {
  const cellOf = (markup: string) => {
    const cell = document.createElement('code');
    cell.innerHTML = markup;
    return cell;
  };
  const marked = (cell: Element) =>
    [...cell.querySelectorAll('mark')].map((m) => `${m.className}:${m.textContent}`);

  it("marks matches that run across the highlighter's token elements, keeping the text", () => {
    const line = 'def user_name(x): return "user"  # user';
    const markup = highlightLine(line, 'python').html;
    const cell = cellOf(markup);
    const users = findInLines([line], 'user', 1);
    markMatches(cell, users, users[1]!);
    expect(cell.textContent).toBe(line);
    expect(marked(cell)).toEqual(['find-hit:user', 'find-hit current:user', 'find-hit:user']);

    // "def user" spans the keyword and the name: a piece in each, together the match.
    const across = cellOf(markup);
    const [match] = findInLines([line], 'def user', 1);
    markMatches(across, [match!], match!);
    expect(across.textContent).toBe(line);
    const pieces = [...across.querySelectorAll('mark.find-hit.current')];
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.map((m) => m.textContent).join('')).toBe('def user');
  });

  it('marks plain text and leaves a cell without matches as it was', () => {
    const cell = cellOf('a &lt;b&gt; a');
    markMatches(cell, findInLines(['a <b> a'], 'a', 1), null);
    expect(cell.innerHTML).toBe(
      '<mark class="find-hit">a</mark> &lt;b&gt; <mark class="find-hit">a</mark>',
    );
    const untouched = cellOf('<span class="tok-keyword">def</span> f');
    markMatches(untouched, [], null);
    expect(untouched.innerHTML).toBe('<span class="tok-keyword">def</span> f');
  });
});
