import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as commandsModule from './commands';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from './fakeBridge';
import type { Settings } from './types';

type Commands = typeof commandsModule;

const settings = { display: { scale: 1 } } as unknown as Settings;

// Every wrapper, with the command and arguments it must send.
const sent: { name: string; call: (c: Commands) => unknown; cmd: string; args: object }[] = [
  { name: 'nuboReady', call: (c) => c.nuboReady(), cmd: 'nubo_ready', args: {} },
  {
    name: 'setHitRect',
    call: (c) => c.setHitRect({ x: 1, y: 2, width: 3, height: 4 }, true),
    cmd: 'set_hit_rect',
    args: { rect: { x: 1, y: 2, width: 3, height: 4 }, interactive: true },
  },
  { name: 'dockLayout', call: (c) => c.dockLayout(), cmd: 'dock_layout', args: {} },
  { name: 'beginDrag', call: (c) => c.beginDrag(), cmd: 'begin_drag', args: {} },
  { name: 'endDrag', call: (c) => c.endDrag(), cmd: 'end_drag', args: {} },
  { name: 'installUpdate', call: (c) => c.installUpdate(), cmd: 'install_update', args: {} },
  { name: 'checkForUpdates', call: (c) => c.checkForUpdates(), cmd: 'check_for_updates', args: {} },
  { name: 'openSettings', call: (c) => c.openSettings(), cmd: 'open_settings', args: {} },
  {
    name: 'resolvePermission',
    call: (c) => c.resolvePermission('claude-3', 'always_allow'),
    cmd: 'resolve_permission',
    args: { id: 'claude-3', decision: 'always_allow' },
  },
  {
    name: 'mediaCommand',
    call: (c) => c.mediaCommand('play_pause'),
    cmd: 'media_command',
    args: { action: 'play_pause' },
  },
  { name: 'currentMedia', call: (c) => c.currentMedia(), cmd: 'current_media', args: {} },
  {
    name: 'notchPinned',
    call: (c) => c.notchPinned(true),
    cmd: 'notch_pinned',
    args: { pinned: true },
  },
  {
    name: 'notchTyping',
    call: (c) => c.notchTyping(false),
    cmd: 'notch_typing',
    args: { active: false },
  },
  { name: 'calendarEvents', call: (c) => c.calendarEvents(), cmd: 'calendar_events', args: {} },
  { name: 'accountsStatus', call: (c) => c.accountsStatus(), cmd: 'accounts_status', args: {} },
  { name: 'googleConnect', call: (c) => c.googleConnect(), cmd: 'google_connect', args: {} },
  {
    name: 'googleDisconnect',
    call: (c) => c.googleDisconnect(),
    cmd: 'google_disconnect',
    args: {},
  },
  {
    name: 'chatgptConnect()',
    call: (c) => c.chatgptConnect(),
    cmd: 'chatgpt_connect',
    args: { reconsent: false },
  },
  {
    name: 'chatgptConnect(true)',
    call: (c) => c.chatgptConnect(true),
    cmd: 'chatgpt_connect',
    args: { reconsent: true },
  },
  {
    name: 'chatgptDisconnect',
    call: (c) => c.chatgptDisconnect(),
    cmd: 'chatgpt_disconnect',
    args: {},
  },
  { name: 'chatgptModels', call: (c) => c.chatgptModels(), cmd: 'chatgpt_models', args: {} },
  {
    name: 'chatgptAsk',
    call: (c) => c.chatgptAsk('q1', [{ role: 'user', text: 'hi' }]),
    cmd: 'chatgpt_ask',
    args: { id: 'q1', turns: [{ role: 'user', text: 'hi' }] },
  },
  { name: 'captureScreen', call: (c) => c.captureScreen(), cmd: 'capture_screen', args: {} },
  { name: 'chatgptStop', call: (c) => c.chatgptStop('q1'), cmd: 'chatgpt_stop', args: { id: 'q1' } },
  { name: 'copyText', call: (c) => c.copyText('x'), cmd: 'copy_text', args: { text: 'x' } },
  {
    name: 'openLink',
    call: (c) => c.openLink('https://example.com'),
    cmd: 'open_link',
    args: { url: 'https://example.com' },
  },
  {
    name: 'chatgptOpenUsage',
    call: (c) => c.chatgptOpenUsage(),
    cmd: 'chatgpt_open_usage',
    args: {},
  },
  { name: 'getSettings', call: (c) => c.getSettings(), cmd: 'get_settings', args: {} },
  {
    name: 'setSettings',
    call: (c) => c.setSettings(settings),
    cmd: 'set_settings',
    args: { settings },
  },
  { name: 'listMonitors', call: (c) => c.listMonitors(), cmd: 'list_monitors', args: {} },
  {
    name: 'recentNotificationApps',
    call: (c) => c.recentNotificationApps(),
    cmd: 'recent_notification_apps',
    args: {},
  },
  { name: 'notifyingApps', call: (c) => c.notifyingApps(), cmd: 'notifying_apps', args: {} },
  { name: 'mediaPlayers', call: (c) => c.mediaPlayers(), cmd: 'media_players', args: {} },
  { name: 'playChime', call: (c) => c.playChime(), cmd: 'play_chime', args: {} },
  {
    name: 'claudeHookInstalled',
    call: (c) => c.claudeHookInstalled(),
    cmd: 'claude_hook_installed',
    args: {},
  },
  {
    name: 'setClaudeHook',
    call: (c) => c.setClaudeHook(true),
    cmd: 'set_claude_hook',
    args: { installed: true },
  },
  { name: 'getAutostart', call: (c) => c.getAutostart(), cmd: 'get_autostart', args: {} },
  {
    name: 'setAutostart',
    call: (c) => c.setAutostart(false),
    cmd: 'set_autostart',
    args: { enabled: false },
  },
];

let fake: FakeBridge;
const commands: Commands = commandsModule;
beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

test('all 37 commands have a wrapper', () => {
  expect(new Set(sent.map((s) => s.cmd)).size).toBe(37);
});

test.each(sent)('$name sends $cmd with its arguments', ({ call, cmd, args }) => {
  void call(commands);
  expect(fake.calls).toHaveLength(1);
  expect(fake.calls[0].cmd).toBe(cmd);
  expect(fake.calls[0].args).toEqual(args);
});

test('chatgptAsk sends exactly role, text and screen, and screen only when there is one', () => {
  const turns = [
    { role: 'user' as const, text: 'what is this?', screen: 'screen-4', preview: 'data:x', n: 1 },
    { role: 'assistant' as const, text: 'a chart', error: 'kept here' },
  ];
  commands.chatgptAsk('q2', turns);
  const args = fake.calls[0].args as { turns: object[] };
  expect(JSON.stringify(args.turns)).toBe(
    '[{"role":"user","text":"what is this?","screen":"screen-4"},' +
      '{"role":"assistant","text":"a chart"}]',
  );
  expect(Object.keys(args.turns[1])).toEqual(['role', 'text']);
  expect(turns[0].preview).toBe('data:x');
});

test('setHitRect sends only the four numbers', () => {
  const rect = { x: 1, y: 2, width: 3, height: 4, top: 2, left: 1, right: 4, bottom: 6 };
  commands.setHitRect(rect, false);
  expect(fake.calls[0].args).toEqual({ rect: { x: 1, y: 2, width: 3, height: 4 }, interactive: false });
});

describe('outcomes', () => {
  test('a reply wrapper resolves with the reply', async () => {
    const p = commands.setAutostart(true);
    fake.calls[0].resolve(true);
    await expect(p).resolves.toBe(true);
  });

  test('an awaited wrapper resolves with no value once the reply is in', async () => {
    const done = vi.fn();
    commands.endDrag().then(done);
    await settle();
    expect(done).not.toHaveBeenCalled();
    fake.calls[0].resolve({ ignored: 1 });
    await settle();
    expect(done).toHaveBeenCalledWith(undefined);
  });

  test.each([
    { kind: 'reply', call: (c: Commands) => c.getSettings() },
    { kind: 'awaited', call: (c: Commands) => c.googleConnect() },
  ])('a $kind wrapper rejects with the bare host text', async ({ call }) => {
    const p = call(commands);
    fake.calls[0].reject('Already waiting for Google in the browser.');
    await expect(p).rejects.toBe('Already waiting for Google in the browser.');
  });

  test('an Error on the way is unwrapped to its text', async () => {
    const p = commands.copyText('x');
    fake.calls[0].reject(new Error('clipboard is gone'));
    await expect(p).rejects.toBe('clipboard is gone');
  });

  test('a fire-and-forget wrapper only logs a failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(commands.openLink('ftp://x')).toBeUndefined();
    fake.calls[0].reject('only https links can be opened');
    await settle();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('only https links can be opened'));
  });

  test('appVersion asks the bridge', async () => {
    await expect(commands.appVersion()).resolves.toBe('0.4.1');
  });
});
