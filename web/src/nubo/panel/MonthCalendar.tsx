import type { CalendarEvent } from '../../api';
import { useMemo, useState } from '../../shared/react';
import { Icon } from '../icons/Icon';
import { dateKey, eventDays, monthWeeks, narrowWeekdays } from './calendar';
import './MonthCalendar.css';

export interface MonthCalendarProps {
  today: number;
  events: readonly CalendarEvent[];
}

// Marks the start day of the events the page holds; months further away show none.
export function MonthCalendar({ today, events }: MonthCalendarProps) {
  const [offset, setOffset] = useState(0);
  const { first, days } = monthWeeks(today, offset);
  const marked = useMemo(() => eventDays(events), [events]);
  const weekdays = useMemo(narrowWeekdays, []);
  const weeks = Array.from({ length: days.length / 7 }, (_, i) => days.slice(i * 7, i * 7 + 7));
  const todayKey = dateKey(new Date(today));
  const title = first.toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
  return (
    <div className="calendar">
      <div className="calendar-head">
        <span className="calendar-month">{title}</span>
        <div className="calendar-nav">
          {offset !== 0 && (
            <button type="button" className="text-button" onClick={() => setOffset(0)}>
              Today
            </button>
          )}
          <button
            type="button"
            className="round-button is-small"
            aria-label="Previous month"
            onClick={() => setOffset((o) => o - 1)}
          >
            <Icon name="chevronLeft" />
          </button>
          <button
            type="button"
            className="round-button is-small"
            aria-label="Next month"
            onClick={() => setOffset((o) => o + 1)}
          >
            <Icon name="chevronRight" />
          </button>
        </div>
      </div>
      <div className="calendar-grid" role="grid" aria-label={title}>
        <div className="calendar-row" role="row">
          {weekdays.map((w, i) => (
            <span key={i} className="calendar-weekday" role="columnheader">
              {w}
            </span>
          ))}
        </div>
        {weeks.map((week) => (
          <div key={dateKey(week[0].date)} className="calendar-row" role="row">
            {week.map(({ date, outside }) => {
              const key = dateKey(date);
              const classes = ['calendar-day'];
              if (outside) classes.push('is-outside');
              if (key === todayKey) classes.push('is-today');
              if (marked.has(key)) classes.push('has-event');
              return (
                <span key={key} className={classes.join(' ')} role="gridcell">
                  {date.getDate()}
                </span>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
