// The nubo page's one state record and the actions that change it.

import type {
  CalendarEvent,
  Layout,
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

export interface Point {
  x: number;
  y: number;
}

// A new layout from the host. `seq` tells one from the next: the bar jumps once per move,
// to the notch's origin or by the distance the window moved (`shift`, in screen pixels).
export interface DockMove {
  seq: number;
  notch: boolean;
  shift: readonly [number, number] | null;
}

export interface UpdateOffer {
  version: string;
  // "package": a copy that a package installed, updated through the package manager.
  mode: 'restart' | 'download' | 'package';
  // Why installing this offer failed; set by the page, never by the host's event.
  error?: string;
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
  // Unknown until the host's first answer; the bar draws nothing before it.
  layout: Layout | null;
  move: DockMove | null;
  // The host's grab state: a press may start a drag without Ctrl.
  grab: boolean;
  // Where the pointer holds the bar during a drag, in page pixels.
  drag: Point | null;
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
  // The card on show goes behind the others that wait.
  | { type: 'nextPermission' }
  | { type: 'calendar'; value: readonly CalendarEvent[] }
  | { type: 'ask' }
  | { type: 'summon' }
  | { type: 'pin'; value: boolean }
  | { type: 'update'; value: UpdateOffer | null }
  | { type: 'layout'; value: Layout }
  | { type: 'dock'; layout: Layout; shift: readonly [number, number] | null }
  | { type: 'grab'; value: boolean }
  | { type: 'dragStart'; point: Point }
  // Ends the drag that started at `point`; a newer drag stays.
  | { type: 'dragEnd'; point: Point };

export type DisplayMode =
  | 'permission'
  | 'alarm'
  | 'update'
  | 'expanded'
  | 'notification'
  | 'media'
  | 'timer'
  | 'idle';
