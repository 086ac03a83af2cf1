// The change journal behind a watched root: a generation counter with a bounded history of
// the paths recorded at each generation, so that a caller holding a cursor is told exactly
// the paths changed since. A cursor names the journal that gave it, so one from an earlier
// page (or an earlier watch of the same root) is never mistaken for a current one.
import { LISTED_PATHS_CAP, type ChangeBatch } from './watch-types';

interface Entry {
  generation: number;
  path: string;
}

let journals = 0;

export class ChangeJournal {
  /** Told apart from every other journal's cursors, also across page loads. */
  private readonly _name = `${Date.now().toString(36)}${(journals++).toString(36)}`;
  private _generation = 0;
  /** Every change after this generation is still in `_entries`. */
  private _floor = 0;
  private _entries: Entry[] = [];

  constructor(private readonly _historyCap: number = 4 * LISTED_PATHS_CAP) {}

  get cursor(): string {
    return `${this._name}.${this._generation}`;
  }

  /** One batch of changes, recorded as one new generation. */
  record(paths: Iterable<string>): void {
    const generation = this._generation + 1;
    let added = false;
    for (const path of paths) {
      this._entries.push({ generation, path });
      added = true;
    }
    if (!added) return;
    this._generation = generation;
    this._trim();
  }

  /** Changes that cannot be listed: every cursor given so far now answers with an overflow. */
  overflow(): void {
    this._generation += 1;
    this._floor = this._generation;
    this._entries = [];
  }

  /**
   * What changed since `cursor`, or null when nothing has. A cursor this journal does not
   * know (anymore) answers with an overflow and the current cursor.
   */
  since(cursor: string): ChangeBatch | null {
    const generation = this._generationOf(cursor);
    if (generation === this._generation) return null;
    if (generation === null) return { cursor: this.cursor, paths: [], overflow: true };
    let first = this._entries.length;
    while (first > 0 && this._entries[first - 1]!.generation > generation) first--;
    // In the order they first changed.
    const paths = new Set<string>();
    for (let i = first; i < this._entries.length; i++) paths.add(this._entries[i]!.path);
    if (paths.size > LISTED_PATHS_CAP) return { cursor: this.cursor, paths: [], overflow: true };
    return { cursor: this.cursor, paths: [...paths], overflow: false };
  }

  private _generationOf(cursor: string): number | null {
    const dot = cursor.lastIndexOf('.');
    if (dot < 0 || cursor.slice(0, dot) !== this._name) return null;
    const digits = cursor.slice(dot + 1);
    if (!/^\d+$/.test(digits)) return null;
    const generation = Number(digits);
    return generation >= this._floor && generation <= this._generation ? generation : null;
  }

  // Drops whole generations from the front until the history fits again.
  private _trim(): void {
    if (this._entries.length <= this._historyCap) return;
    let cut = this._entries.length - this._historyCap;
    const last = this._entries[cut - 1]!.generation;
    while (cut < this._entries.length && this._entries[cut]!.generation === last) cut++;
    this._entries = this._entries.slice(cut);
    this._floor = last;
  }
}
