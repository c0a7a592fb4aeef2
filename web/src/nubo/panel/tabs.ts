// The panel's sections, in the order of their buttons.

import type { IconName } from '../icons/Icon';
import type { TabId } from '../state/types';

export const TABS: readonly { id: TabId; label: string; icon: IconName }[] = [
  { id: 'home', label: 'Home', icon: 'home' },
  { id: 'media', label: 'Media', icon: 'music' },
  { id: 'timer', label: 'Timer', icon: 'timer' },
  { id: 'notifications', label: 'Notifications', icon: 'bell' },
  { id: 'claude', label: 'Claude', icon: 'spark' },
  { id: 'chatgpt', label: 'ChatGPT', icon: 'chat' },
];

export function badgeText(unseen: number): string | null {
  if (unseen <= 0) return null;
  return unseen > 9 ? '9+' : String(unseen);
}

// Where the arrow, Home and End keys move the selection in the tab bar, or null for other keys.
export function tabAfterKey(current: TabId, key: string): TabId | null {
  const i = TABS.findIndex((t) => t.id === current);
  const n = TABS.length;
  switch (key) {
    case 'ArrowRight':
      return TABS[(i + 1) % n].id;
    case 'ArrowLeft':
      return TABS[(i - 1 + n) % n].id;
    case 'Home':
      return TABS[0].id;
    case 'End':
      return TABS[n - 1].id;
    default:
      return null;
  }
}
