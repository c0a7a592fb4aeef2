import { AppIconTile } from '../../shared/AppIconTile';
import { EmptyState } from '../../shared/EmptyState';
import { relativeAge } from '../../shared/texts';
import type { HistoryEntry } from '../state/types';
import '../tiles.css';
import './lists.css';

export interface NotificationsTabProps {
  history: readonly HistoryEntry[];
  onClear(): void;
  now: number;
}

export function NotificationsTab({ history, onClear, now }: NotificationsTabProps) {
  if (history.length === 0)
    return (
      <EmptyState icon="bell" title="No notifications yet">
        Notifications from your apps collect here as they arrive.
      </EmptyState>
    );
  const n = history.length;
  return (
    <div className="list-wrap">
      <div className="list-head">
        <span>{n === 1 ? '1 notification' : `${n} notifications`}</span>
        <button type="button" className="text-button" onClick={onClear}>
          Clear all
        </button>
      </div>
      <ul className="list">
        {history.map((item) => (
          <li key={`${item.id}@${item.receivedAt}`} className="list-item">
            <AppIconTile app={item.app} icon={item.icon} className="list-icon" />
            <div className="list-text">
              <div className="list-line">
                <span className="list-app">{item.app}</span>
                <span className="list-time">{relativeAge(item.receivedAt, now)}</span>
              </div>
              <div className="list-title">{item.title}</div>
              {item.body ? <div className="list-body">{item.body}</div> : null}
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}
