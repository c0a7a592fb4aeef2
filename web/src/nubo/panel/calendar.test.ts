import { expect, test } from 'vitest';
import type { CalendarEvent } from '../../api';
import {
  dayLabel,
  eventDays,
  eventMoment,
  eventTimePhrase,
  isMeetingLink,
  monthWeeks,
  nextEvent,
  timeOfDay,
} from './calendar';

// Wednesday 16 December 2026, 15:00 local time (the tests run in Europe/Berlin).
const NOW = new Date(2026, 11, 16, 15, 0, 0).getTime();
const local = (d: number, h = 0, m = 0, s = 0) => new Date(2026, 11, d, h, m, s);
const weekday = (d: Date) => d.toLocaleDateString(undefined, { weekday: 'long' });

function event(patch: Partial<CalendarEvent>): CalendarEvent {
  return { id: 'e', title: 'Standup', start: '', end: '', allDay: false, calendar: 'Work', ...patch };
}
const timed = (start: Date, minutes = 30) =>
  event({ start: start.toISOString(), end: new Date(start.getTime() + minutes * 60_000).toISOString() });

test('an all-day date is local midnight, not UTC midnight', () => {
  expect(eventMoment('2026-12-16', true)).toBe(local(16).getTime());
  expect(eventMoment('2026-12', true)).toBeNaN();
  expect(eventMoment('not a date', false)).toBeNaN();
});

test.each([
  ['all day today', event({ allDay: true, start: '2026-12-16', end: '2026-12-17' }), 'Today, all day'],
  [
    'a multi-day event that began yesterday',
    event({ allDay: true, start: '2026-12-15', end: '2026-12-18' }),
    `${weekday(local(15))}, all day`,
  ],
  ['started, not ended', timed(local(16, 14, 30), 60), `Now, until ${timeOfDay(local(16, 15, 30).getTime())}`],
  ['20 s ahead', timed(local(16, 15, 0, 20)), `In 0 min, at ${timeOfDay(local(16, 15, 0, 20).getTime())}`],
  ['59:29 ahead', timed(local(16, 15, 59, 29)), `In 59 min, at ${timeOfDay(local(16, 15, 59, 29).getTime())}`],
  ['59:30 ahead', timed(local(16, 15, 59, 30)), `Today, ${timeOfDay(local(16, 15, 59, 30).getTime())}`],
  ['tomorrow', timed(local(17, 9, 30)), `Tomorrow, ${timeOfDay(local(17, 9, 30).getTime())}`],
  ['two days ahead', timed(local(18, 9)), `${weekday(local(18))}, ${timeOfDay(local(18, 9).getTime())}`],
  ['a start that cannot be read', event({ start: 'soon', end: local(17).toISOString() }), ''],
  ['eight days ahead', timed(local(24, 9)), `${weekday(local(24))}, ${timeOfDay(local(24, 9).getTime())}`],
])('time phrase: %s', (_name, e, want) => expect(eventTimePhrase(e, NOW)).toBe(want));

test('a day of 23 hours still counts as one', () => {
  // Clocks go forward in the night to 29 March 2026 in Berlin.
  const saturday = new Date(2026, 2, 28, 12).getTime();
  expect(dayLabel(new Date(2026, 2, 29, 23).getTime(), saturday)).toBe('Tomorrow');
  expect(dayLabel(new Date(2026, 9, 26, 0, 30).getTime(), new Date(2026, 9, 25, 23).getTime())).toBe('Tomorrow');
});

test('next event: the earliest start of those not ended, all-day ones from their midnight', () => {
  const unreadable = event({ id: 'bad', end: 'soon' });
  const allDayToday = event({ id: 'today', allDay: true, start: '2026-12-16', end: '2026-12-17' });
  const later = { ...timed(local(17, 9)), id: 'later' };
  expect(nextEvent([unreadable, timed(local(16, 9)), allDayToday, later], NOW)?.id).toBe('today');
  // It stays the next one until local midnight at its end.
  expect(nextEvent([allDayToday, later], local(16, 23, 59).getTime())?.id).toBe('today');
  expect(nextEvent([allDayToday], local(17).getTime())).toBeNull();

  // The list as the host sends it, all-day events first: an offsite on Saturday doesn't hide the
  // meeting under way nor the one in five minutes.
  const offsite = event({ id: 'offsite', allDay: true, start: '2026-12-19', end: '2026-12-20' });
  const underWay = { ...timed(local(16, 14, 30), 60), id: 'under-way' };
  const soon = { ...timed(local(16, 15, 5)), id: 'soon' };
  expect(nextEvent([offsite, underWay, soon], NOW)?.id).toBe('under-way');
  expect(nextEvent([offsite, soon, later], NOW)?.id).toBe('soon');
  expect(nextEvent([offsite], NOW)?.id).toBe('offsite');
  // A start that can't be read comes after every readable one, but still counts.
  const noStart = event({ id: 'no-start', start: 'soon', end: local(16, 16).toISOString() });
  expect(nextEvent([noStart, offsite], NOW)?.id).toBe('offsite');
  expect(nextEvent([noStart], NOW)?.id).toBe('no-start');
});

test.each([
  ['https://meet.google.com/abc-defg-hij', true],
  ['https://acme.zoom.us/j/123', true],
  ['https://teams.microsoft.com/l/meetup-join/x', true],
  ['https://teams.live.com/meet/9', true],
  ['http://acme.webex.com:8443/meet', true],
  ['https://notzoom.us/j/123', false],
  ['zoom.us/j/123', false],
  ['https://example.com/zoom.us', false],
])('meeting link %s: %s', (link, want) => expect(isMeetingLink(link)).toBe(want));

test.each([
  // August 2026 starts on a Saturday and has 31 days; February 2026 starts on a Sunday.
  ['a 31-day month starting on Saturday', new Date(2026, 7, 10).getTime(), 0, 6],
  ['a February of 28 days from a Sunday', new Date(2026, 1, 10).getTime(), 0, 4],
  ['offsets cross years', NOW, 2, 5],
])('month weeks: %s', (_name, today, offset, rows) => {
  const { first, days } = monthWeeks(today, offset);
  expect(days).toHaveLength(rows * 7);
  expect(days[0].date.getDay()).toBe(0);
  expect(days.filter((d) => !d.outside)[0].date.getTime()).toBe(first.getTime());
});

test('only the local start day of each readable event is marked', () => {
  const days = eventDays([
    event({ allDay: true, start: '2026-12-20', end: '2026-12-23' }),
    event({ start: '2026-12-17T23:30:00Z', end: '2026-12-18T01:00:00Z' }),
    event({ start: 'later', end: 'later' }),
  ]);
  expect([...days].sort()).toEqual(['2026-11-18', '2026-11-20']);
});
