import { describe, expect, it } from 'vitest';
import { isPlanPath, newPlanTemplate, planFilesOf, withSavedPlan } from './plans';
import { treeEntryFor, type TreeEntry } from './tree';

const file = (path: string): TreeEntry => treeEntryFor(path, true);
const folder = (path: string): TreeEntry => treeEntryFor(path, false);

describe('planFilesOf', () => {
  it('keeps plan documents only, ordered by code units', () => {
    const tree = [
      file('plan/v3-roadmap.md'),
      file('docs/TODO.md'),
      file('README.md'),
      file('plans/a.txt'),
      file('.quarn/review/notes.md'),
    ];
    expect(planFilesOf(tree).map((e) => e.path)).toEqual([
      '.quarn/review/notes.md',
      'docs/TODO.md',
      'plan/v3-roadmap.md',
    ]);
  });

  it('skips folders even when their names look like plans', () => {
    expect(
      planFilesOf([folder('plan'), folder('docs/plan.md'), file('plan/x.md')]).map((e) => e.path),
    ).toEqual(['plan/x.md']);
  });

  it.each([
    ['plan/x.md', true],
    ['docs/Plans/x.md', true],
    ['a/plans/b/x.md', true],
    ['PLAN/X.MD', true],
    ['TODO.MD', true],
    ['deep/down/Roadmap.md', true],
    ['.quarn/review/review.md', true],
    ['.Quarn/Review/notes.md', false],
    ['planning/x.md', false],
    ['myplan/x.md', false],
    ['plan/x.markdown', false],
    ['notes/plan.md.txt', false],
    ['README.md', false],
  ])('isPlanPath(%s) is %s', (path, expected) => {
    expect(isPlanPath(path)).toBe(expected);
  });

  it('orders upper-case before lower-case, not by locale', () => {
    expect(
      planFilesOf([file('plan/b.md'), file('plan/a.md'), file('plan/Z.md')]).map((e) => e.path),
    ).toEqual(['plan/Z.md', 'plan/a.md', 'plan/b.md']);
  });
});

describe('newPlanTemplate', () => {
  it('titles the draft with the file name and ends with "1. " and a line feed', () => {
    expect(newPlanTemplate('plan/new-plan.md')).toBe('# new-plan\n\n## Goal\n\n## Steps\n\n1. \n');
  });

  it.each([
    ['docs/x.md.md', 'x.md'],
    ['plan/TODO.MD', 'TODO.MD'],
    ['roadmap', 'roadmap'],
  ])('removes one lower-case ".md" only: %s', (path, title) => {
    expect(newPlanTemplate(path).split('\n')[0]).toBe(`# ${title}`);
  });
});

describe('withSavedPlan', () => {
  it('appends one entry for a new path and nothing for a listed one', () => {
    const tree = [file('README.md')];
    const once = withSavedPlan(tree, 'plan/new-plan.md');
    expect(once).toEqual([
      file('README.md'),
      { path: 'plan/new-plan.md', name: 'new-plan.md', dir: 'plan', isFile: true },
    ]);
    expect(once).not.toBe(tree);
    expect(withSavedPlan(once, 'plan/new-plan.md')).toBe(once);
    expect(withSavedPlan([], 'todo.md')).toEqual([
      { path: 'todo.md', name: 'todo.md', dir: '', isFile: true },
    ]);
  });
});
