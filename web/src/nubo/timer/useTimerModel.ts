// The bar's timer and stopwatch, created once for the page's life.

import { useEffect, useState, useSyncExternalStore } from '../../shared/react';
import { pageChime } from './chime';
import { createTimerStore, type TimerStore } from './timerStore';
import { DEFAULT_TIMER_MS, type TimerModel } from './timerModel';

const nothing = () => {};

// A model that never moves, for views drawn without a running page.
export function restingTimerModel(now: number): TimerModel {
  return {
    timer: { durationMs: DEFAULT_TIMER_MS, status: 'idle', endsAt: null, leftMs: 0 },
    stopwatch: { startedAt: null, bankedMs: 0, laps: [] },
    now,
    timerActions: {
      setDuration: nothing,
      start: nothing,
      pause: nothing,
      reset: nothing,
      snooze: nothing,
    },
    stopwatchActions: { start: nothing, pause: nothing, lap: nothing, reset: nothing },
    setFine: nothing,
  };
}

function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function createPageTimerStore(): TimerStore {
  return createTimerStore({
    clock: Date.now,
    storage: pageStorage(),
    chime: pageChime(),
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (handle) => clearInterval(handle),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (handle) => clearTimeout(handle),
  });
}

export function useTimerModel(): TimerModel {
  const [store] = useState(createPageTimerStore);
  useEffect(() => () => store.dispose(), [store]);
  return useSyncExternalStore(store.subscribe, store.getModel);
}
