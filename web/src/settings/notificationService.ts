// What the Notifications tab says about who shows the desktop's notifications: the user's choice
// against the server the host found on the bus.

import type { NotificationMode, NotificationService } from '../api';

export const notificationModes: { value: NotificationMode; label: string }[] = [
  { value: 'mirror', label: "Mirror the desktop's notifications" },
  { value: 'barOnly', label: 'Show notifications only in the nubo' },
];

export function notificationServiceText(mode: NotificationMode, service: NotificationService): string {
  const other = service.server ? `\u201C${service.server}\u201D` : 'Another notification server';
  switch (service.holder) {
    case 'tovalo':
      return mode === 'barOnly'
        ? 'On: notifications show only in the nubo. Tovalo is the desktop\u2019s notification server.'
        : 'No other notification server runs, so Tovalo is the desktop\u2019s notification server: notifications show only in the nubo.';
    case 'other':
      return mode === 'barOnly'
        ? `${other} already shows the desktop\u2019s notifications, so the nubo mirrors them. They show only in the nubo once it stops.`
        : `On: the nubo mirrors what ${service.server ? other : 'the desktop\u2019s notification server'} shows.`;
    case 'nobody':
      if (mode === 'barOnly') return 'Taking over the desktop\u2019s notifications\u2026';
      return service.startsOnDemand
        ? 'On: the desktop starts its notification server with the first notification, and the nubo mirrors it.'
        : 'Looking for the desktop\u2019s notification server\u2026';
  }
}
