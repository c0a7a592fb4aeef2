// How the bar reads and describes calendar events: their dates, the next one, the day and time
// phrases, meeting links and the weeks of a month.

import type { CalendarEvent } from '../../api';

const DAY_MS = 86_400_000;
// Nearest whole number, halves going up.
const nearest = (n: number) => Math.floor(n + 0.5);

// The moment a start or end names, NaN when it can't be read. An all-day date is local
// midnight of that day: Date's own reading of YYYY-MM-DD would give UTC midnight.
export function eventMoment(value: string, allDay: boolean): number {
  if (typeof value !== 'string') return NaN;
  if (allDay) {
    const parts = value.split('-');
    if (parts.length !== 3 || parts.some((p) => !/^\d+$/.test(p))) return NaN;
    const [y, m, d] = parts.map(Number);
    return new Date(y, m - 1, d).getTime();
  }
  return Date.parse(value);
}

// Of the events that haven't ended, the one that starts first; an all-day event starts at local
// midnight of its day. The list puts all-day events first, so its order can't decide: a holiday
// days ahead would hide a meeting in five minutes. Ties, and starts that can't be read, go by
// list order after the rest.
export function nextEvent(events: readonly CalendarEvent[], now: number): CalendarEvent | null {
  let next: CalendarEvent | null = null;
  let nextStart = Infinity;
  for (const e of events) {
    if (!(eventMoment(e.end, e.allDay) > now)) continue;
    const raw = eventMoment(e.start, e.allDay);
    const start = Number.isNaN(raw) ? Infinity : raw;
    if (next === null || start < nextStart) {
      next = e;
      nextStart = start;
    }
  }
  return next;
}

function midnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// Rounded, so a day of 23 or 25 hours still counts as one.
export function dayLabel(t: number, now: number): string {
  const n = Math.round((midnight(t) - midnight(now)) / DAY_MS);
  if (n === 0) return 'Today';
  if (n === 1) return 'Tomorrow';
  return new Date(t).toLocaleDateString(undefined, { weekday: 'long' });
}

export function timeOfDay(t: number): string {
  return new Date(t).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

// Empty for a start that can't be read: such an event can still be next by its end, but there
// is no time to tell.
export function eventTimePhrase(event: CalendarEvent, now: number): string {
  const start = eventMoment(event.start, event.allDay);
  if (Number.isNaN(start)) return '';
  if (event.allDay) return `${dayLabel(start, now)}, all day`;
  if (start <= now) return `Now, until ${timeOfDay(eventMoment(event.end, false))}`;
  const m = nearest((start - now) / 60_000);
  if (m < 60) return `In ${m} min, at ${timeOfDay(start)}`;
  return `${dayLabel(start, now)}, ${timeOfDay(start)}`;
}

// Google Meet, Zoom, Microsoft Teams for business and for consumers, Webex.
export const MEETING_HOSTS = [
  'meet.google.com',
  'zoom.us',
  'teams.microsoft.com',
  'teams.live.com',
  'webex.com',
];

export function isMeetingLink(link: string): boolean {
  let host: string;
  try {
    host = new URL(link).hostname;
  } catch {
    return false;
  }
  return MEETING_HOSTS.some((h) => host === h || host.endsWith(`.${h}`));
}

export interface MonthDay {
  date: Date;
  outside: boolean;
}

// The weeks, Sunday to Saturday, that hold the month `offset` months from today's.
export function monthWeeks(today: number, offset: number): { first: Date; days: MonthDay[] } {
  const t = new Date(today);
  const first = new Date(t.getFullYear(), t.getMonth() + offset, 1);
  const daysInMonth = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  const w = first.getDay();
  const rows = Math.ceil((w + daysInMonth) / 7);
  const days: MonthDay[] = [];
  for (let i = 0; i < rows * 7; i++) {
    const date = new Date(first.getFullYear(), first.getMonth(), 1 - w + i);
    days.push({ date, outside: date.getMonth() !== first.getMonth() });
  }
  return { first, days };
}

export function dateKey(d: Date): string {
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

// The local days on which some event starts.
export function eventDays(events: readonly CalendarEvent[]): Set<string> {
  const days = new Set<string>();
  for (const e of events) {
    const start = eventMoment(e.start, e.allDay);
    if (!Number.isNaN(start)) days.add(dateKey(new Date(start)));
  }
  return days;
}

// Sunday to Saturday, from a week that starts on a Sunday (1 February 2026).
export function narrowWeekdays(): string[] {
  return Array.from({ length: 7 }, (_, i) =>
    new Date(2026, 1, 1 + i).toLocaleDateString(undefined, { weekday: 'narrow' }),
  );
}
