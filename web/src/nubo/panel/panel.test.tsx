import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { CalendarEvent } from '../../api';
import type { DecisionRecord, HistoryEntry } from '../state/types';
import { restingTimerModel } from '../timer/useTimerModel';
import type { TimerModel } from '../timer/timerModel';
import { createConversation } from '../chat';
import { ExpandedPanel, type ExpandedPanelProps } from './ExpandedPanel';

const NOW = new Date(2026, 11, 16, 15, 0).getTime();
beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
  vi.useFakeTimers({ now: NOW, toFake: ['Date', 'setInterval', 'clearInterval'] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function timers(patch: Partial<Pick<TimerModel, 'timer' | 'stopwatch'>> = {}): TimerModel {
  const base = restingTimerModel(NOW);
  return { ...base, timer: { ...base.timer, ...patch.timer }, stopwatch: { ...base.stopwatch, ...patch.stopwatch } };
}

const entry = (patch: Partial<HistoryEntry>): HistoryEntry => ({
  id: 'os-1',
  app: 'Slack',
  title: 'Standup moved',
  body: '',
  icon: null,
  receivedAt: NOW - 5 * 60_000,
  ...patch,
});

function panel(patch: Partial<ExpandedPanelProps> = {}) {
  const props: ExpandedPanelProps = {
    tab: 'home',
    onTab: vi.fn(),
    media: null,
    onMedia: vi.fn(),
    history: [],
    unseen: 0,
    onClearHistory: vi.fn(),
    decisions: [],
    timers: timers(),
    onSettings: vi.fn(),
    calendar: [],
    asked: 0,
    chat: createConversation(),
    chatgpt: { connected: false, busy: false, planUsage: false },
    pinned: false,
    onPin: vi.fn(),
    ...patch,
  };
  return { props, ...render(<ExpandedPanel {...props} />) };
}

test.each([
  [0, null],
  [9, '9'],
  [10, '9+'],
])('%i unseen notifications show the badge %s', (unseen, want) => {
  const { container } = panel({ unseen });
  expect(container.querySelector('.tab-badge')?.textContent ?? null).toBe(want);
});

test.each([
  ['a running stopwatch on another tab', 'home', { stopwatch: { startedAt: NOW, bankedMs: 0, laps: [] } }, true],
  ['a running stopwatch on the Timer tab', 'timer', { stopwatch: { startedAt: NOW, bankedMs: 0, laps: [] } }, false],
  ['a running timer', 'media', { timer: { durationMs: 60_000, status: 'running', endsAt: NOW + 1, leftMs: 0 } }, true],
  ['a paused timer', 'home', { timer: { durationMs: 60_000, status: 'paused', endsAt: null, leftMs: 5 } }, false],
  ['a paused stopwatch', 'home', { stopwatch: { startedAt: null, bankedMs: 5000, laps: [] } }, false],
] as const)('running dot: %s', (_name, tab, patch, dot) => {
  const { container } = panel({ tab, timers: timers(patch as never) });
  expect(container.querySelector('.tab-dot[aria-label="running"]') !== null).toBe(dot);
});

test('tabs: only the current one is labelled; a click and the arrow keys switch', () => {
  const { props, getAllByRole, getByRole } = panel({ tab: 'home' });
  expect(getAllByRole('tab').map((t) => t.getAttribute('aria-selected'))).toEqual([
    'true', 'false', 'false', 'false', 'false', 'false',
  ]);
  expect(document.querySelectorAll('.tab-label')).toHaveLength(1);
  fireEvent.click(getByRole('tab', { name: 'Claude' }));
  fireEvent.keyDown(getByRole('tab', { name: 'Home' }), { key: 'ArrowLeft' });
  fireEvent.keyDown(getByRole('tab', { name: 'Home' }), { key: 'End' });
  expect(vi.mocked(props.onTab).mock.calls).toEqual([['claude'], ['chatgpt'], ['chatgpt']]);
});

test('the lock shows on ChatGPT or while pinned, and flips the pin', () => {
  expect(panel({ tab: 'home' }).queryByRole('button', { name: /^Lock/ })).toBeNull();
  cleanup();
  const onChat = panel({ tab: 'chatgpt' });
  fireEvent.click(onChat.getByRole('button', { name: 'Lock: keep the notch open' }));
  expect(onChat.props.onPin).toHaveBeenCalledWith(true);
  cleanup();
  const pinned = panel({ tab: 'home', pinned: true });
  const unlock = pinned.getByRole('button', { name: 'Unlock: close the notch as usual' });
  expect([unlock.getAttribute('aria-pressed'), unlock.title]).toEqual(['true', 'Unlock']);
  fireEvent.click(unlock);
  expect(pinned.props.onPin).toHaveBeenCalledWith(false);
  fireEvent.click(pinned.getByRole('button', { name: 'Open settings' }));
  expect(pinned.props.onSettings).toHaveBeenCalled();
});

const standup: CalendarEvent = {
  id: 'e', title: 'Standup', start: new Date(NOW + 20 * 60_000).toISOString(),
  end: new Date(NOW + 50 * 60_000).toISOString(), allDay: false, calendar: 'Work', link: 'https://example.com/x',
};

test('Home: the next event wins over the latest notification, which wins over nothing', () => {
  const withEvent = panel({ calendar: [standup], history: [entry({})] });
  expect(withEvent.container.querySelector('.up-next-title')?.textContent).toBe('Standup');
  expect(withEvent.container.querySelector('.up-next-when')?.textContent).toMatch(/^In 20 min, at /);
  expect(withEvent.getByRole('button', { name: 'Open' })).toBeTruthy();
  expect(withEvent.container.querySelector('.home-latest')).toBeNull();
  cleanup();

  const latest = panel({ history: [entry({})] });
  const button = latest.container.querySelector<HTMLElement>('.home-latest')!;
  // An empty body gives its line to the app name.
  expect(button.querySelector('.latest-body')?.textContent).toBe('Slack');
  expect(button.querySelector('.latest-time')?.textContent).toBe('5m');
  fireEvent.click(button);
  expect(latest.props.onTab).toHaveBeenCalledWith('notifications');
  cleanup();

  const empty = panel();
  expect(empty.container.querySelector('.empty-title')?.textContent).toBe('Nothing playing');
  expect(empty.container.querySelector('.calendar-grid')).not.toBeNull();
  expect(empty.container.querySelector('.up-next, .home-latest')).toBeNull();
});

test('the transport sends its three actions and names play by the state', () => {
  const media = { title: 'T', artist: 'A', playing: false, artwork: null, app: null };
  const { props, getByRole, container } = panel({ tab: 'media', media });
  for (const name of ['Previous', 'Play', 'Next']) fireEvent.click(getByRole('button', { name }));
  expect(vi.mocked(props.onMedia).mock.calls.flat()).toEqual(['previous', 'play_pause', 'next']);
  // No app, no "Playing in" line.
  expect(container.querySelector('.player-app')).toBeNull();
});

test('month calendar: "Today" shows only away from the current month', () => {
  const { getByRole, queryByRole, container } = panel();
  const month = () => container.querySelector('.calendar-month')?.textContent;
  const start = month();
  expect(queryByRole('button', { name: 'Today' })).toBeNull();
  fireEvent.click(getByRole('button', { name: 'Next month' }));
  expect(month()).not.toBe(start);
  expect(getByRole('button', { name: 'Today' })).toBeTruthy();
  fireEvent.click(getByRole('button', { name: 'Previous month' }));
  expect(month()).toBe(start);
  expect(queryByRole('button', { name: 'Today' })).toBeNull();
  expect(container.querySelectorAll('.calendar-day.is-today')).toHaveLength(1);
});

test.each([
  [[entry({})], '1 notification'],
  [[entry({ id: 'a', body: 'hi' }), entry({ id: 'b' })], '2 notifications'],
])('the history head counts %#', (history, head) => {
  const { container, props, getByRole } = panel({ tab: 'notifications', history });
  expect(container.querySelector('.list-head span')?.textContent).toBe(head);
  expect(container.querySelectorAll('.list-body')).toHaveLength(history.filter((h) => h.body).length);
  fireEvent.click(getByRole('button', { name: 'Clear all' }));
  expect(props.onClearHistory).toHaveBeenCalled();
});

test('the Claude tab labels each decision', () => {
  const request = { id: 'claude-1', tool: 'Bash', command: 'ls', cwd: '/', permission_suggestions: null };
  const decisions: DecisionRecord[] = (['allow', 'deny', 'ask', 'always_allow'] as const).map((decision, i) => ({
    request,
    decision,
    at: NOW - i * 3_600_000,
  }));
  const { container } = panel({ tab: 'claude', decisions });
  const rows = [...container.querySelectorAll('.decision')].map((d) => [
    d.querySelector('.decision-text')?.className,
    d.querySelector('.decision-text')?.textContent,
    d.querySelector('.list-time')?.textContent,
  ]);
  expect(rows).toEqual([
    ['decision-text is-allow', 'Approved', 'now'],
    ['decision-text is-deny', 'Denied', '1h'],
    ['decision-text is-ask', 'Sent to terminal', '2h'],
    ['decision-text is-always_allow', 'Always allowed', '3h'],
  ]);
});

test('the Claude tab draws a past command as the card did, marks and all', () => {
  const request = {
    id: 'claude-1',
    tool: 'Ba\u200bsh',
    command: 'echo hello \u202e; touch f #',
    cwd: '/',
    permission_suggestions: null,
  };
  const { container } = panel({ tab: 'claude', decisions: [{ request, decision: 'allow', at: NOW }] });
  const command = container.querySelector('.decision-command bdi');
  expect(command?.textContent).toBe('echo hello <U+202E>; touch f #');
  expect(command?.querySelector('.perm-control')?.textContent).toBe('<U+202E>');
  expect(container.querySelector('bdi.tool-chip .perm-control')?.textContent).toBe('<U+200B>');
});

test('the panel ticks every 15 s and stops when it goes away', () => {
  const { container, unmount } = panel();
  expect(vi.getTimerCount()).toBe(1);
  const before = container.querySelector('.clock')?.textContent;
  act(() => vi.advanceTimersByTime(60_000));
  expect(container.querySelector('.clock')?.textContent).not.toBe(before);
  unmount();
  expect(vi.getTimerCount()).toBe(0);
});

test.each([
  ['a meeting link and a location', { link: 'https://acme.zoom.us/j/1', location: 'Room 4' }, ', Room 4', 'Join'],
  ['another link, no location', { link: 'https://example.com/doc', location: null }, 'at \\d', 'Open'],
  ['neither', { link: null, location: '' }, 'at \\d', null],
])('up-next row with %s', (_name, patch, whenEnd, button) => {
  const { container } = panel({ calendar: [{ ...standup, ...patch }] });
  expect(container.querySelector('.up-next-when')?.textContent).toMatch(new RegExp(`${whenEnd}[^,]*$`));
  expect(container.querySelector('.up-next-button')?.textContent ?? null).toBe(button);
});

test('a notification row opens to its whole text and closes again', () => {
  const long = 'The nightly build failed on three runners. '.repeat(8);
  const { container, getByRole } = panel({ tab: 'notifications', history: [entry({ body: long })] });
  const row = getByRole('button', { name: /Standup moved/ });
  expect(row.getAttribute('aria-expanded')).toBe('false');
  fireEvent.click(row);
  expect(row.getAttribute('aria-expanded')).toBe('true');
  expect(container.querySelector('.list-body')?.textContent).toBe(long);
  fireEvent.click(row);
  expect(row.getAttribute('aria-expanded')).toBe('false');
});
