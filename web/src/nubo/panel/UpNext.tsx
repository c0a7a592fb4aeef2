import { openLink, type CalendarEvent } from '../../api';
import { Icon } from '../icons/Icon';
import { eventTimePhrase, isMeetingLink } from './calendar';
import './UpNext.css';

export function UpNext({ event, now }: { event: CalendarEvent; now: number }) {
  const when = [eventTimePhrase(event, now), event.location].filter(Boolean).join(', ');
  const link = event.link || null;
  const meeting = link !== null && isMeetingLink(link);
  return (
    <div className="up-next">
      <span
        className="up-next-mark"
        aria-hidden="true"
        style={event.color ? { background: event.color } : undefined}
      />
      <div className="up-next-text">
        <div className="up-next-title">{event.title}</div>
        <div className="up-next-when">{when}</div>
      </div>
      {link !== null && (
        <button
          type="button"
          className={`btn ${meeting ? 'btn-solid' : 'btn-quiet'} up-next-button`}
          onClick={() => openLink(link)}
        >
          {meeting && <Icon name="video" />}
          {meeting ? 'Join' : 'Open'}
        </button>
      )}
    </div>
  );
}
