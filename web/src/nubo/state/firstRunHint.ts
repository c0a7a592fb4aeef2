// The one-time hint of a first start: how the bar opens and docks, which nothing on the bar
// itself says. It comes as a card from Tovalo, and stays in the notification history.

import type { NotificationPayload } from './types';

export const HINT_STORAGE_KEY = 'tovalo.hint.shown';

export const FIRST_RUN_HINT: NotificationPayload = {
  id: 'tovalo-hint',
  app: 'Tovalo',
  title: 'Tovalo lives at the top of the screen',
  body: 'Point at the top edge above the bar to open it. Hold Ctrl and drag the bar to dock it to a side.',
  icon: null,
};

// The hint when this page has never shown it, marking it shown; null afterwards, and null when
// the mark can't be kept (a hint at every start would be worse than none).
export function firstRunHint(storage: Pick<Storage, 'getItem' | 'setItem'> | undefined): NotificationPayload | null {
  try {
    if (!storage || storage.getItem(HINT_STORAGE_KEY) !== null) return null;
    storage.setItem(HINT_STORAGE_KEY, '1');
    return FIRST_RUN_HINT;
  } catch {
    return null;
  }
}
