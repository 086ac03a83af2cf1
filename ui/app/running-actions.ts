// The actions that wait on a server and can be cancelled from the interface while they run.
import { signal } from '../core/signals';

export type CancellableAction = 'connect' | 'audit' | 'search' | 'grounding';

/** In the order their cancel controls are shown. */
export const CANCELLABLE_ACTIONS: readonly CancellableAction[] = [
  'connect',
  'audit',
  'search',
  'grounding',
];

export class RunningActions {
  /** The kinds of action running now, in display order; one entry per kind. */
  readonly kinds = signal<readonly CancellableAction[]>([]);
  readonly #controllers = new Map<CancellableAction, Set<AbortController>>();

  /** Registers one run; its signal is aborted by `cancel` of its kind. */
  start(kind: CancellableAction): { signal: AbortSignal; finish: () => void } {
    const controller = new AbortController();
    const runs = this.#controllers.get(kind) ?? new Set<AbortController>();
    runs.add(controller);
    this.#controllers.set(kind, runs);
    this.#publish();
    const finish = () => {
      runs.delete(controller);
      if (runs.size === 0) this.#controllers.delete(kind);
      this.#publish();
    };
    return { signal: controller.signal, finish };
  }

  /** Cancels every run of this kind. */
  cancel(kind: CancellableAction): void {
    for (const controller of this.#controllers.get(kind) ?? []) controller.abort();
  }

  #publish(): void {
    const kinds = CANCELLABLE_ACTIONS.filter((kind) => this.#controllers.has(kind));
    const before = this.kinds.peek();
    if (kinds.length !== before.length || kinds.some((kind, i) => kind !== before[i])) {
      this.kinds.value = kinds;
    }
  }
}
