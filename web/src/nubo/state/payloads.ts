// The host's event payloads, read defensively: a payload of the wrong shape is dropped or its
// odd members replaced, so one bad event can't break the page.

import type { CalendarEvent, Layout, NowPlaying, PermissionSuggestion } from '../../api';
import { boundText } from './textCut';
import type { NotificationPayload, PendingPermission, UpdateOffer } from './types';

// What a card or a history row can show; the host cuts before sending too, but a flood of huge
// notifications must not reach the layout even when it doesn't.
export const NOTIFICATION_TEXT_LIMIT = 4096;
export const APP_NAME_LIMIT = 256;

type Loose = Record<string, unknown>;

function record(value: unknown): Loose | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Loose)
    : null;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function id(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export function readBoolean(value: unknown): boolean {
  return value === true;
}

export function readMedia(value: unknown): NowPlaying | null {
  const r = record(value);
  if (!r) return null;
  return {
    title: text(r.title),
    artist: text(r.artist),
    playing: r.playing === true,
    artwork: textOrNull(r.artwork),
    app: textOrNull(r.app),
  };
}

export function readNotification(value: unknown): NotificationPayload | null {
  const r = record(value);
  const key = id(r?.id);
  if (!r || key === null) return null;
  return {
    id: key,
    app: boundText(text(r.app), APP_NAME_LIMIT),
    title: boundText(text(r.title), NOTIFICATION_TEXT_LIMIT),
    body: boundText(text(r.body), NOTIFICATION_TEXT_LIMIT),
    icon: textOrNull(r.icon),
  };
}

export function readPermission(value: unknown): PendingPermission | null {
  const r = record(value);
  const key = id(r?.id);
  if (!r || key === null) return null;
  const suggestions = Array.isArray(r.permission_suggestions)
    ? r.permission_suggestions.filter((s): s is PermissionSuggestion => record(s) !== null)
    : null;
  const hidden = r.command_hidden;
  return {
    id: key,
    tool: text(r.tool),
    command: text(r.command),
    cwd: text(r.cwd),
    permission_suggestions: suggestions,
    ...(Number.isSafeInteger(hidden) && (hidden as number) > 0 ? { command_hidden: hidden as number } : {}),
  };
}

export function readCancel(value: unknown): string | null {
  return id(record(value)?.id);
}

export function readUpdate(value: unknown): UpdateOffer | null {
  const r = record(value);
  if (!r || typeof r.version !== 'string') return null;
  const mode = r.mode === 'download' || r.mode === 'package' ? r.mode : 'restart';
  return { version: r.version, mode };
}

export function readCalendar(value: unknown): CalendarEvent[] {
  if (!Array.isArray(value)) return [];
  return value.filter((e): e is CalendarEvent => record(e) !== null && id(record(e)?.id) !== null);
}

// A layout the frame can place: the notch, or a dock edge with a finite anchor.
export function readLayout(value: unknown): Layout | null {
  const r = record(value);
  if (r?.mode === 'notch') return { mode: 'notch' };
  if (r?.mode !== 'docked' || (r.edge !== 'top' && r.edge !== 'left' && r.edge !== 'right'))
    return null;
  const x = Number(r.x);
  const y = Number(r.y);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { mode: 'docked', edge: r.edge, x, y };
}

export function readShift(value: unknown): [number, number] | null {
  if (!Array.isArray(value) || value.length !== 2) return null;
  const [dx, dy] = value.map(Number);
  return Number.isFinite(dx) && Number.isFinite(dy) ? [dx, dy] : null;
}
