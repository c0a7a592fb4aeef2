// The bar's timer and stopwatch, created once for the page's life.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from '../../shared/react';
import { pageChime } from './chime';
import { createTimerStore, type TimerStore } from './timerStore';
import { DEFAULT_TIMER_MS, timerFlags, type TimerModel } from './timerModel';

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

// A store that never moves from the model given, for views drawn without a running page.
export function stillTimerStore(model: TimerModel): TimerStore {
  return { getModel: () => model, subscribe: () => nothing, dispose: nothing };
}

// The page's store, made once for the page's life.
export function usePageTimerStore(): TimerStore {
  const [store] = useState(createPageTimerStore);
  useEffect(() => () => store.dispose(), [store]);
  return store;
}

// Every refresh the store reports: for the panel, which draws tenths and progress.
export function useTimerModel(store: TimerStore): TimerModel {
  return useSyncExternalStore(store.subscribe, store.getModel);
}

// The model as the bar's frame needs it: new only when the timer or the stopwatch changes, not
// for each second of the clock, so the frame and its motion aren't rendered again every second
// (without the JIT a render of the whole bar costs far more than its one changed text). Its
// `now` is that of the last change: read the clock from `useTimerModel`, `useClockText` or
// `ClockText`.
export function useSteadyTimerModel(store: TimerStore): TimerModel {
  const kept = useRef<TimerModel | null>(null);
  const read = useCallback(() => {
    const model = store.getModel();
    const last = kept.current;
    if (last && last.timer === model.timer && last.stopwatch === model.stopwatch) return last;
    kept.current = model;
    return model;
  }, [store]);
  return useSyncExternalStore(store.subscribe, read);
}

// The compact clock's text, for a view that also draws by it (the drag bubble's size): renders
// once for each new second, not for each refresh.
export function useClockText(store: TimerStore): string | null {
  const read = useCallback(() => timerFlags(store.getModel()).clock, [store]);
  return useSyncExternalStore(store.subscribe, read);
}
