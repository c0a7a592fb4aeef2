// The page's five tabs and the one it opens on: the last one chosen, kept in local storage.

export const TABS = [
  { id: 'general', label: 'General' },
  { id: 'display', label: 'Display' },
  { id: 'notifications', label: 'Notifications' },
  { id: 'media', label: 'Media' },
  { id: 'accounts', label: 'Accounts' },
] as const;

export type TabId = (typeof TABS)[number]['id'];

export const TAB_STORAGE_KEY = 'tovalo.settings.tab';

function isTab(value: unknown): value is TabId {
  return TABS.some((tab) => tab.id === value);
}

// A missing, unknown or unreadable value opens on General.
export function storedTab(): TabId {
  try {
    const value = window.localStorage.getItem(TAB_STORAGE_KEY);
    if (isTab(value)) return value;
  } catch {
    // no storage: the first tab
  }
  return 'general';
}

export function storeTab(id: TabId): void {
  try {
    window.localStorage.setItem(TAB_STORAGE_KEY, id);
  } catch {
    // the choice just isn't remembered
  }
}

// The tab a key on the tab bar moves to, wrapping at both ends; null for any other key.
export function tabForKey(current: TabId, key: string): TabId | null {
  const last = TABS.length - 1;
  const at = TABS.findIndex((tab) => tab.id === current);
  let next: number;
  switch (key) {
    case 'ArrowRight':
      next = at === last ? 0 : at + 1;
      break;
    case 'ArrowLeft':
      next = at === 0 ? last : at - 1;
      break;
    case 'Home':
      next = 0;
      break;
    case 'End':
      next = last;
      break;
    default:
      return null;
  }
  return TABS[next].id;
}
