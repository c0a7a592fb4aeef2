// The shape of the page's countdown timer and stopwatch, the pure transitions that change them,
// the helpers the bar reads them with, and the flags the frame derives from them.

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
  // Whether a view needs every refresh (the panel's progress and tenths) or only a new compact
  // clock text, once a second: each change of the model wakes and redraws the page.
  setFine(fine: boolean): void;
}

export const DEFAULT_TIMER_MS = 300_000;

export function remainingMs(timer: TimerState, t: number): number {
  if (timer.status === 'running' && timer.endsAt !== null) return Math.max(0, timer.endsAt - t);
  if (timer.status === 'paused') return timer.leftMs;
  if (timer.status === 'done') return 0;
  return timer.durationMs;
}

// A clock set back before the start counts the running part as nothing, never less.
export function elapsedMs(stopwatch: StopwatchState, t: number): number {
  return stopwatch.bankedMs + (stopwatch.startedAt !== null ? Math.max(0, t - stopwatch.startedAt) : 0);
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

// The whole second the compact clock shows, or null for no clock: a countdown rounds up (as
// formatCountdown does), a stopwatch down. A running timer wins over a running stopwatch.
export function clockSecond(model: Pick<TimerModel, 'timer' | 'stopwatch' | 'now'>): number | null {
  const { timer, stopwatch, now } = model;
  if (timer.status === 'running' || timer.status === 'paused')
    return Math.ceil(remainingMs(timer, now) / 1000);
  if (stopwatch.startedAt !== null) return Math.floor(elapsedMs(stopwatch, now) / 1000);
  return null;
}

// How long after `t` the compact clock shows its next second, so that a refresh can wait for
// exactly that; 0 once a countdown's end has passed.
export function msToNextSecond(timer: TimerState, stopwatch: StopwatchState, t: number): number {
  if (timer.status === 'running' && timer.endsAt !== null) {
    const left = timer.endsAt - t;
    return left <= 0 ? 0 : left % 1000 || 1000;
  }
  return 1000 - (elapsedMs(stopwatch, t) % 1000);
}

export function timerFlags(model: Pick<TimerModel, 'timer' | 'stopwatch' | 'now'>): TimerFlags {
  const second = clockSecond(model);
  const clock = second === null ? null : formatTenths(second * 10, false);
  return { ringing: model.timer.status === 'done', ticking: clock !== null, clock };
}

export const TIMER_STORAGE_KEY = 'tovalo.timer.duration';
export const MIN_TIMER_MS = 60_000;
export const MAX_TIMER_MS = 36_000_000;
export const SNOOZE_MS = 60_000;
// How often the page's clock is read again while a view asks for every refresh; otherwise the
// refresh waits for the compact clock's next second.
export const REFRESH_MS = 100;

export function clampDuration(ms: number): number {
  return Math.min(MAX_TIMER_MS, Math.max(MIN_TIMER_MS, ms));
}

// The length chosen last time, or the default for anything that isn't a length we could have
// stored ourselves.
export function restoreDuration(storage: Pick<Storage, 'getItem'> | undefined): number {
  try {
    const text = storage?.getItem(TIMER_STORAGE_KEY);
    if (text === null || text === undefined || text.trim() === '') return DEFAULT_TIMER_MS;
    const ms = Number(text);
    return Number.isFinite(ms) && ms >= MIN_TIMER_MS && ms <= MAX_TIMER_MS ? ms : DEFAULT_TIMER_MS;
  } catch {
    return DEFAULT_TIMER_MS;
  }
}

export function initialTimer(durationMs: number): TimerState {
  return { durationMs, status: 'idle', endsAt: null, leftMs: 0 };
}

export const initialStopwatch: StopwatchState = { startedAt: null, bankedMs: 0, laps: [] };

export type TimerAction =
  | { type: 'setDuration'; ms: number }
  | { type: 'start' }
  | { type: 'pause' }
  | { type: 'reset' }
  | { type: 'snooze' }
  // The end time has passed.
  | { type: 'end' };

export type StopwatchAction = { type: 'start' | 'pause' | 'lap' | 'reset' };

// Each action builds a new record from the old one and the clock at the moment it runs; an
// action that changes nothing returns the record it was given.
export function timerReducer(state: TimerState, action: TimerAction, clock: number): TimerState {
  switch (action.type) {
    case 'setDuration':
      // A run keeps the length it started with; the new one applies from the next idle start.
      return state.status === 'idle' ? { ...state, durationMs: clampDuration(action.ms) } : state;
    case 'start': {
      const runMs = state.status === 'paused' ? state.leftMs : state.durationMs;
      return { ...state, status: 'running', endsAt: clock + runMs, leftMs: 0 };
    }
    case 'pause':
      if (state.status !== 'running' || state.endsAt === null) return state;
      return { ...state, status: 'paused', leftMs: Math.max(0, state.endsAt - clock), endsAt: null };
    case 'reset':
      return { ...state, status: 'idle', endsAt: null, leftMs: 0 };
    case 'snooze':
      return { ...state, status: 'running', endsAt: clock + SNOOZE_MS, leftMs: 0 };
    case 'end':
      return state.status === 'running' ? { ...state, status: 'done', endsAt: null } : state;
  }
}

export function stopwatchReducer(
  state: StopwatchState,
  action: StopwatchAction,
  clock: number,
): StopwatchState {
  const running = state.startedAt !== null;
  switch (action.type) {
    case 'start':
      return running ? state : { ...state, startedAt: clock };
    case 'pause':
      if (state.startedAt === null) return state;
      return { ...state, bankedMs: elapsedMs(state, clock), startedAt: null };
    case 'lap':
      return running ? { ...state, laps: [...state.laps, elapsedMs(state, clock)] } : state;
    case 'reset':
      return initialStopwatch;
  }
}

// Whether the page's clock has to move: a paused timer stands still and needs no refresh.
export function isCounting(timer: TimerState, stopwatch: StopwatchState): boolean {
  return timer.status === 'running' || stopwatch.startedAt !== null;
}
