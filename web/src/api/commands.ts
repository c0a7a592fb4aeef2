// One wrapper per host command the pages send. Each either fires and forgets (failures go to
// the console), awaits the reply without a value, or returns the reply. Outside the host no
// command is sent: the wrappers answer from the preview samples or do nothing.

import { hostBridge } from './bridge';
import { defaultSettings } from './defaults';
import { logFailure } from './log';
import {
  PREVIEW_CAPTURE_ERROR,
  previewAccounts,
  previewCalendarEvents,
  previewLayout,
  previewModels,
  previewMonitors,
  previewNotifyingApps,
  previewPlayers,
  previewRecentApps,
} from './preview';
import type {
  Accounts,
  AskTurn,
  CalendarEvent,
  CaptureReply,
  ChatModel,
  Layout,
  MediaAction,
  MonitorChoice,
  NotificationService,
  NowPlaying,
  PermissionDecision,
  Player,
  Rect,
  Settings,
} from './types';

type Args = Record<string, unknown>;

// The bridge already rejects with the host's text; an Error from anywhere else on the way is
// unwrapped so callers always get the bare text.
function bare(error: unknown): never {
  throw error instanceof Error ? error.message : error;
}

function fire(cmd: string, args: Args = {}): void {
  hostBridge()?.invoke(cmd, args).catch(logFailure(cmd));
}

async function awaited(cmd: string, args: Args = {}): Promise<void> {
  const bridge = hostBridge();
  if (!bridge) return;
  await bridge.invoke(cmd, args).catch(bare);
}

function reply<T>(cmd: string, args: Args, preview: () => T | Promise<T>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.resolve().then(preview);
  return bridge.invoke(cmd, args).catch(bare) as Promise<T>;
}

// ---- the bar: placement, drag, window state ----

export function nuboReady(): void {
  fire('nubo_ready');
}

export function setHitRect(rect: Rect, interactive: boolean): void {
  const { x, y, width, height } = rect;
  fire('set_hit_rect', { rect: { x, y, width, height }, interactive });
}

export function dockLayout(): Promise<Layout> {
  return reply('dock_layout', {}, () =>
    previewLayout(window.location.search, { width: window.innerWidth, height: window.innerHeight }),
  );
}

export function beginDrag(): void {
  fire('begin_drag');
}

export function endDrag(): Promise<void> {
  return awaited('end_drag');
}

export function notchPinned(pinned: boolean): void {
  fire('notch_pinned', { pinned });
}

export function notchTyping(active: boolean): void {
  fire('notch_typing', { active });
}

export function openSettings(): void {
  fire('open_settings');
}

// Ends the program, as the tray's Quit does: the way out where no tray is shown.
export function quitApp(): void {
  fire('quit_app');
}

// ---- updates ----

export function checkForUpdates(): Promise<string | null> {
  return reply('check_for_updates', {}, () => null);
}

export function installUpdate(): Promise<void> {
  return awaited('install_update');
}

// ---- the timer ----

// A countdown has ended: the host plays the chime, so the page opens no audio output, which
// the web view would announce to the desktop as a media player.
export function playChime(): void {
  fire('play_chime');
}

// ---- Claude permissions, media, calendar ----

export function resolvePermission(id: string, decision: PermissionDecision): void {
  fire('resolve_permission', { id, decision });
}

export function mediaCommand(action: MediaAction): void {
  fire('media_command', { action });
}

export function currentMedia(): Promise<NowPlaying | null> {
  return reply('current_media', {}, () => null);
}

export function calendarEvents(): Promise<CalendarEvent[]> {
  return reply('calendar_events', {}, () => previewCalendarEvents(Date.now()));
}

// ---- accounts and ChatGPT ----

export function accountsStatus(): Promise<Accounts> {
  return reply('accounts_status', {}, previewAccounts);
}

export function googleConnect(): Promise<void> {
  return awaited('google_connect');
}

// Ends a sign-in that waits for the browser; its connect call then rejects with
// SIGN_IN_CANCELLED.
export function googleCancelSignIn(): void {
  fire('google_cancel_sign_in');
}

export function googleDisconnect(): Promise<void> {
  return awaited('google_disconnect');
}

export function chatgptConnect(reconsent?: boolean): Promise<void> {
  return awaited('chatgpt_connect', { reconsent: reconsent === true });
}

export function chatgptCancelSignIn(): void {
  fire('chatgpt_cancel_sign_in');
}

export function chatgptDisconnect(): Promise<void> {
  return awaited('chatgpt_disconnect');
}

export function chatgptModels(): Promise<ChatModel[]> {
  return reply('chatgpt_models', {}, previewModels);
}

// Only role, text and the capture id go to the host; whatever else a turn keeps stays here.
export function chatgptAsk(id: string, turns: readonly AskTurn[]): void {
  const sent = turns.map(({ role, text, screen }) =>
    screen === undefined ? { role, text } : { role, text, screen },
  );
  fire('chatgpt_ask', { id, turns: sent });
}

export function chatgptStop(id: string): void {
  fire('chatgpt_stop', { id });
}

export function chatgptOpenUsage(): void {
  fire('chatgpt_open_usage');
}

export function captureScreen(): Promise<CaptureReply> {
  return reply('capture_screen', {}, () => Promise.reject(new Error(PREVIEW_CAPTURE_ERROR)));
}

// ---- links and clipboard ----

export function copyText(text: string): Promise<void> {
  if (!hostBridge()) return Promise.resolve().then(() => navigator.clipboard.writeText(text));
  return awaited('copy_text', { text });
}

export function openLink(url: string): void {
  if (!hostBridge()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return;
  }
  fire('open_link', { url });
}

// ---- settings ----

export function getSettings(): Promise<Settings> {
  return reply('get_settings', {}, defaultSettings);
}

export function setSettings(settings: Settings): Promise<Settings> {
  return reply('set_settings', { settings }, () => settings);
}

export function listMonitors(): Promise<MonitorChoice[]> {
  return reply('list_monitors', {}, previewMonitors);
}

export function recentNotificationApps(): Promise<string[]> {
  return reply('recent_notification_apps', {}, previewRecentApps);
}

export function notifyingApps(): Promise<string[]> {
  return reply('notifying_apps', {}, previewNotifyingApps);
}

// Null until the host's server has looked at the bus, and on hosts without one.
export function notificationService(): Promise<NotificationService | null> {
  return reply('notification_service', {}, () => null);
}

export function mediaPlayers(): Promise<Player[]> {
  return reply('media_players', {}, previewPlayers);
}

export function claudeHookInstalled(): Promise<boolean> {
  return reply('claude_hook_installed', {}, () => false);
}

export function setClaudeHook(installed: boolean): Promise<boolean> {
  return reply('set_claude_hook', { installed }, () => installed);
}

export function getAutostart(): Promise<boolean> {
  return reply('get_autostart', {}, () => false);
}

export function setAutostart(enabled: boolean): Promise<boolean> {
  return reply('set_autostart', { enabled }, () => enabled);
}

// ---- the framework's own query ----

// The program's version, or null outside the host (the Settings page then shows none).
export function appVersion(): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return Promise.resolve(null);
  return bridge.appVersion().catch(bare);
}
