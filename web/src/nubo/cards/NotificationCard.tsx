import type { CSSProperties } from '../../shared/react';
import { AppIconTile } from '../../shared/AppIconTile';
import type { NotificationPayload } from '../state/types';
import '../tiles.css';
import './cards.css';

export interface NotificationCardProps {
  item: NotificationPayload;
  durationMs: number;
  // The pointer rests on the card: the store holds it, and its bar stops with it.
  held?: boolean;
}

// The bar under the text only shows the time; the store takes the card away. Each card is a
// new element, so its bar starts full.
export function NotificationCard({ item, durationMs, held = false }: NotificationCardProps) {
  const timer = {
    '--card-ms': `${durationMs}ms`,
    animationPlayState: held ? 'paused' : 'running',
  } as CSSProperties;
  return (
    <div className="card-notification" data-card="notification" data-id={item.id}>
      <AppIconTile app={item.app} icon={item.icon} className="card-icon" />
      <div className="card-text">
        <div className="card-app">{item.app}</div>
        <div className="card-title">{item.title}</div>
        {item.body !== '' && <div className="card-body">{item.body}</div>}
      </div>
      <div className="card-timer" style={timer} />
    </div>
  );
}
