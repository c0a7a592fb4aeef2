import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import * as commands from './commands';
import * as defaults from './defaults';

// No bridge is installed here: every wrapper answers as outside the host.
const c = commands;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(Date.UTC(2025, 0, 15, 10, 0, 0, 0));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.history.replaceState(null, '', '/');
});

test('the sample answers', async () => {
  await expect(c.checkForUpdates()).resolves.toBeNull();
  await expect(c.currentMedia()).resolves.toBeNull();
  await expect(c.accountsStatus()).resolves.toEqual({
    google: { connected: false, busy: false, planUsage: false },
    chatgpt: { connected: false, busy: false, planUsage: false },
  });
  await expect(c.chatgptModels()).resolves.toEqual([{ id: 'demo-model', label: 'Demo model' }]);
  await expect(c.listMonitors()).resolves.toEqual([
    { name: 'DISPLAY1', label: 'Display 1 — 1920×1080 (primary)', primary: true },
  ]);
  await expect(c.recentNotificationApps()).resolves.toEqual(['Discord', 'WhatsApp', 'Gmail']);
  await expect(c.notifyingApps()).resolves.toEqual([
    'Brave',
    'Discord',
    'Google Chrome',
    'Slack',
    'WhatsApp',
  ]);
  await expect(c.mediaPlayers()).resolves.toEqual([
    { id: 'Spotify.exe', label: 'Spotify' },
    { id: 'chrome', label: 'Chrome' },
  ]);
  await expect(c.claudeHookInstalled()).resolves.toBe(false);
  await expect(c.getAutostart()).resolves.toBe(false);
  await expect(c.setClaudeHook(true)).resolves.toBe(true);
  await expect(c.setAutostart(true)).resolves.toBe(true);
  await expect(c.endDrag()).resolves.toBeUndefined();
  await expect(c.chatgptConnect(true)).resolves.toBeUndefined();
  await expect(c.appVersion()).resolves.toBeNull();
  expect(c.nuboReady()).toBeUndefined();
});

test('get_settings is a fresh copy of the defaults, set_settings echoes its record', async () => {
  const first = await c.getSettings();
  expect(first).toEqual(defaults.pageDefaults);
  first.display.scale = 1.3;
  first.notifications.blockedApps.push('Slack');
  expect(defaults.pageDefaults.display.scale).toBe(1);
  expect(defaults.pageDefaults.notifications.blockedApps).toEqual([]);
  expect((await c.getSettings()).display.scale).toBe(1);
  await expect(c.setSettings(first)).resolves.toBe(first);
});

test('capture_screen fails with an Error', async () => {
  const failure = await c.captureScreen().catch((e: unknown) => e);
  expect(String(failure)).toBe('Error: Screen capture needs the app.');
});

test.each([
  { dock: 'top', want: { mode: 'docked', edge: 'top', x: 216, y: 0 } },
  { dock: 'left', want: { mode: 'docked', edge: 'left', x: 0, y: 170 } },
  { dock: 'right', want: { mode: 'docked', edge: 'right', x: 720, y: 170 } },
  { dock: 'bottom', want: { mode: 'notch' } },
  { dock: null, want: { mode: 'notch' } },
])('dock=$dock in a 720 x 340 viewport', async ({ dock, want }) => {
  window.history.replaceState(null, '', dock === null ? '/' : `/?dock=${dock}`);
  vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(720);
  vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(340);
  await expect(c.dockLayout()).resolves.toEqual(want);
});

test('three calendar events relative to now', async () => {
  const events = await c.calendarEvents();
  expect(events).toEqual([
    {
      id: 'a',
      title: 'Design review',
      start: '2025-01-15T10:36:00.000Z',
      end: '2025-01-15T11:24:00.000Z',
      allDay: false,
      link: expect.stringMatching(/^https:\/\/meet\.google\.com\//),
      calendar: 'Work',
      color: '#4E9A5E',
    },
    {
      id: 'b',
      title: 'Dentist',
      start: '2025-01-15T15:00:00.000Z',
      end: '2025-01-15T16:00:00.000Z',
      allDay: false,
      location: 'Sector 17',
      calendar: 'Personal',
    },
    {
      id: 'c',
      title: 'Team standup',
      start: '2025-01-16T10:00:00.000Z',
      end: '2025-01-16T10:15:00.000Z',
      allDay: false,
      calendar: 'Work',
      color: '#4E9A5E',
    },
  ]);
});

test('links open in a new window without a way back; copies go to the browser', async () => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  c.openLink('https://example.com/a');
  expect(open).toHaveBeenCalledWith('https://example.com/a', '_blank', 'noopener,noreferrer');
  await c.copyText('hello');
  expect(writeText).toHaveBeenCalledWith('hello');
  writeText.mockRejectedValue(new Error('denied'));
  await expect(c.copyText('x')).rejects.toThrow('denied');
});
