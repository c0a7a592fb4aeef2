import { AppIconTile } from '../../shared/AppIconTile';
import { EmptyState } from '../../shared/EmptyState';
import { useState } from '../../shared/react';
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
  // A row shows one line of title and body; a click opens it to its whole text, another closes it.
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const toggle = (key: string) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(key)) next.add(key);
      return next;
    });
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
        {history.map((item) => {
          const key = `${item.id}@${item.receivedAt}`;
          const open = expanded.has(key);
          return (
            <li key={key} className="list-item">
              <button
                type="button"
                className="list-toggle"
                aria-expanded={open}
                data-expanded={open}
                onClick={() => toggle(key)}
              >
                <AppIconTile app={item.app} icon={item.icon} className="list-icon" />
                <span className="list-text">
                  <span className="list-line">
                    <span className="list-app">{item.app}</span>
                    <span className="list-time">{relativeAge(item.receivedAt, now)}</span>
                  </span>
                  <span className="list-title">{item.title}</span>
                  {item.body ? <span className="list-body">{item.body}</span> : null}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
