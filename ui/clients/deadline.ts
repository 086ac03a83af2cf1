// Time limits and cancellation for work that waits on a server.

/** How long a connect, an audit, an index search or a grounding waits for its server. */
export const DEFAULT_TIMEOUT_MS = 30_000;

/** The reason a run stopped before its work ended: its time ran out, or the user cancelled. */
export class Stopped extends Error {
  constructor(
    message: string,
    readonly kind: 'timeout' | 'cancel',
  ) {
    super(message);
    this.name = 'Stopped';
  }
}

export function isCancelled(error: unknown): boolean {
  return error instanceof Stopped && error.kind === 'cancel';
}

export interface DeadlineOptions {
  timeoutMs: number;
  /** Aborting it cancels the run. */
  cancel?: AbortSignal;
  /** What the run waits for, for the time-out message: "no answer from {waitingFor} within N s". */
  waitingFor: string;
}

export function timeoutMessage(waitingFor: string, timeoutMs: number): string {
  const seconds = Math.round((timeoutMs / 1000) * 10) / 10;
  return `no answer from ${waitingFor} within ${seconds} s`;
}

/**
 * Runs `work` with a signal that is aborted when the time runs out or `cancel` is aborted; the
 * run then fails at once with `Stopped`, whether or not `work` notices the signal.
 */
export async function withDeadline<T>(
  work: (signal: AbortSignal) => Promise<T>,
  { timeoutMs, cancel, waitingFor }: DeadlineOptions,
): Promise<T> {
  const controller = new AbortController();
  const stopped = new Promise<never>((_resolve, reject) => {
    controller.signal.addEventListener('abort', () => reject(controller.signal.reason), {
      once: true,
    });
  });
  stopped.catch(() => {}); // Only the race below reports it.
  const stopWith = (error: Stopped) => {
    if (!controller.signal.aborted) controller.abort(error);
  };
  const timer = setTimeout(
    () => stopWith(new Stopped(timeoutMessage(waitingFor, timeoutMs), 'timeout')),
    timeoutMs,
  );
  const onCancel = () => stopWith(new Stopped('cancelled', 'cancel'));
  if (cancel?.aborted) onCancel();
  cancel?.addEventListener('abort', onCancel, { once: true });
  try {
    return await Promise.race([work(controller.signal), stopped]);
  } finally {
    clearTimeout(timer);
    cancel?.removeEventListener('abort', onCancel);
  }
}
