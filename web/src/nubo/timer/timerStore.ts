// The page's one timer and stopwatch: the pure transitions driven by the page's clock, the
// 100 ms refresh while something counts (told to its views only when the compact clock's second
// changes, unless a view asks for every refresh), the end of a run with its chime (one-shot, or
// the refresh once the end time has passed), and the chosen length kept in local storage. Clock, timers, storage and sound are handed in, so tests
// run it on a clock of their own.

import type { Chime } from './chime';
import {
  REFRESH_MS,
  TIMER_STORAGE_KEY,
  clampDuration,
  clockSecond,
  initialStopwatch,
  initialTimer,
  isCounting,
  restoreDuration,
  stopwatchReducer,
  timerReducer,
  type StopwatchAction,
  type TimerAction,
  type TimerModel,
} from './timerModel';

type Handle = ReturnType<typeof setTimeout>;

export interface TimerHost {
  clock(): number;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  chime: Chime;
  setInterval(run: () => void, ms: number): Handle;
  clearInterval(handle: Handle): void;
  setTimeout(run: () => void, ms: number): Handle;
  clearTimeout(handle: Handle): void;
}

export interface TimerStore {
  getModel(): TimerModel;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createTimerStore(host: TimerHost): TimerStore {
  const listeners = new Set<() => void>();
  let refresh: Handle | undefined;
  let ending: { endsAt: number; handle: Handle } | undefined;
  let fine = false;

  const dispatchTimer = (action: TimerAction) => {
    const clock = host.clock();
    const timer = timerReducer(model.timer, action, clock);
    // Starting and snoozing read the clock afresh, so the bar's texts start from it.
    const now = action.type === 'start' || action.type === 'snooze' ? clock : model.now;
    if (timer !== model.timer || now !== model.now) update({ ...model, timer, now });
  };
  const dispatchStopwatch = (action: StopwatchAction) => {
    const clock = host.clock();
    const stopwatch = stopwatchReducer(model.stopwatch, action, clock);
    // A start draws from the moment it was pressed, not from the last refresh.
    if (stopwatch !== model.stopwatch) update({ ...model, stopwatch, now: clock });
  };

  let model: TimerModel = {
    timer: initialTimer(restoreDuration(host.storage)),
    stopwatch: initialStopwatch,
    now: host.clock(),
    timerActions: {
      setDuration(ms) {
        const value = clampDuration(ms);
        try {
          host.storage?.setItem(TIMER_STORAGE_KEY, String(value));
        } catch {
          // Unsaved, the length still applies until the page reloads.
        }
        dispatchTimer({ type: 'setDuration', ms: value });
      },
      start() {
        host.chime.ensure();
        dispatchTimer({ type: 'start' });
      },
      pause: () => dispatchTimer({ type: 'pause' }),
      reset: () => dispatchTimer({ type: 'reset' }),
      snooze() {
        host.chime.ensure();
        dispatchTimer({ type: 'snooze' });
      },
    },
    stopwatchActions: {
      start: () => dispatchStopwatch({ type: 'start' }),
      pause: () => dispatchStopwatch({ type: 'pause' }),
      lap: () => dispatchStopwatch({ type: 'lap' }),
      reset: () => dispatchStopwatch({ type: 'reset' }),
    },
    setFine(wanted) {
      if (wanted === fine) return;
      fine = wanted;
      if (fine && isCounting(model.timer, model.stopwatch)) update({ ...model, now: host.clock() });
    },
  };

  // Nothing is scheduled unless something counts down or up.
  const schedule = () => {
    const { timer, stopwatch } = model;
    if (isCounting(timer, stopwatch)) {
      refresh ??= host.setInterval(() => {
        const clock = host.clock();
        // After a suspend or a forward clock step the one-shot end comes late: the refresh that
        // sees the end time passed rings instead.
        const { timer } = model;
        if (timer.status === 'running' && timer.endsAt !== null && clock >= timer.endsAt) {
          end();
          return;
        }
        const next = { ...model, now: clock };
        if (fine || clockSecond(next) !== clockSecond(model)) update(next);
      }, REFRESH_MS);
    } else if (refresh !== undefined) {
      host.clearInterval(refresh);
      refresh = undefined;
    }

    const endsAt = timer.status === 'running' ? timer.endsAt : null;
    if (ending && ending.endsAt === endsAt) return;
    if (ending) host.clearTimeout(ending.handle);
    ending = undefined;
    if (endsAt === null) return;
    const handle = host.setTimeout(
      () => {
        ending = undefined;
        end();
      },
      Math.max(0, endsAt - host.clock()),
    );
    ending = { endsAt, handle };
  };

  // Rings once: whichever of the refresh and the one-shot comes second finds the run over.
  function end() {
    if (model.timer.status !== 'running') return;
    const clock = host.clock();
    update({ ...model, timer: timerReducer(model.timer, { type: 'end' }, clock), now: clock });
    host.chime.play();
  }

  function update(next: TimerModel) {
    model = next;
    schedule();
    for (const listener of [...listeners]) listener();
  }

  return {
    getModel: () => model,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      if (refresh !== undefined) host.clearInterval(refresh);
      if (ending) host.clearTimeout(ending.handle);
      refresh = undefined;
      ending = undefined;
      listeners.clear();
    },
  };
}
