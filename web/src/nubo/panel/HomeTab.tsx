import type { CalendarEvent, MediaAction, NowPlaying } from '../../api';
import { AppIconTile } from '../../shared/AppIconTile';
import { ArtworkTile } from '../../shared/ArtworkTile';
import { EmptyState } from '../../shared/EmptyState';
import { relativeAge } from '../../shared/texts';
import type { HistoryEntry, TabId } from '../state/types';
import { nextEvent } from './calendar';
import { MonthCalendar } from './MonthCalendar';
import { Transport } from './Transport';
import { UpNext } from './UpNext';
import '../tiles.css';
import './HomeTab.css';

export interface HomeTabProps {
  media: NowPlaying | null;
  onMedia(action: MediaAction): void;
  calendar: readonly CalendarEvent[];
  history: readonly HistoryEntry[];
  onTab(tab: TabId): void;
  now: number;
}

export function HomeTab({ media, onMedia, calendar, history, onTab, now }: HomeTabProps) {
  const next = nextEvent(calendar, now);
  const latest = history[0];
  return (
    <div className="home">
      <div className="home-main">
        {media ? (
          <div className="home-player">
            <ArtworkTile media={media} className="home-art" />
            <div className="home-meta">
              <div className="track-title">{media.title}</div>
              <div className="track-artist">{media.artist}</div>
              <Transport playing={media.playing} size="small" onMedia={onMedia} />
            </div>
          </div>
        ) : (
          <EmptyState icon="music" title="Nothing playing">
            Play something in Spotify, a browser or any media app.
          </EmptyState>
        )}
        {next ? (
          <UpNext event={next} now={now} />
        ) : latest ? (
          <button type="button" className="home-latest" onClick={() => onTab('notifications')}>
            <AppIconTile app={latest.app} icon={latest.icon} className="latest-icon" />
            <span className="latest-text">
              <span className="latest-title">{latest.title}</span>
              <span className="latest-body">{latest.body || latest.app}</span>
            </span>
            <span className="latest-time">{relativeAge(latest.receivedAt, now)}</span>
          </button>
        ) : null}
      </div>
      <MonthCalendar today={now} events={calendar} />
    </div>
  );
}
