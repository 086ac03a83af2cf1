// Reactive state core: value cells (signals) that know who read them, effects that
// re-run synchronously when a signal they read changes, read-only computed values and
// batches that defer re-runs until a group of writes is complete.
//
// Invariants:
// - Propagation is synchronous and depth first: a write (or the end of the outermost
//   batch) calls every subscriber before it returns; there is no scheduler.
// - A write notifies over a copy of the subscriber set, so subscribers added during the
//   loop wait for the next write and removed ones are still called (a disposed effect
//   then returns at once).
// - Every change of the ambient context (observer, lists, owner, batch depth) is undone
//   in `finally`, so a throwing body never leaves the core in a foreign context.

type Callback = () => void;

/** Counts effective writes when a debugging tool attaches it to a signal. */
export interface DebugInfo {
  updateCount: number;
}

export interface ReadonlySignal<T> {
  readonly _qn: true;
  readonly value: T;
  peek(): T;
  _subscribe(callback: Callback): Callback;
}

export interface Signal<T> extends ReadonlySignal<T> {
  value: T;
  _debugInfo?: DebugInfo;
}

/** One entry of the debug registry; the core writes these and never reads them. */
export interface DebugRecord {
  ref: WeakRef<Signal<unknown>>;
  label?: string;
  createdAt: number;
  subs: Set<Callback>;
}

const DEBUG_REGISTRY_LIMIT = 512;

// --- Context ------------------------------------------------------------------------

// The re-run function of the effect whose body is running now.
let currentObserver: Callback | undefined;
// That effect's list of unsubscribe functions, one appended per signal read.
let currentDependencies: Callback[] | undefined;
// That effect's list of dispose functions of effects created while its body runs.
let currentChildren: Callback[] | undefined;
// Dispose functions collected while view binding renders a reactive region.
let ownerList: Callback[] | undefined;
let batchDepth = 0;
// Subscriber callbacks queued by writes inside a batch; a Set keeps first-queued order
// and runs each callback once per flush.
const pending = new Set<Callback>();
// Records are never removed; weak references keep them from holding signals alive.
const debugRegistry: DebugRecord[] = [];

// Debugging tools reach the registry through this page-global; nothing in the
// interface reads it.
Object.defineProperty(globalThis, '__QUARN_SIGNAL_REGISTRY__', {
  value: debugRegistry,
  configurable: true,
  enumerable: false,
  writable: false,
});

/** Calls every callback in order; the first error is rethrown after all have run. */
function callAll(callbacks: readonly Callback[]): void {
  let failed = false;
  let firstError: unknown;
  for (const callback of callbacks) {
    try {
      callback();
    } catch (error) {
      if (!failed) {
        failed = true;
        firstError = error;
      }
    }
  }
  if (failed) throw firstError;
}

// --- Signal -------------------------------------------------------------------------

class SignalCell<T> implements Signal<T> {
  readonly _qn = true as const;
  _debugInfo?: DebugInfo;
  private _value: T;
  // Insertion-ordered, so subscribers run in the order of their latest subscription.
  private readonly _subs = new Set<Callback>();

  constructor(initial: T, label: string | undefined) {
    this._value = initial;
    if (debugRegistry.length < DEBUG_REGISTRY_LIMIT) {
      const record: DebugRecord = {
        ref: new WeakRef(this as Signal<unknown>),
        createdAt: Date.now(),
        subs: this._subs,
      };
      if (label !== undefined) record.label = label;
      debugRegistry.push(record);
    }
  }

  get value(): T {
    const observer = currentObserver;
    if (observer) {
      this._subs.add(observer);
      // Every read appends a remover, even a repeated one; later ones find nothing.
      currentDependencies?.push(() => {
        this._subs.delete(observer);
      });
    }
    return this._value;
  }

  set value(next: T) {
    if (Object.is(next, this._value)) return;
    this._value = next;
    if (this._debugInfo) this._debugInfo.updateCount += 1;
    if (batchDepth > 0) {
      for (const callback of this._subs) pending.add(callback);
      return;
    }
    callAll([...this._subs]);
  }

  peek(): T {
    return this._value;
  }

  _subscribe(callback: Callback): Callback {
    this._subs.add(callback);
    return () => {
      this._subs.delete(callback);
    };
  }
}

function signal<T>(initial: T, label?: string): Signal<T>;
function signal<T = undefined>(): Signal<T | undefined>;
function signal<T>(initial?: T, label?: string): Signal<T | undefined> {
  return new SignalCell<T | undefined>(initial, label);
}

// --- Computed -----------------------------------------------------------------------

class ComputedValue<T> implements ReadonlySignal<T> {
  readonly _qn = true as const;

  constructor(private readonly _inner: Signal<T>) {}

  get value(): T {
    return this._inner.value;
  }

  set value(_next: T) {
    throw new Error('[quarn] computed signals are read-only');
  }

  peek(): T {
    return this._inner.peek();
  }

  _subscribe(callback: Callback): Callback {
    return this._inner._subscribe(callback);
  }
}

function computed<T>(fn: () => T): ReadonlySignal<T> {
  const inner = new SignalCell<T>(undefined as T, undefined);
  // The effect is owned like any effect created now; the result offers no dispose.
  effect(() => {
    inner.value = fn();
  });
  return new ComputedValue(inner);
}

// --- Effect -------------------------------------------------------------------------

function effect(body: () => unknown): Callback {
  let disposed = false;
  let dependencies: Callback[] = [];
  let children: Callback[] = [];

  // Leaves every signal read last time and disposes the children of the last run.
  const release = (): void => {
    const oldDependencies = dependencies;
    dependencies = [];
    for (const unsubscribe of oldDependencies) unsubscribe();
    const oldChildren = children;
    children = [];
    for (const disposeChild of oldChildren) disposeChild();
  };

  const rerun: Callback = () => {
    if (disposed) return;
    release();

    const savedObserver = currentObserver;
    const savedDependencies = currentDependencies;
    const savedChildren = currentChildren;
    currentObserver = rerun;
    currentDependencies = dependencies;
    currentChildren = children;
    try {
      body();
    } finally {
      currentObserver = savedObserver;
      currentDependencies = savedDependencies;
      currentChildren = savedChildren;
    }
  };

  // A throwing first run leaves here before the effect is entered in any list.
  rerun();

  const dispose: Callback = () => {
    disposed = true;
    release();
  };

  currentChildren?.push(dispose);
  ownerList?.push(dispose);
  return dispose;
}

// --- Batch --------------------------------------------------------------------------

function batch(fn: () => unknown): void {
  batchDepth += 1;
  try {
    fn();
  } finally {
    batchDepth -= 1;
    // Only the outermost batch flushes. An error of the flush replaces one of `fn`.
    if (batchDepth === 0 && pending.size > 0) {
      const queued = [...pending];
      pending.clear();
      callAll(queued);
    }
  }
}

// --- Helpers ------------------------------------------------------------------------

function isSignal(value: unknown): value is ReadonlySignal<unknown> {
  return typeof value === 'object' && value !== null && (value as { _qn?: unknown })._qn === true;
}

function currentOwner(): Callback[] | undefined {
  return ownerList;
}

function setCurrentOwner(owner: Callback[] | undefined): void {
  ownerList = owner;
}

export { signal, computed, effect, batch, isSignal, currentOwner, setCurrentOwner };
