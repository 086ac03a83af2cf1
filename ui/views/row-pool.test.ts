// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { RowPool } from './row-pool';

function pool() {
  const layer = document.createElement('div');
  let made = 0;
  const rows = new RowPool(
    layer,
    () => {
      made++;
      return document.createElement('div');
    },
    (row, line) => {
      row.dataset.line = String(line);
      row.textContent = `line ${line}`;
    },
  );
  const lines = () =>
    [...layer.children].map((c) => (c as HTMLElement).dataset.line ?? c.className);
  return { layer, rows, lines, made: () => made };
}

const range = (first: number, last: number) =>
  Array.from({ length: last - first + 1 }, (_, i) => String(first + i));

describe('RowPool', () => {
  it('shows each range in order, making elements only when the window grows', () => {
    const { rows, lines, made } = pool();
    const steps: [number, number][] = [
      [1, 10], // first draw
      [3, 12], // a short move down
      [1, 10], // and back up
      [40, 49], // a jump past the window
      [20, 45], // grows, overlapping the top
      [30, 35], // shrinks to the middle
      [35, 60], // grows down
      [1, 0], // empty
      [5, 9],
    ];
    for (const [first, last] of steps) {
      rows.show({ first, last });
      expect(lines(), `${first}–${last}`).toEqual(first <= last ? range(first, last) : []);
      for (let line = first; line <= last; line++)
        expect(rows.row(line)!.dataset.line).toBe(String(line));
      expect(rows.row(first - 1)).toBeUndefined();
      expect(rows.row(last + 1)).toBeUndefined();
    }
    expect(made()).toBeLessThanOrEqual(10 + 16 + 20 + 5);
  });

  it('leaves rows that stay in a short move alone, and refills in place after a long one', () => {
    const { rows } = pool();
    rows.show({ first: 1, last: 20 });
    const row15 = rows.row(15)!;
    rows.show({ first: 4, last: 23 });
    expect(rows.row(15)).toBe(row15);
    const top = rows.row(4)!;
    rows.show({ first: 19, last: 38 });
    // Moved far: the first element now shows the new first line, where it stood.
    expect(rows.row(19)).toBe(top);
  });

  it('with keepLines, an element placed after a row stays below it', () => {
    const { layer, rows, lines } = pool();
    rows.show({ first: 1, last: 20 });
    const composer = document.createElement('div');
    composer.className = 'composer';
    rows.row(15)!.after(composer);
    rows.show({ first: 14, last: 33 }, true);
    expect(composer.previousElementSibling).toBe(rows.row(15));
    expect(lines()).toEqual([...range(14, 15), 'composer', ...range(16, 33)]);
    expect(rows.holds(rows.row(20)!)).toBe(true);
    expect(rows.holds(composer)).toBe(false);
    expect(layer.contains(composer)).toBe(true);
  });
});
