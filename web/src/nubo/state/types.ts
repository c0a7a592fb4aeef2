// The nubo page's one state record and the actions that change it.

import type {
  CalendarEvent,
  NotificationItem,
  NowPlaying,
  PermissionDecision,
  PermissionRequest,
} from '../../api';

export const TAB_IDS = ['home', 'media', 'timer', 'notifications', 'claude', 'chatgpt'] as const;
export type TabId = (typeof TAB_IDS)[number];

export type NotificationPayload = NotificationItem;
export type PendingPermission = PermissionRequest;

export interface HistoryEntry extends NotificationPayload {
  receivedAt: number;
}

export interface DecisionRecord {
  request: PendingPermission;
  decision: PermissionDecision;
  at: number;
}

export interface UpdateOffer {
  version: string;
  mode: 'restart' | 'download';
}

export interface NuboState {
  open: boolean;
  peek: boolean;
  fullscreen: boolean;
  tab: TabId;
  media: NowPlaying | null;
  queue: readonly NotificationPayload[];
  history: readonly HistoryEntry[];
  unseen: number;
  permissions: readonly PendingPermission[];
  decisions: readonly DecisionRecord[];
  calendar: readonly CalendarEvent[];
  asked: number;
  pinned: boolean;
  update: UpdateOffer | null;
}

export type NuboAction =
  | { type: 'open'; value: boolean }
  | { type: 'peek'; value: boolean }
  | { type: 'fullscreen'; value: boolean }
  | { type: 'tab'; value: TabId }
  | { type: 'media'; value: NowPlaying | null }
  | { type: 'notify'; value: NotificationPayload }
  | { type: 'dismissNotification'; id: string }
  | { type: 'clearHistory' }
  | { type: 'permission'; value: PendingPermission }
  | { type: 'decide'; id: string; decision: PermissionDecision }
  | { type: 'cancelPermission'; id: string }
  | { type: 'calendar'; value: readonly CalendarEvent[] }
  | { type: 'ask' }
  | { type: 'summon' }
  | { type: 'pin'; value: boolean }
  | { type: 'update'; value: UpdateOffer | null };

export type DisplayMode =
  | 'permission'
  | 'alarm'
  | 'expanded'
  | 'update'
  | 'notification'
  | 'media'
  | 'timer'
  | 'idle';
