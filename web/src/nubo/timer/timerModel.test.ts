import { expect, test } from 'vitest';
import { formatCountdown, formatElapsed, timerFlags, type TimerState } from './timerModel';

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
