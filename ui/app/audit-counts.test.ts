import { describe, expect, it } from 'vitest';
import { countOf, migrationFact, migrationSummary } from './audit-counts';

describe('audit counts', () => {
  it.each<[unknown, number]>([
    [[1, 2], 2],
    [{ routes: [1, 2, 3], other: 1 }, 3],
    [{ routes: 'x', other: 1 }, 2],
    [{}, 0],
    [7, 0],
    ['text', 0],
    [null, 0],
  ])('countOf(%j) is %d', (value, count) => {
    expect(countOf(value)).toBe(count);
  });

  it.each<[unknown, string]>([
    ['a\nb', 'a\nb'],
    [4, '4'],
    [true, 'true'],
    [{ pending: 'two', applied: null }, 'two pending'],
    [{ pending: {}, applied: false }, '0 pending, false applied'],
  ])('migrationSummary(%j) is %s', (value, summary) => {
    expect(migrationSummary(value)).toBe(summary);
  });

  it.each<[unknown, string]>([
    [null, '—'],
    [undefined, '—'],
    [0, '0'],
    [false, 'false'],
    ['', ''],
    ['up to date', 'up to date'],
    [{ pending: ['a', 'b', 'c'], applied: ['x'] }, '3 pending'],
    [{ pending: [] }, '0 pending'],
    [{ pending: 4 }, '4 pending'],
    [{ pending: 'none' }, 'none pending'],
    [{ pending: {} }, '0 pending'],
    [{ pending: null, applied: [1] }, 'present'],
    [{ applied: [1, 2] }, 'present'],
    [['0001'], 'present'],
  ])('migrationFact(%j) is %j', (value, fact) => expect(migrationFact(value)).toBe(fact));
});
