import { expect, test } from 'vitest';
import {
  clockSecond,
  formatCountdown,
  formatElapsed,
  msToNextSecond,
  timerFlags,
  type StopwatchState,
  type TimerState,
} from './timerModel';

test.each([
  [200, '0:01'],
  [0, '0:00'],
  [36_000_000, '10:00:00'],
  [65_000, '1:05'],
])('countdown %i reads %s', (ms, want) => expect(formatCountdown(ms)).toBe(want));

test.each([
  [3_723_400, false, '1:02:03'],
  [3_723_400, true, '1:02:03.4'],
  [61_250, false, '1:01'],
  [61_250, true, '1:01.2'],
])('elapsed %i (tenths %s) reads %s', (ms, tenths, want) =>
  expect(formatElapsed(ms, tenths)).toBe(want));

const timer = (patch: Partial<TimerState>): TimerState => ({
  durationMs: 300_000,
  status: 'idle',
  endsAt: null,
  leftMs: 0,
  ...patch,
});
const stopped = { startedAt: null, bankedMs: 0, laps: [] };

test.each([
  { name: 'at rest', t: timer({}), sw: stopped, want: { ringing: false, ticking: false, clock: null } },
  { name: 'done rings', t: timer({ status: 'done' }), sw: stopped, want: { ringing: true, ticking: false, clock: null } },
  { name: 'a paused timer shows what is left', t: timer({ status: 'paused', leftMs: 12_300 }), sw: stopped, want: { ticking: true, clock: '0:13' } },
  { name: 'a running timer wins over the stopwatch', t: timer({ status: 'running', endsAt: 1_059_000 }), sw: { startedAt: 0, bankedMs: 0, laps: [] }, want: { clock: '0:59' } },
  { name: 'a running stopwatch ticks', t: timer({}), sw: { startedAt: 1_000_000 - 61_250, bankedMs: 0, laps: [] }, want: { clock: '1:01' } },
  { name: 'a paused stopwatch shows no clock', t: timer({}), sw: { startedAt: null, bankedMs: 5000, laps: [] }, want: { ticking: false, clock: null } },
])('$name', ({ t, sw, want }) => {
  expect(timerFlags({ timer: t, stopwatch: sw, now: 1_000_000 })).toMatchObject(want);
});

const now = 1_000_000;
const ends = (leftMs: number) => timer({ status: 'running', endsAt: now + leftMs });
const since = (ms: number, bankedMs = 0): StopwatchState => ({ startedAt: now - ms, bankedMs, laps: [] });

// The second the compact clock shows, and how long until it shows the next one.
test.each([
  { name: 'nothing counts', t: timer({}), sw: stopped, second: null },
  { name: 'a countdown at its start', t: ends(300_000), sw: stopped, second: 300, nextMs: 1_000 },
  { name: 'a countdown just past a second', t: ends(299_999), sw: stopped, second: 300, nextMs: 999 },
  { name: 'a countdown on a second', t: ends(299_000), sw: stopped, second: 299, nextMs: 1_000 },
  { name: 'a countdown in its last tenth', t: ends(1), sw: stopped, second: 1, nextMs: 1 },
  { name: 'a countdown past its end', t: ends(-5), sw: stopped, second: 0, nextMs: 0 },
  { name: 'a paused countdown', t: timer({ status: 'paused', leftMs: 12_300 }), sw: stopped, second: 13 },
  { name: 'a done countdown shows none', t: timer({ status: 'done' }), sw: stopped, second: null },
  { name: 'the countdown wins over the stopwatch', t: ends(1_500), sw: since(200), second: 2, nextMs: 500 },
  { name: 'a stopwatch just before a second', t: timer({}), sw: since(999), second: 0, nextMs: 1 },
  { name: 'a stopwatch on a second', t: timer({}), sw: since(1_000), second: 1, nextMs: 1_000 },
  { name: 'a stopwatch with time banked', t: timer({}), sw: since(300, 1_400), second: 1, nextMs: 300 },
  { name: 'a stopwatch started after now (clock set back)', t: timer({}), sw: since(-60_000, 2_500), second: 2, nextMs: 500 },
])('$name', ({ t, sw, second, nextMs }) => {
  expect(clockSecond({ timer: t, stopwatch: sw, now })).toBe(second);
  if (nextMs !== undefined) expect(msToNextSecond(t, sw, now)).toBe(nextMs);
});
