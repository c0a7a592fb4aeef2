// Sets and runs the page's countdown timer and stopwatch. Both keep running in the page's model
// whatever the tab shows; the tab only chooses which of the two to draw.

import { useState } from '../../shared/react';
import { durationPhrase } from '../../shared/texts';
import { Icon } from '../icons/Icon';
import {
  MAX_TIMER_MS,
  MIN_TIMER_MS,
  elapsedMs,
  formatCountdown,
  formatElapsed,
  remainingMs,
  type TimerModel,
} from '../timer/timerModel';
import { timeOfDay } from './calendar';
import './controls.css';
import './TimerTab.css';

export const PRESET_MINUTES = [1, 3, 5, 10, 15, 25, 45, 60];
const STEP_MS = 60_000;

type Pane = 'timer' | 'stopwatch';

// Chosen again each time the tab is shown.
export function initialPane({ timer, stopwatch }: Pick<TimerModel, 'timer' | 'stopwatch'>): Pane {
  return stopwatch.startedAt !== null && timer.status !== 'running' ? 'stopwatch' : 'timer';
}

export function TimerTab({ timers }: { timers: TimerModel }) {
  const [pane, setPane] = useState<Pane>(() => initialPane(timers));
  return (
    <div className="timer-tab">
      <div className="segmented" role="tablist" aria-label="Timer or stopwatch">
        {(['timer', 'stopwatch'] as const).map((p) => (
          <button
            key={p}
            type="button"
            role="tab"
            aria-selected={pane === p}
            className={pane === p ? 'segment is-active' : 'segment'}
            onClick={() => setPane(p)}
          >
            {p === 'timer' ? 'Timer' : 'Stopwatch'}
          </button>
        ))}
      </div>
      {pane === 'timer' ? <TimerPane timers={timers} /> : <StopwatchPane timers={timers} />}
    </div>
  );
}

function TimerPane({ timers }: { timers: TimerModel }) {
  const { timer, now, timerActions: act } = timers;
  const settable = timer.status === 'idle' || timer.status === 'done';
  const remaining = remainingMs(timer, now);
  const progress = settable ? 0 : 1 - remaining / timer.durationMs;
  const phrase = durationPhrase(timer.durationMs);
  let caption = 'Pick a length, then start';
  if (timer.status === 'running' && timer.endsAt !== null)
    caption = `${phrase} timer, ends at ${timeOfDay(timer.endsAt)}`;
  else if (timer.status === 'paused') caption = `Paused, ${phrase} timer`;

  return (
    <div className="timer-pane">
      <div className="timer-main">
        <div className="big-clock" aria-live="off">
          {formatCountdown(remaining)}
        </div>
        <div className="timer-progress" aria-hidden="true">
          <div style={{ transform: `scaleX(${progress})` }} />
        </div>
        <div className="timer-caption">{caption}</div>
        <div className="timer-controls">
          {settable ? (
            <>
              <button
                type="button"
                className="round-button is-medium"
                aria-label="One minute less"
                disabled={timer.durationMs <= MIN_TIMER_MS}
                onClick={() => act.setDuration(timer.durationMs - STEP_MS)}
              >
                <Icon name="minus" />
              </button>
              <button type="button" className="nubo-button is-solid" onClick={act.start}>
                <Icon name="play" />
                Start
              </button>
              <button
                type="button"
                className="round-button is-medium"
                aria-label="One minute more"
                disabled={timer.durationMs >= MAX_TIMER_MS}
                onClick={() => act.setDuration(timer.durationMs + STEP_MS)}
              >
                <Icon name="plus" />
              </button>
            </>
          ) : (
            <>
              <button type="button" className="nubo-button" onClick={act.reset}>
                Reset
              </button>
              {timer.status === 'running' ? (
                <button type="button" className="nubo-button is-solid" onClick={act.pause}>
                  <Icon name="pause" />
                  Pause
                </button>
              ) : (
                <button type="button" className="nubo-button is-solid" onClick={act.start}>
                  <Icon name="play" />
                  Resume
                </button>
              )}
            </>
          )}
        </div>
      </div>
      <div className="presets" role="group" aria-label="Timer length">
        {PRESET_MINUTES.map((min) => {
          const ms = min * 60_000;
          return (
            <button
              key={min}
              type="button"
              className={timer.durationMs === ms ? 'preset is-active' : 'preset'}
              disabled={!settable}
              onClick={() => act.setDuration(ms)}
            >
              {min === 60 ? '1 hour' : `${min} min`}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function StopwatchPane({ timers }: { timers: TimerModel }) {
  const { stopwatch, now, stopwatchActions: act } = timers;
  const elapsed = elapsedMs(stopwatch, now);
  const running = stopwatch.startedAt !== null;
  const started = running || elapsed > 0;
  const laps = stopwatch.laps;
  return (
    <div className="timer-pane">
      <div className="timer-main">
        <div className="big-clock" aria-live="off">
          {formatElapsed(elapsed, true)}
        </div>
        <div className="timer-caption">
          {running ? 'Running' : started ? 'Paused' : 'Start, then add laps as you go'}
        </div>
        <div className="timer-controls">
          {running ? (
            <button type="button" className="nubo-button" onClick={act.lap}>
              Lap
            </button>
          ) : started ? (
            <button type="button" className="nubo-button" onClick={act.reset}>
              Reset
            </button>
          ) : null}
          {running ? (
            <button type="button" className="nubo-button is-solid" onClick={act.pause}>
              <Icon name="pause" />
              Pause
            </button>
          ) : (
            <button type="button" className="nubo-button is-solid" onClick={act.start}>
              <Icon name="play" />
              {started ? 'Resume' : 'Start'}
            </button>
          )}
        </div>
      </div>
      {laps.length > 0 ? (
        <ol className="laps" aria-label="Laps" reversed>
          {laps
            .map((at, i) => ({ n: i + 1, at, split: at - (i > 0 ? laps[i - 1] : 0) }))
            .reverse()
            .map(({ n, at, split }) => (
              <li key={n} className="lap">
                <span className="lap-n">{`Lap ${n}`}</span>
                <span className="lap-split">{formatElapsed(split, true)}</span>
                <span className="lap-at">{formatElapsed(at, true)}</span>
              </li>
            ))}
        </ol>
      ) : (
        <div className="laps-empty">Laps show up here.</div>
      )}
    </div>
  );
}
