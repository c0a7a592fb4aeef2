// The shape of the page's countdown timer and stopwatch, the pure helpers the bar reads them
// with, and the flags the frame derives from them.

export interface TimerState {
  durationMs: number;
  status: 'idle' | 'running' | 'paused' | 'done';
  endsAt: number | null;
  leftMs: number;
}

export interface StopwatchState {
  startedAt: number | null;
  bankedMs: number;
  laps: readonly number[];
}

export interface TimerModel {
  timer: TimerState;
  stopwatch: StopwatchState;
  now: number;
  timerActions: {
    setDuration(ms: number): void;
    start(): void;
    pause(): void;
    reset(): void;
    snooze(): void;
  };
  stopwatchActions: { start(): void; pause(): void; lap(): void; reset(): void };
}

export const DEFAULT_TIMER_MS = 300_000;

export function remainingMs(timer: TimerState, t: number): number {
  if (timer.status === 'running' && timer.endsAt !== null) return Math.max(0, timer.endsAt - t);
  if (timer.status === 'paused') return timer.leftMs;
  if (timer.status === 'done') return 0;
  return timer.durationMs;
}

export function elapsedMs(stopwatch: StopwatchState, t: number): number {
  return stopwatch.bankedMs + (stopwatch.startedAt !== null ? t - stopwatch.startedAt : 0);
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatTenths(n: number, tenths: boolean): string {
  const h = Math.floor(n / 36000);
  const m = Math.floor((n % 36000) / 600);
  const s = Math.floor((n % 600) / 10);
  const clock = h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
  return tenths ? `${clock}.${n % 10}` : clock;
}

// Whole seconds, rounded up: 0.2 s left still reads 0:01.
export function formatCountdown(ms: number): string {
  return formatTenths(Math.ceil(ms / 1000) * 10, false);
}

export function formatElapsed(ms: number, tenths = false): string {
  return formatTenths(Math.floor(ms / 100), tenths);
}

export interface TimerFlags {
  ringing: boolean;
  ticking: boolean;
  // The clock the compact bar shows, or null.
  clock: string | null;
}

// A running timer wins over a running stopwatch.
export function timerFlags(model: Pick<TimerModel, 'timer' | 'stopwatch' | 'now'>): TimerFlags {
  const { timer, stopwatch, now } = model;
  let clock: string | null = null;
  if (timer.status === 'running' || timer.status === 'paused')
    clock = formatCountdown(remainingMs(timer, now));
  else if (stopwatch.startedAt !== null) clock = formatElapsed(elapsedMs(stopwatch, now));
  return { ringing: timer.status === 'done', ticking: clock !== null, clock };
}
