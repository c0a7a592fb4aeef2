// The bar's timer and stopwatch. Until the Timer tab can set and run them they stay at rest:
// nothing rings, nothing ticks and no clock runs.

import { useState } from '../../shared/react';
import { DEFAULT_TIMER_MS, type TimerModel } from './timerModel';

const nothing = () => {};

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
  };
}

export function useTimerModel(): TimerModel {
  const [model] = useState(() => restingTimerModel(Date.now()));
  return model;
}
