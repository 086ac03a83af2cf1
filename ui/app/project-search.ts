// Project-wide text search: the query, its toggles and include/exclude globs, the results as they stream in, the
// result the keyboard is on, and the actions behind the search pane. A search restarts a short
// pause after the last keystroke, and at once when a toggle changes or Enter is pressed; each
// run supersedes the one before, whose late batches are dropped.
import { DEFAULT_SEARCH_CAP } from '../bridge/bridge';
import type { ProjectRoot, SearchBatch, SearchMatch, SearchRequest } from '../bridge/bridge';
import { searchTexts } from '../bridge/search-match';
import { computed, signal } from '../core/signals';
import { messageOf } from './store-text';

export type { SearchMatch } from '../bridge/bridge';

export const SEARCH_PAUSE_MS = 250;
/** Batches arriving closer together than this are shown together: one redraw, not dozens. */
export const SEARCH_DRAW_MS = 50;

export interface SearchToggles {
  caseSensitive: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export type SearchPhase = 'idle' | 'running' | 'done' | 'stopped' | 'failed';

export interface SearchState {
  /** The query these results answer. */
  query: string;
  matches: readonly SearchMatch[];
  files: number;
  total: number;
  truncated: boolean;
  phase: SearchPhase;
  /** The failure's text while `phase` is "failed". */
  error: string;
}

export interface SearchGroup {
  path: string;
  matches: readonly SearchMatch[];
  /** Position of the group's first match among all results, in the order shown. */
  first: number;
}

/** Results grouped by file, files in the order their first match came. */
export function groupByFile(matches: readonly SearchMatch[]): SearchGroup[] {
  const byPath = new Map<string, SearchMatch[]>();
  for (const match of matches) {
    const group = byPath.get(match.path);
    if (group) group.push(match);
    else byPath.set(match.path, [match]);
  }
  const groups: SearchGroup[] = [];
  let first = 0;
  for (const [path, found] of byPath) {
    groups.push({ path, matches: found, first });
    first += found.length;
  }
  return groups;
}

/**
 * The globs typed in an include or exclude field: separated by commas, except those inside
 * {braces}, which separate alternatives of one glob. Blank entries are dropped.
 */
export function splitGlobs(text: string): string[] {
  const globs: string[] = [];
  let depth = 0;
  let current = '';
  for (const c of text) {
    if (c === ',' && depth === 0) {
      globs.push(current);
      current = '';
      continue;
    }
    if (c === '{') depth += 1;
    else if (c === '}' && depth > 0) depth -= 1;
    current += c;
  }
  globs.push(current);
  return globs.map((glob) => glob.trim()).filter((glob) => glob !== '');
}

/** "12 results in 3 files", with "first 2000 shown" when more matched than were kept. */
export function summaryText(state: SearchState): string {
  const results = `${state.total} ${state.total === 1 ? 'result' : 'results'}`;
  const files = `${state.files} ${state.files === 1 ? 'file' : 'files'}`;
  const shown = state.truncated ? ` — first ${state.matches.length} shown` : '';
  return `${results} in ${files}${shown}`;
}

const IDLE: SearchState = {
  query: '',
  matches: [],
  files: 0,
  total: 0,
  truncated: false,
  phase: 'idle',
  error: '',
};

/** What the search needs from the rest of the application. */
export interface SearchContext {
  searchText(
    root: ProjectRoot,
    request: SearchRequest,
    onBatch: (batch: SearchBatch) => void,
  ): Promise<void>;
  cancelSearch(): Promise<void>;
  /** The open project's root, or null when none is open. */
  root(): ProjectRoot | null;
  /** The texts of a project held in memory (the demo), or null for a project on disk. */
  textsInMemory(): ReadonlyMap<string, string> | null;
  openAt(path: string, line: number): Promise<void>;
  report(error: unknown, context: string): void;
}

export class ProjectSearch {
  readonly query = signal('');
  readonly toggles = signal<SearchToggles>({
    caseSensitive: false,
    wholeWord: false,
    regex: false,
  });
  /** Globs of the files to search and of those to leave out, as typed (comma-separated). */
  readonly include = signal('');
  readonly exclude = signal('');
  readonly state = signal<SearchState>(IDLE);
  /** Position of the result the keyboard is on, in the order shown; -1 for none. */
  readonly active = signal(-1);
  readonly groups = computed(() => groupByFile(this.state.value.matches));
  /** Every result in the order shown (grouped by file). */
  readonly ordered = computed(() => this.groups.value.flatMap((group) => group.matches));

  readonly #context: SearchContext;
  /** Counts runs; a batch of an earlier run is dropped. */
  #run = 0;
  #pause: ReturnType<typeof setTimeout> | null = null;
  /** Batches received but not shown yet, and the timer that will show them. */
  #waiting: SearchBatch | null = null;
  #draw: ReturnType<typeof setTimeout> | null = null;

  constructor(context: SearchContext) {
    this.#context = context;
  }

  /** The query box changed: search again once typing pauses. */
  type(text: string): void {
    this.query.value = text;
    this.#runAfterPause();
  }

  /** An include or exclude field changed: search again once typing pauses. */
  typeGlobs(field: 'include' | 'exclude', text: string): void {
    this[field].value = text;
    this.#runAfterPause();
  }

  setToggle(name: keyof SearchToggles, on: boolean): void {
    this.toggles.value = { ...this.toggles.value, [name]: on };
    void this.run();
  }

  /** Searches for the current query now, ending the search before. */
  async run(): Promise<void> {
    this.#clearPause();
    const run = ++this.#run;
    this.#dropWaiting();
    const query = this.query.value;
    const root = this.#context.root();
    this.active.value = -1;
    if (query === '' || root === null) {
      if (query === '') void this.#context.cancelSearch().catch(() => {});
      this.state.value = { ...IDLE, query };
      return;
    }
    const request = this.#request(query);
    this.state.value = { ...IDLE, query, phase: 'running' };
    try {
      const texts = this.#context.textsInMemory();
      if (texts) {
        const found = searchTexts(texts, request, DEFAULT_SEARCH_CAP);
        this.state.value = { ...this.state.value, ...found, phase: 'done' };
        return;
      }
      await this.#context.searchText(root, request, (batch) => {
        if (run === this.#run) this.#receive(batch);
      });
      // A search ended from outside (a cancel) settles without a last batch.
      if (run === this.#run && this.state.value.phase === 'running') {
        this.state.value = { ...this.state.value, phase: 'stopped' };
      }
    } catch (error) {
      if (run !== this.#run) return;
      this.state.value = { ...this.state.value, phase: 'failed', error: messageOf(error) };
      this.#context.report(error, 'Search failed');
    }
  }

  /** Ends the running search; the results found so far stay. */
  async stop(): Promise<void> {
    this.#clearPause();
    this.#run += 1;
    if (this.state.value.phase !== 'running') return;
    this.#showWaiting();
    this.state.value = { ...this.state.value, phase: 'stopped' };
    try {
      await this.#context.cancelSearch();
    } catch (error) {
      this.#context.report(error, 'Stop search failed');
    }
  }

  /** A new project: nothing of the last one's search stays. */
  reset(): void {
    void this.stop();
    this.state.value = { ...IDLE, query: this.query.value };
    this.active.value = -1;
  }

  /** Moves the keyboard's result by `delta`, staying within the results. */
  move(delta: number): void {
    const count = this.ordered.value.length;
    if (count === 0) return;
    const from = this.active.value < 0 ? (delta > 0 ? -1 : count) : this.active.value;
    this.active.value = Math.min(count - 1, Math.max(0, from + delta));
  }

  /** Opens the result at `index` (the keyboard's when absent) with its line selected. */
  async open(index: number = this.active.value): Promise<void> {
    const match = this.ordered.value[index];
    if (!match) return;
    this.active.value = index;
    await this.#context.openAt(match.path, match.line);
  }

  #request(query: string): SearchRequest {
    const { caseSensitive, wholeWord, regex } = this.toggles.value;
    // Off means smart case: a capital in the query still makes case matter.
    const request: SearchRequest = {
      query,
      regex,
      wholeWord,
      caseSensitive: caseSensitive ? true : null,
    };
    const include = splitGlobs(this.include.value);
    const exclude = splitGlobs(this.exclude.value);
    if (include.length > 0) request.include = include;
    if (exclude.length > 0) request.exclude = exclude;
    return request;
  }

  #runAfterPause(): void {
    this.#clearPause();
    this.#pause = setTimeout(() => void this.run(), SEARCH_PAUSE_MS);
  }

  /** The first batch and the last are shown at once; those between at most every 50 ms. */
  #receive(batch: SearchBatch): void {
    const first = this.state.value.matches.length === 0 && this.#waiting === null;
    const waiting = this.#waiting;
    this.#waiting = waiting ? { ...batch, matches: [...waiting.matches, ...batch.matches] } : batch;
    if (first || batch.done) this.#showWaiting();
    else this.#draw ??= setTimeout(() => this.#showWaiting(), SEARCH_DRAW_MS);
  }

  #showWaiting(): void {
    if (this.#draw !== null) clearTimeout(this.#draw);
    this.#draw = null;
    const batch = this.#waiting;
    this.#waiting = null;
    if (batch) this.#take(batch);
  }

  #take(batch: SearchBatch): void {
    const state = this.state.value;
    this.state.value = {
      ...state,
      matches: batch.matches.length > 0 ? [...state.matches, ...batch.matches] : state.matches,
      files: batch.files,
      total: batch.total,
      truncated: batch.truncated,
      phase: batch.done ? (batch.cancelled ? 'stopped' : 'done') : 'running',
    };
  }

  #dropWaiting(): void {
    if (this.#draw !== null) clearTimeout(this.#draw);
    this.#draw = null;
    this.#waiting = null;
  }

  #clearPause(): void {
    if (this.#pause !== null) clearTimeout(this.#pause);
    this.#pause = null;
  }
}
