// What a file's diff means for the lines the code view shows: which new-side lines were added or
// changed, where old lines were removed, the removed lines themselves (for the unified diff), and
// a deleted file's old text. Pure functions over the host's hunks.
import type { ChangeStatus, ChangedFile, FileDiff } from '../bridge/bridge';
import { compareCodeUnits } from './tree';

export type { ChangeStatus, ChangedFile } from '../bridge/bridge';

export type LineMark = 'add' | 'mod';

export interface LineChanges {
  /** New-side lines that were added, or that replaced removed lines. */
  readonly marks: ReadonlyMap<number, LineMark>;
  /** New-side lines after which lines were removed and nothing took their place; 0 is above the
   * first line. */
  readonly deletedAfter: ReadonlySet<number>;
  /** Every removed line's text, by the new-side line it followed (0: above the first line). */
  readonly removed: ReadonlyMap<number, readonly string[]>;
}

export const NO_LINE_CHANGES: LineChanges = {
  marks: new Map(),
  deletedAfter: new Set(),
  removed: new Map(),
};

/** The letter the Changes list shows for each kind of change. */
export const STATUS_LETTERS: Record<ChangeStatus, string> = {
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  untracked: 'U',
};

export function lineChanges(diff: FileDiff): LineChanges {
  const marks = new Map<number, LineMark>();
  const deletedAfter = new Set<number>();
  const removed = new Map<number, string[]>();
  for (const hunk of diff.hunks) {
    // A hunk that only removes lines names the line before them as its new start.
    let lastNew = hunk.newLines === 0 ? hunk.newStart : hunk.newStart - 1;
    let removedRun = 0;
    let removedAt = lastNew;
    const endRun = () => {
      if (removedRun > 0) deletedAfter.add(removedAt);
      removedRun = 0;
    };
    for (const line of hunk.lines) {
      if (line.kind === 'del') {
        if (removedRun === 0) removedAt = lastNew;
        removedRun++;
        const list = removed.get(lastNew) ?? [];
        list.push(line.text);
        removed.set(lastNew, list);
        continue;
      }
      lastNew = line.newLine ?? lastNew;
      if (line.kind === 'add') {
        marks.set(lastNew, removedRun > 0 || marks.get(lastNew - 1) === 'mod' ? 'mod' : 'add');
        // Lines that replaced removed ones stay "changed" for the rest of the block.
        if (removedRun > 0) removedRun = 0;
        continue;
      }
      endRun();
    }
    endRun();
  }
  return { marks, deletedAfter, removed };
}

/** A deleted file's lines as they were: its removed lines, in order. */
export function oldText(diff: FileDiff): string[] {
  const lines: string[] = [];
  for (const hunk of diff.hunks)
    for (const line of hunk.lines) if (line.kind !== 'add') lines.push(line.text);
  return lines;
}

/** Added and removed counts as the list shows them: "+3 −1", "binary", or "" when unknown. */
export function countText(file: ChangedFile): string {
  if (file.binary) return 'binary';
  if (file.added === null || file.removed === null) return '';
  return `+${file.added} \u2212${file.removed}`;
}

export interface ChangeGroup {
  /** The folder, "" for the project's top level. */
  folder: string;
  files: ChangedFile[];
}

/** Changed files grouped by folder, folders and files in path order (UTF-16 code units). */
export function groupByFolder(files: readonly ChangedFile[]): ChangeGroup[] {
  const groups = new Map<string, ChangedFile[]>();
  const sorted = [...files].sort((a, b) => compareCodeUnits(a.path, b.path));
  for (const file of sorted) {
    const slash = file.path.lastIndexOf('/');
    const folder = slash < 0 ? '' : file.path.slice(0, slash);
    const list = groups.get(folder);
    if (list) list.push(file);
    else groups.set(folder, [file]);
  }
  return [...groups.keys()]
    .sort(compareCodeUnits)
    .map((folder) => ({ folder, files: groups.get(folder)! }));
}
