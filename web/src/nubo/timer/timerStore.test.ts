import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createTimerStore, type TimerHost } from './timerStore';
import {
  TIMER_STORAGE_KEY,
  elapsedMs,
  formatCountdown,
  formatElapsed,
  remainingMs,
  restoreDuration,
  timerFlags,
} from './timerModel';
import { useSteadyTimerModel, useTimerModel } from './useTimerModel';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    items,
  };
}

let chime: { ensure: ReturnType<typeof vi.fn<() => void>>; play: ReturnType<typeof vi.fn<() => void>> };
beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  chime = { ensure: vi.fn<() => void>(), play: vi.fn<() => void>() };
});
afterEach(() => vi.useRealTimers());

function makeStore(storage = memoryStorage()) {
  // Each time the store's timers wake the page.
  const wakes = { count: 0 };
  const counted = (run: () => void) => () => {
    wakes.count++;
    run();
  };
  const host: TimerHost = {
    clock: Date.now,
    storage,
    chime,
    setInterval: (run, ms) => setInterval(counted(run), ms),
    clearInterval: (h) => clearInterval(h),
    setTimeout: (run, ms) => setTimeout(counted(run), ms),
    clearTimeout: (h) => clearTimeout(h),
  };
  const store = createTimerStore(host);
  return { store, storage, get: store.getModel, wakes };
}

test.each([
  ['90000', 90_000],
  ['59999', 300_000],
  ['36000001', 300_000],
  ['x', 300_000],
  ['', 300_000],
  [undefined, 300_000],
])('a stored length of %s restores %i ms', (stored, want) => {
  const storage = memoryStorage(stored === undefined ? {} : { [TIMER_STORAGE_KEY]: stored });
  expect(restoreDuration(storage)).toBe(want);
  expect(makeStore(storage).get().timer.durationMs).toBe(want);
});

test('storage that cannot be read restores the default', () => {
  const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => {} };
  expect(restoreDuration(broken)).toBe(300_000);
});

test('a length is clamped, stored, and applied only while idle', () => {
  const { get, storage } = makeStore();
  get().timerActions.setDuration(30_000);
  expect([get().timer.durationMs, storage.items.get(TIMER_STORAGE_KEY)]).toEqual([60_000, '60000']);
  get().timerActions.setDuration(40_000_000);
  expect([get().timer.durationMs, storage.items.get(TIMER_STORAGE_KEY)]).toEqual([36_000_000, '36000000']);
  get().timerActions.start();
  get().timerActions.setDuration(120_000);
  expect(get().timer.durationMs).toBe(36_000_000);
  expect(storage.items.get(TIMER_STORAGE_KEY)).toBe('120000');
});

test('a failed write still sets the length', () => {
  const storage = { getItem: () => null, setItem: () => { throw new Error('full'); } };
  const { get } = makeStore(storage as never);
  get().timerActions.setDuration(180_000);
  expect(get().timer.durationMs).toBe(180_000);
});

test('pause keeps what is left and a start runs exactly that long, then rings once', () => {
  const { get } = makeStore();
  get().timerActions.setDuration(60_000);
  get().timerActions.start();
  expect(chime.ensure).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(60_000 - 12_300);
  get().timerActions.pause();
  expect(get().timer).toMatchObject({ status: 'paused', leftMs: 12_300, endsAt: null });
  // A paused timer schedules nothing at all.
  expect(vi.getTimerCount()).toBe(0);
  vi.advanceTimersByTime(5_000);
  get().timerActions.start();
  vi.advanceTimersByTime(12_299);
  expect(get().timer.status).toBe('running');
  expect(formatCountdown(remainingMs(get().timer, get().now))).toBe('0:01');
  vi.advanceTimersByTime(1);
  expect(get().timer).toMatchObject({ status: 'done', endsAt: null });
  expect(chime.play).toHaveBeenCalledTimes(1);
  // The alarm waits in silence: no refresh, no second chime.
  expect(vi.getTimerCount()).toBe(0);
  vi.advanceTimersByTime(600_000);
  expect(chime.play).toHaveBeenCalledTimes(1);
});

test('snooze rings again a minute later; a start from done runs the full length', () => {
  const { get } = makeStore();
  get().timerActions.setDuration(120_000);
  get().timerActions.start();
  vi.advanceTimersByTime(120_000);
  expect(get().timer.status).toBe('done');
  get().timerActions.snooze();
  expect(get().timer).toMatchObject({ status: 'running', durationMs: 120_000 });
  vi.advanceTimersByTime(59_999);
  expect(get().timer.status).toBe('running');
  vi.advanceTimersByTime(1);
  expect(get().timer.status).toBe('done');
  expect(chime.play).toHaveBeenCalledTimes(2);
  get().timerActions.start();
  expect(get().timer.endsAt).toBe(Date.now() + 120_000);
  get().timerActions.reset();
  expect(get().timer).toEqual({ durationMs: 120_000, status: 'idle', endsAt: null, leftMs: 0 });
  expect(vi.getTimerCount()).toBe(0);
});

test('the clock refreshes every 100 ms only while something counts', () => {
  const { get, store } = makeStore();
  get().setFine(true);
  const listener = vi.fn();
  store.subscribe(listener);
  vi.advanceTimersByTime(1_000);
  expect(vi.getTimerCount()).toBe(0);
  expect(listener).not.toHaveBeenCalled();
  const sw = get().stopwatchActions;
  sw.start();
  expect(vi.getTimerCount()).toBe(1);
  vi.advanceTimersByTime(250);
  expect(get().now).toBe(Date.now() - 50);
  sw.pause();
  expect(vi.getTimerCount()).toBe(0);
  const calls = listener.mock.calls.length;
  vi.advanceTimersByTime(1_000);
  expect(listener).toHaveBeenCalledTimes(calls);
});

test('without a view asking for every refresh, the page wakes once for each new clock text', () => {
  const { get, store, wakes } = makeStore();
  const listener = vi.fn();
  store.subscribe(listener);
  get().timerActions.start();
  const started = listener.mock.calls.length;
  vi.advanceTimersByTime(3_050);
  // 5:00 -> 4:59 -> 4:58 -> 4:57, each on the second it changes.
  expect([listener.mock.calls.length - started, wakes.count]).toEqual([3, 3]);
  expect(formatCountdown(remainingMs(get().timer, get().now))).toBe('4:57');
  get().setFine(true);
  expect(get().now).toBe(Date.now());
  vi.advanceTimersByTime(300);
  expect(listener.mock.calls.length - started).toBe(7);
  // Back to whole seconds, on the countdown's own: 4:57 shows for 650 ms more.
  get().setFine(false);
  vi.advanceTimersByTime(649);
  expect(listener.mock.calls.length - started).toBe(7);
  vi.advanceTimersByTime(1);
  expect(formatCountdown(remainingMs(get().timer, get().now))).toBe('4:56');
  // A pause and a start half a second later move the second the refresh waits for.
  get().timerActions.pause();
  vi.advanceTimersByTime(500);
  get().timerActions.start();
  const woken = wakes.count;
  vi.advanceTimersByTime(999);
  expect(formatCountdown(remainingMs(get().timer, get().now))).toBe('4:56');
  vi.advanceTimersByTime(1);
  expect(formatCountdown(remainingMs(get().timer, get().now))).toBe('4:55');
  expect(wakes.count - woken).toBe(1);
});

test('stopwatch: laps are cumulative, a lap while stopped and a second pause do nothing', () => {
  const { get } = makeStore();
  const sw = get().stopwatchActions;
  sw.lap();
  sw.start();
  vi.advanceTimersByTime(10_000);
  sw.lap();
  vi.advanceTimersByTime(15_000);
  sw.lap();
  sw.pause();
  vi.advanceTimersByTime(5_000);
  sw.pause();
  sw.lap();
  expect(get().stopwatch).toEqual({ startedAt: null, bankedMs: 25_000, laps: [10_000, 25_000] });
  sw.start();
  sw.start();
  vi.advanceTimersByTime(1_000);
  sw.pause();
  expect(get().stopwatch.bankedMs).toBe(26_000);
  sw.reset();
  expect(get().stopwatch).toEqual({ startedAt: null, bankedMs: 0, laps: [] });
});

test('dispose leaves nothing scheduled', () => {
  const { get, store } = makeStore();
  get().timerActions.start();
  get().stopwatchActions.start();
  expect(vi.getTimerCount()).toBe(2);
  store.dispose();
  expect(vi.getTimerCount()).toBe(0);
});

test('a countdown whose end passed during a suspend ends at the next refresh, and rings once', () => {
  const { get } = makeStore();
  get().timerActions.setDuration(60_000);
  get().timerActions.start();
  vi.advanceTimersByTime(10_000);
  // The clock jumps (a resume, a forward step) while the one-shot end is still due in 50 s.
  vi.setSystemTime(Date.now() + 300_000);
  vi.advanceTimersByTime(1_000);
  expect(get().timer.status).toBe('done');
  expect(chime.play).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(60_000);
  expect(chime.play).toHaveBeenCalledTimes(1);
  expect(vi.getTimerCount()).toBe(0);
});

test('a stopwatch never shows less than nothing after the clock is set back', () => {
  const { get } = makeStore();
  get().setFine(true);
  const sw = get().stopwatchActions;
  sw.start();
  vi.advanceTimersByTime(2_000);
  vi.setSystemTime(Date.now() - 60_000);
  vi.advanceTimersByTime(100);
  expect(formatElapsed(elapsedMs(get().stopwatch, get().now), true)).toBe('0:00.0');
  sw.pause();
  expect(get().stopwatch.bankedMs).toBe(0);
});

test('the frame renders again only when a run starts or stops, the clock with every second', () => {
  const { store } = makeStore();
  let frameRenders = 0;
  const frame = renderHook(() => {
    frameRenders++;
    return useSteadyTimerModel(store);
  });
  const clock = renderHook(() => timerFlags(useTimerModel(store)).clock);
  act(() => store.getModel().timerActions.start());
  expect(timerFlags(frame.result.current).ticking).toBe(true);
  const started = frameRenders;
  act(() => void vi.advanceTimersByTime(5_000));
  expect(clock.result.current).toBe('4:55');
  expect(frameRenders).toBe(started);
  act(() => store.getModel().timerActions.pause());
  expect(frame.result.current.timer.status).toBe('paused');
  expect(frameRenders).toBe(started + 1);
});
