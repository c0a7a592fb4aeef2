// Sample answers for pages opened outside the host, so both render and can be tried in an
// ordinary browser.

import { signedOutAccounts } from './defaults';
import type {
  Accounts,
  CalendarEvent,
  ChatModel,
  Layout,
  MonitorChoice,
  Player,
} from './types';

const HOUR_MS = 3_600_000;

// The page's address may ask for a docked bar: ?dock=left|right|top.
export function previewLayout(
  search: string,
  viewport: { width: number; height: number },
): Layout {
  const { width, height } = viewport;
  switch (new URLSearchParams(search).get('dock')) {
    case 'left':
      return { mode: 'docked', edge: 'left', x: 0, y: height / 2 };
    case 'right':
      return { mode: 'docked', edge: 'right', x: width, y: height / 2 };
    case 'top':
      return { mode: 'docked', edge: 'top', x: 0.3 * width, y: 0 };
    default:
      return { mode: 'notch' };
  }
}

export function previewCalendarEvents(now: number): CalendarEvent[] {
  const at = (hours: number) => new Date(now + hours * HOUR_MS).toISOString();
  return [
    {
      id: 'a',
      title: 'Design review',
      start: at(0.6),
      end: at(1.4),
      allDay: false,
      link: 'https://meet.google.com/abc-defg-hij',
      calendar: 'Work',
      color: '#4E9A5E',
    },
    {
      id: 'b',
      title: 'Dentist',
      start: at(5),
      end: at(6),
      allDay: false,
      location: 'Sector 17',
      calendar: 'Personal',
    },
    {
      id: 'c',
      title: 'Team standup',
      start: at(24),
      end: at(24.25),
      allDay: false,
      calendar: 'Work',
      color: '#4E9A5E',
    },
  ];
}

export function previewAccounts(): Accounts {
  return signedOutAccounts();
}

export function previewModels(): ChatModel[] {
  return [{ id: 'demo-model', label: 'Demo model' }];
}

export function previewMonitors(): MonitorChoice[] {
  return [{ name: 'DISPLAY1', label: 'Display 1 — 1920×1080 (primary)', primary: true }];
}

export function previewRecentApps(): string[] {
  return ['Discord', 'WhatsApp', 'Gmail'];
}

export function previewNotifyingApps(): string[] {
  return ['Brave', 'Discord', 'Google Chrome', 'Slack', 'WhatsApp'];
}

export function previewPlayers(): Player[] {
  return [
    { id: 'Spotify.exe', label: 'Spotify' },
    { id: 'chrome', label: 'Chrome' },
  ];
}

export const PREVIEW_CAPTURE_ERROR = 'Screen capture needs the app.';
