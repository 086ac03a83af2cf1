import { describe, expect, it, vi } from 'vitest';
import {
  batch,
  computed,
  currentOwner,
  effect,
  isSignal,
  setCurrentOwner,
  signal,
} from './signals';
import type { DebugRecord, Signal } from './signals';

/** An effect that records every value it saw of `read()`. */
function track<T>(read: () => T): { seen: T[]; dispose: () => void } {
  const seen: T[] = [];
  const dispose = effect(() => {
    seen.push(read());
  });
  return { seen, dispose };
}

describe('signal', () => {
  it('notifies only when the written value differs under same-value equality', () => {
    const list = [1];
    const cases: Array<[unknown, unknown, boolean]> = [
      [NaN, NaN, false],
      [0, -0, true],
      [-0, 0, true],
      ['a', 'a', false],
      [1, 2, true],
      [list, list, false],
      [{}, {}, true],
    ];
    for (const [initial, next, notifies] of cases) {
      const s = signal<unknown>(initial);
      const { seen } = track(() => s.value);
      s.value = next;
      expect(seen.length, `${String(initial)} -> ${String(next)}`).toBe(notifies ? 2 : 1);
    }
  });

  it('ignores a list changed in place and written back', () => {
    const items = signal([1, 2]);
    const { seen } = track(() => items.value.length);
    const same = items.value;
    same.push(3);
    items.value = same;
    expect(seen).toEqual([2]);
    items.value = [...same];
    expect(seen).toEqual([2, 3]);
  });

  it('subscribes nobody on reads outside an effect or through peek()', () => {
    const s = signal(1);
    const other = signal(0);
    expect(s.value).toBe(1);
    const { seen } = track(() => other.value + s.peek());
    s.value = 2;
    expect(seen).toEqual([1]);
    other.value = 1;
    expect(seen).toEqual([1, 3]);
  });

  it('counts effective writes in an attached _debugInfo', () => {
    const s: Signal<number> = signal(0);
    s.value = 1;
    s._debugInfo = { updateCount: 0 };
    s.value = 2;
    s.value = 2;
    s.value = 3;
    expect(s._debugInfo.updateCount).toBe(2);
  });

  it('_subscribe adds a callback by hand and returns its remover', () => {
    const s = signal(0);
    const calls: number[] = [];
    const remove = s._subscribe(() => calls.push(s.peek()));
    s.value = 1;
    remove();
    s.value = 2;
    expect(calls).toEqual([1]);
  });

  it('calls subscribers in subscription order, over a copy of the set', () => {
    const s = signal(0);
    const order: string[] = [];
    let late: (() => void) | undefined;
    const removeA = s._subscribe(() => {
      order.push('a');
      late ??= s._subscribe(() => order.push('late'));
      removeB();
    });
    const removeB = s._subscribe(() => order.push('b'));
    s.value = 1;
    // "b" was removed during the loop but still ran; "late" joined during it and waited.
    expect(order).toEqual(['a', 'b']);
    order.length = 0;
    s.value = 2;
    expect(order).toEqual(['a', 'late']);
    removeA();
  });

  it('runs every subscriber and rethrows the first error to the writer', () => {
    const s = signal(0);
    const ran: string[] = [];
    s._subscribe(() => {
      ran.push('first');
      throw new Error('one');
    });
    s._subscribe(() => {
      ran.push('second');
      throw new Error('two');
    });
    s._subscribe(() => ran.push('third'));
    expect(() => {
      s.value = 1;
    }).toThrow('one');
    expect(ran).toEqual(['first', 'second', 'third']);
  });

  it('is recognised by isSignal, as is a computed value, but not a look-alike', () => {
    const cases: Array<[unknown, boolean]> = [
      [signal(1), true],
      [computed(() => 1), true],
      [{ _qn: true }, true],
      [{ _qn: 'true' }, false],
      [{ value: 1 }, false],
      [null, false],
      [undefined, false],
      [() => 1, false],
    ];
    for (const [value, expected] of cases) expect(isSignal(value)).toBe(expected);
  });
});

describe('effect', () => {
  it('runs at once and again, synchronously, on each change of what it read', () => {
    const a = signal(1);
    const b = signal(10);
    const { seen } = track(() => a.value + b.value);
    a.value = 2;
    b.value = 20;
    expect(seen).toEqual([11, 12, 22]);
  });

  it('follows only the signals read in its latest run', () => {
    const useA = signal(true);
    const a = signal('a1');
    const b = signal('b1');
    const body = vi.fn(() => (useA.value ? a.value : b.value));
    effect(body);
    useA.value = false;
    expect(body).toHaveBeenCalledTimes(2);
    a.value = 'a2';
    expect(body).toHaveBeenCalledTimes(2);
    b.value = 'b2';
    expect(body).toHaveBeenCalledTimes(3);
  });

  it('stops for good once disposed, and a second dispose is harmless', () => {
    const s = signal(0);
    const { seen, dispose } = track(() => s.value);
    dispose();
    dispose();
    s.value = 1;
    expect(seen).toEqual([0]);
  });

  it('disposes children before the next run of their parent, and with the parent', () => {
    const outer = signal(0);
    const inner = signal(0);
    const childRuns: number[] = [];
    const disposeParent = effect(() => {
      const round = outer.value;
      effect(() => {
        childRuns.push(round * 100 + inner.value);
      });
    });
    outer.value = 1;
    inner.value = 1;
    // Only the child of the latest parent run is alive.
    expect(childRuns).toEqual([0, 100, 101]);
    disposeParent();
    inner.value = 2;
    expect(childRuns).toEqual([0, 100, 101]);
  });

  it('does not run the stale child still in the notification copy', () => {
    const s = signal(0);
    const childRuns: number[] = [];
    let parentRuns = 0;
    effect(() => {
      parentRuns += 1;
      s.value;
      effect(() => {
        childRuns.push(s.value);
      });
    });
    s.value = 1;
    // Parent first (it subscribed first); the old child is disposed and skipped; the
    // new child ran once at creation and is not in this write's copy.
    expect(parentRuns).toBe(2);
    expect(childRuns).toEqual([0, 1]);
  });

  it('hands a throwing first run to the creator and keeps its subscriptions', () => {
    const s = signal(0);
    const runs: number[] = [];
    const owner: Array<() => void> = [];
    setCurrentOwner(owner);
    try {
      expect(() =>
        effect(() => {
          runs.push(s.value);
          if (s.value === 0) throw new Error('first run');
        }),
      ).toThrow('first run');
    } finally {
      setCurrentOwner(undefined);
    }
    expect(owner).toEqual([]);
    s.value = 1;
    expect(runs).toEqual([0, 1]);
  });

  it('restores the context after a throwing run, and the writer gets the error', () => {
    const s = signal(0);
    const other = signal(0);
    effect(() => {
      if (s.value === 1) throw new Error('later run');
    });
    expect(() => {
      s.value = 1;
    }).toThrow('later run');
    // Had the observer leaked, this read outside any effect would subscribe it.
    other.value;
    expect(() => {
      other.value = 1;
    }).not.toThrow();
  });

  it('enters itself in the current owner list as well as the parent child list', () => {
    const owner: Array<() => void> = [];
    const saved = currentOwner();
    setCurrentOwner(owner);
    const s = signal(0);
    const { seen } = track(() => s.value);
    setCurrentOwner(saved);
    expect(currentOwner()).toBe(saved);
    expect(owner).toHaveLength(1);
    owner[0]!();
    s.value = 1;
    expect(seen).toEqual([0]);
  });
});

describe('computed', () => {
  it('derives at once, follows its sources and notifies readers only on a new result', () => {
    const items = signal([1, 2, 3]);
    const fn = vi.fn(() => items.value.length);
    const count = computed(fn);
    expect(fn).toHaveBeenCalledTimes(1);
    const { seen } = track(() => count.value);
    items.value = [4, 5, 6];
    items.value = [1];
    expect(fn).toHaveBeenCalledTimes(3);
    expect(seen).toEqual([3, 1]);
    expect(count.peek()).toBe(1);
  });

  it('refuses writes without changing anything', () => {
    const count = computed(() => 5);
    expect(() => {
      (count as Signal<number>).value = 6;
    }).toThrow('[quarn] computed signals are read-only');
    expect(count.value).toBe(5);
  });

  it('re-runs an effect reading both it and its source twice for one write', () => {
    const n = signal(1);
    const double = computed(() => n.value * 2);
    const { seen } = track(() => `${n.value}:${double.value}`);
    n.value = 2;
    // No ordering by depth: once through the computed value, once through `n`.
    expect(seen).toEqual(['1:2', '2:4', '2:4']);
  });
});

describe('batch', () => {
  it('re-runs an effect once for two writes inside, twice outside', () => {
    const a = signal(0);
    const b = signal(0);
    const body = vi.fn(() => a.value + b.value);
    effect(body);
    batch(() => {
      a.value = 1;
      b.value = 1;
      expect(body).toHaveBeenCalledTimes(1);
    });
    expect(body).toHaveBeenCalledTimes(2);
    a.value = 2;
    b.value = 2;
    expect(body).toHaveBeenCalledTimes(4);
  });

  it('flushes once, at the end of the outermost batch', () => {
    const s = signal(0);
    const { seen } = track(() => s.value);
    batch(() => {
      batch(() => {
        s.value = 1;
      });
      expect(seen).toEqual([0]);
      s.value = 2;
    });
    expect(seen).toEqual([0, 2]);
  });

  it('still flushes when its function throws, and passes that error on', () => {
    const s = signal(0);
    const { seen } = track(() => s.value);
    expect(() =>
      batch(() => {
        s.value = 1;
        throw new Error('in batch');
      }),
    ).toThrow('in batch');
    expect(seen).toEqual([0, 1]);
    // The depth went back to 0: writes notify at once again.
    s.value = 2;
    expect(seen).toEqual([0, 1, 2]);
  });

  it('replaces the function error with a flush error, after running every callback', () => {
    const s = signal(0);
    const ran: string[] = [];
    s._subscribe(() => {
      ran.push('a');
      throw new Error('flush one');
    });
    s._subscribe(() => {
      ran.push('b');
      throw new Error('flush two');
    });
    expect(() =>
      batch(() => {
        s.value = 1;
        throw new Error('in batch');
      }),
    ).toThrow('flush one');
    expect(ran).toEqual(['a', 'b']);
  });

  it('skips an effect disposed while it waited in the pending set', () => {
    const s = signal(0);
    const { seen, dispose } = track(() => s.value);
    batch(() => {
      s.value = 1;
      dispose();
    });
    expect(seen).toEqual([0]);
  });

  it('drops the function result', () => {
    expect(batch(() => 42)).toBeUndefined();
  });
});

describe('debug registry', () => {
  it('keeps weak records of the first 512 signals and none after', () => {
    const registry = (globalThis as { __QUARN_SIGNAL_REGISTRY__?: DebugRecord[] })
      .__QUARN_SIGNAL_REGISTRY__!;
    const before = registry.length;
    expect(before).toBeLessThan(512);
    const labelled = signal(0, 'labelled');
    const record = registry[before]!;
    expect(record.label).toBe('labelled');
    expect(record.ref.deref()).toBe(labelled);
    expect(record.createdAt).toBeGreaterThan(Date.now() - 60_000);
    effect(() => labelled.value);
    expect(record.subs.size).toBe(1);

    signal(0);
    expect('label' in registry[before + 1]!).toBe(false);
    while (registry.length < 512) signal(0);
    const early = registry.slice();
    const extra = signal(0);
    expect(registry).toHaveLength(512);
    expect(registry.some((r) => r.ref.deref() === extra)).toBe(false);
    expect(registry).toEqual(early);
  });
});
