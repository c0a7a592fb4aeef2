import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { restingTimerModel } from '../timer/useTimerModel';
import type { StopwatchState, TimerModel, TimerState } from '../timer/timerModel';
import { TimerTab } from './TimerTab';

afterEach(cleanup);

const NOW = 1_000_000;
function model(timer: Partial<TimerState> = {}, stopwatch: Partial<StopwatchState> = {}): TimerModel {
  const base = restingTimerModel(NOW);
  const spy = <T extends object>(actions: T) =>
    Object.fromEntries(Object.keys(actions).map((k) => [k, vi.fn()])) as unknown as T;
  return {
    ...base,
    timer: { ...base.timer, ...timer },
    stopwatch: { ...base.stopwatch, ...stopwatch },
    timerActions: spy(base.timerActions),
    stopwatchActions: spy(base.stopwatchActions),
  };
}

const text = (c: HTMLElement, sel: string) => c.querySelector(sel)?.textContent;
const buttons = (c: HTMLElement, sel: string) =>
  [...c.querySelectorAll<HTMLButtonElement>(`${sel} button`)].map((b) => b.getAttribute('aria-label') ?? b.textContent);

test.each([
  ['1 minute', 60_000, { less: true, more: false }],
  ['10 hours', 36_000_000, { less: false, more: true }],
])('at %s one bound is disabled', (_name, durationMs, disabled) => {
  const { getByRole } = render(<TimerTab timers={model({ durationMs })} />);
  const less = getByRole('button', { name: 'One minute less' }) as HTMLButtonElement;
  const more = getByRole('button', { name: 'One minute more' }) as HTMLButtonElement;
  expect({ less: less.disabled, more: more.disabled }).toEqual(disabled);
});

test('presets: 61 minutes matches none, the last reads 1 hour, a click sets the length', () => {
  const timers = model({ durationMs: 61 * 60_000 });
  const { container, getByRole } = render(<TimerTab timers={timers} />);
  expect(container.querySelector('.preset.is-active')).toBeNull();
  expect(buttons(container, '.presets')).toEqual([
    '1 min', '3 min', '5 min', '10 min', '15 min', '25 min', '45 min', '1 hour',
  ]);
  fireEvent.click(getByRole('button', { name: '25 min' }));
  fireEvent.click(getByRole('button', { name: 'One minute more' }));
  expect(vi.mocked(timers.timerActions.setDuration).mock.calls).toEqual([[1_500_000], [62 * 60_000]]);
});

test('a 5-minute timer: 5:00 through its first second, the captions, the controls', () => {
  const idle = render(<TimerTab timers={model()} />);
  expect(text(idle.container, '.big-clock')).toBe('5:00');
  expect(text(idle.container, '.timer-caption')).toBe('Pick a length, then start');
  expect(buttons(idle.container, '.timer-controls')).toEqual(['One minute less', 'Start', 'One minute more']);
  cleanup();

  const endsAt = NOW + 300_000 - 900;
  const running = model({ status: 'running', endsAt });
  const { container, getByRole } = render(<TimerTab timers={running} />);
  expect(text(container, '.big-clock')).toBe('5:00');
  expect(text(container, '.timer-caption')).toMatch(/^5-minute timer, ends at \d/);
  expect(buttons(container, '.timer-controls')).toEqual(['Reset', 'Pause']);
  expect([...container.querySelectorAll<HTMLButtonElement>('.preset')].every((b) => b.disabled)).toBe(true);
  fireEvent.click(getByRole('button', { name: 'Pause' }));
  expect(running.timerActions.pause).toHaveBeenCalled();
  cleanup();

  const paused = render(<TimerTab timers={model({ status: 'paused', leftMs: 299_000 })} />);
  expect(text(paused.container, '.big-clock')).toBe('4:59');
  expect(text(paused.container, '.timer-caption')).toBe('Paused, 5-minute timer');
  expect(buttons(paused.container, '.timer-controls')).toEqual(['Reset', 'Resume']);
});

test('after a snooze the progress starts a minute from the end and names the chosen length', () => {
  const { container } = render(
    <TimerTab timers={model({ durationMs: 240_000, status: 'running', endsAt: NOW + 60_000 })} />,
  );
  const bar = container.querySelector<HTMLElement>('.timer-progress > *')!;
  expect(bar.style.transform).toBe('scaleX(0.75)');
  expect(text(container, '.timer-caption')).toMatch(/^4-minute timer/);
});

test.each([
  ['only the stopwatch runs', {}, { startedAt: NOW }, 'Stopwatch'],
  ['the timer runs too', { status: 'running' as const, endsAt: NOW + 5000 }, { startedAt: NOW }, 'Timer'],
  ['the stopwatch is paused', {}, { bankedMs: 4000 }, 'Timer'],
])('the pane shown when %s', (_name, timer, stopwatch, pane) => {
  const { container } = render(<TimerTab timers={model(timer, stopwatch)} />);
  expect(text(container, '.segment.is-active')).toBe(pane);
});

test('stopwatch: paused, reset and laps newest first with their splits', () => {
  const timers = model({}, { startedAt: null, bankedMs: 45_000, laps: [10_000, 25_000, 45_000] });
  const { container, getByRole } = render(<TimerTab timers={timers} />);
  fireEvent.click(getByRole('tab', { name: 'Stopwatch' }));
  expect(text(container, '.big-clock')).toBe('0:45.0');
  expect(text(container, '.timer-caption')).toBe('Paused');
  expect(buttons(container, '.timer-controls')).toEqual(['Reset', 'Resume']);
  const laps = [...container.querySelectorAll('.lap')].map((l) => [...l.children].map((c) => c.textContent));
  expect(laps).toEqual([
    ['Lap 3', '0:20.0', '0:45.0'],
    ['Lap 2', '0:15.0', '0:25.0'],
    ['Lap 1', '0:10.0', '0:10.0'],
  ]);
  fireEvent.click(getByRole('button', { name: 'Reset' }));
  expect(timers.stopwatchActions.reset).toHaveBeenCalled();
  cleanup();

  const fresh = render(<TimerTab timers={model({}, { startedAt: NOW - 7_300 })} />);
  expect(text(fresh.container, '.big-clock')).toBe('0:07.3');
  expect(buttons(fresh.container, '.timer-controls')).toEqual(['Lap', 'Pause']);
  expect(text(fresh.container, '.laps-empty')).toBe('Laps show up here.');
});
