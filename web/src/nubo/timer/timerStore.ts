// The page's one timer and stopwatch: the pure transitions driven by the page's clock, the
// refresh while something counts (every 100 ms while a view asks for it, otherwise once for each
// second the compact clock shows, and told to the views only when that second changes), the end
// of a run with its chime (one-shot, or the refresh once the end time has passed), and the chosen
// length kept in local storage. Clock, timers, storage and sound are handed in, so tests run it on
// a clock of their own.

import type { Chime } from './chime';
import {
  REFRESH_MS,
  TIMER_STORAGE_KEY,
  clampDuration,
  clockSecond,
  initialStopwatch,
  initialTimer,
  isCounting,
  msToNextSecond,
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
  // The fine refresh repeats; the coarse one is set again for each second.
  let refresh: { fine: boolean; handle: Handle } | undefined;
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
      else schedule();
    },
  };

  const refreshClock = () => {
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
  };

  const stopRefresh = () => {
    if (!refresh) return;
    if (refresh.fine) host.clearInterval(refresh.handle);
    else host.clearTimeout(refresh.handle);
    refresh = undefined;
  };

  // Nothing is scheduled unless something counts down or up. The coarse refresh is set again
  // after every change, as a start or a pause moves the second it waits for.
  const schedule = () => {
    const { timer, stopwatch } = model;
    if (refresh && (!refresh.fine || !fine || !isCounting(timer, stopwatch))) stopRefresh();
    if (!refresh && isCounting(timer, stopwatch)) {
      const handle = fine
        ? host.setInterval(refreshClock, REFRESH_MS)
        : host.setTimeout(
            () => {
              refresh = undefined;
              refreshClock();
              // Woken while the same second still shows (a timer that came early, a clock set
              // back): wait again.
              if (!refresh) schedule();
            },
            msToNextSecond(timer, stopwatch, host.clock()),
          );
      refresh = { fine, handle };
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
      stopRefresh();
      if (ending) host.clearTimeout(ending.handle);
      ending = undefined;
      listeners.clear();
    },
  };
}
