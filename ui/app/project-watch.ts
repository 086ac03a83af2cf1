// The watch on an open project's folder: a long poll that asks the bridge what changed since the
// last answer, hands each answer over, and asks again once it has been applied.
//
// It never spins. After applying a change it waits a moment before asking again, so that a burst
// of writes (a formatter run over the tree) comes in a few answers rather than hundreds; the
// first change after a quiet spell is still handed over as soon as it is answered. A failed call
// is reported once and retried after a growing pause; an empty answer that comes back at once
// (another call took this one's place) is also followed by a pause.
import type { ChangeBatch, ProjectRoot } from '../bridge/bridge';

export interface WatchBridge {
  watchChanges(root: ProjectRoot, cursor: string | null): Promise<ChangeBatch>;
  stopWatching(root: ProjectRoot): Promise<void>;
}

export interface WatchHandlers {
  /** Applies one answer; the next call waits until it has settled. */
  apply(batch: ChangeBatch): Promise<void>;
  /** The first failure after the watch last worked. */
  failed(error: unknown): void;
  /** The watch answers again after failing. */
  recovered(): void;
}

/** The name of the performance measure that spans each applied answer. */
export const PROJECT_REFRESH_MEASURE = 'project-refresh';

/** The least time from one applied change to the next call. */
export const REFRESH_GAP_MS = 250;
/** Pauses before each retry of a failing watch; the last one repeats. */
export const RETRY_MS: readonly number[] = [1000, 2000, 5000, 10_000, 30_000];
/** An empty answer sooner than this is taken for a displaced call rather than a quiet folder. */
export const QUICK_ANSWER_MS = 50;
/** The pause after such an answer. */
export const DISPLACED_PAUSE_MS = 1000;

export class ProjectWatch {
  readonly #bridge: WatchBridge;
  readonly #root: ProjectRoot;
  readonly #handlers: WatchHandlers;
  #stopped = false;
  #stopping: Promise<void> | null = null;
  /** Ends the current pause early, when the watch stops. */
  #wake: (() => void) | null = null;

  constructor(bridge: WatchBridge, root: ProjectRoot, handlers: WatchHandlers) {
    this.#bridge = bridge;
    this.#root = root;
    this.#handlers = handlers;
  }

  /** Starts the loop once `after` has settled (the previous watch's stop, say). */
  start(after: Promise<unknown> = Promise.resolve()): void {
    void after.then(() => this.#run());
  }

  /** Stops for good; a call still waiting is answered by the bridge and dropped. */
  stop(): Promise<void> {
    if (this.#stopping) return this.#stopping;
    this.#stopped = true;
    this.#wake?.();
    this.#stopping = this.#bridge.stopWatching(this.#root).catch((error: unknown) => {
      console.warn('stopping the change watch failed', error);
    });
    return this.#stopping;
  }

  get stopped(): boolean {
    return this.#stopped;
  }

  async #run(): Promise<void> {
    let cursor: string | null = null;
    let failures = 0;
    while (!this.#stopped) {
      const asked = Date.now();
      let batch: ChangeBatch;
      try {
        batch = await this.#bridge.watchChanges(this.#root, cursor);
      } catch (error) {
        if (this.#stopped) return;
        if (failures === 0) this.#handlers.failed(error);
        else console.warn('the change watch failed again', error);
        await this.#pause(RETRY_MS[Math.min(failures, RETRY_MS.length - 1)]!);
        failures += 1;
        continue;
      }
      if (this.#stopped) return;
      if (failures > 0) {
        failures = 0;
        this.#handlers.recovered();
      }
      const starting = cursor === null;
      cursor = batch.cursor;
      if (starting) continue; // The first answer only gives the cursor to start from.
      if (batch.overflow || batch.paths.length > 0 || batch.repository === true) {
        await this.#apply(batch);
        await this.#pause(REFRESH_GAP_MS);
      } else if (Date.now() - asked < QUICK_ANSWER_MS) {
        await this.#pause(DISPLACED_PAUSE_MS);
      }
    }
  }

  async #apply(batch: ChangeBatch): Promise<void> {
    const start = performance.now();
    try {
      await this.#handlers.apply(batch);
    } catch (error) {
      // The store reports its own failures; this only keeps the loop alive.
      console.error('applying changes failed', error);
    } finally {
      // One entry per refresh, for whoever times the page (the benchmarks count them).
      performance.measure(PROJECT_REFRESH_MEASURE, { start });
    }
  }

  #pause(ms: number): Promise<void> {
    if (this.#stopped) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(done, ms);
      function done() {
        clearTimeout(timer);
        resolve();
      }
      this.#wake = () => {
        this.#wake = null;
        done();
      };
    });
  }
}
