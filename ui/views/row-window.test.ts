import { describe, expect, it } from 'vitest';
import { RowLayout, covers } from './row-window';

describe('RowLayout', () => {
  const plain = new RowLayout(6000, 20);
  // Row 100 has a 150-pixel block below it (a composer), row 200 two 26-pixel inline comments.
  const blocks = new RowLayout(6000, 20, [
    { after: 100, height: 150 },
    { after: 200, height: 26 },
    { after: 200, height: 26 },
    { after: 7000, height: 99 }, // below a row that does not exist: ignored
  ]);

  it.each([
    ['first row', plain, 1, 0],
    ['row 2', plain, 2, 20],
    ['last row', plain, 6000, 119980],
    ['the row with the block below it', blocks, 100, 1980],
    ['the row after the block', blocks, 101, 2150],
    ['after both blocks', blocks, 201, 200 * 20 + 150 + 52],
  ])('places the %s', (_name, layout, line, top) => {
    expect(layout.top(line)).toBe(top);
  });

  it('is as tall as every row and every block', () => {
    expect(plain.height).toBe(120000);
    expect(blocks.height).toBe(120000 + 150 + 52);
    expect(new RowLayout(0, 20).height).toBe(0);
  });

  it.each([
    [0, 1],
    [19, 1],
    [20, 2],
    [1999, 100],
    [2000, 100], // inside the block below row 100
    [2149, 100],
    [2150, 101],
    [10_000_000, 6000],
    [-50, 1],
  ])('finds the row at y = %i in the layout with blocks', (y, line) => {
    expect(blocks.lineAt(y)).toBe(line);
  });

  it.each([
    ['the top, no overscan', 0, 400, 0, { first: 1, last: 20 }],
    ['the top, overscan clamped at row 1', 0, 400, 15, { first: 1, last: 35 }],
    ['a partly shown first row', 30, 400, 0, { first: 2, last: 22 }],
    ['the middle with overscan', 100_000, 400, 15, { first: 4986, last: 5035 }],
    ['the end, overscan clamped at the last row', 119_800, 400, 15, { first: 5976, last: 6000 }],
  ])('draws %s', (_name, scrollTop, viewport, overscan, range) => {
    expect(plain.range(scrollTop, viewport, overscan)).toEqual(range);
  });

  it('takes fewer rows where a block fills part of the viewport', () => {
    expect(blocks.range(1980, 400)).toEqual({ first: 100, last: 112 });
  });

  it('centres a row in the viewport, never above the top', () => {
    expect(plain.centred(5990, 400)).toBe(5989 * 20 - 190);
    expect(plain.centred(3, 400)).toBe(0);
  });

  it('says whether drawn rows cover the visible ones', () => {
    expect(covers({ first: 10, last: 60 }, { first: 20, last: 40 })).toBe(true);
    expect(covers({ first: 10, last: 60 }, { first: 50, last: 70 })).toBe(false);
    expect(covers({ first: 1, last: 0 }, { first: 1, last: 0 })).toBe(true);
    expect(covers({ first: 1, last: 0 }, { first: 1, last: 5 })).toBe(false);
  });
});
