// Pure transitions of the nubo state: each action builds a new record from the old one and the
// page's clock, which the caller passes in.

import {
  TAB_IDS,
  type DisplayMode,
  type NotificationPayload,
  type NuboAction,
  type NuboState,
  type TabId,
} from './types';

// A hover that ends and comes back this soon never closes the bar.
export const CLOSE_DELAY_MS = 180;
export const QUEUE_LIMIT = 4;
export const HISTORY_LIMIT = 20;
export const DECISIONS_LIMIT = 8;
export const TAB_STORAGE_KEY = 'tovalo.notch.tab';
// Until the host's settings arrive, cards show for the page default of 4.5 s.
export const DEFAULT_DISPLAY_MS = 4500;

export function isTabId(value: unknown): value is TabId {
  return typeof value === 'string' && (TAB_IDS as readonly string[]).includes(value);
}

export function restoreTab(storage: Pick<Storage, 'getItem'> | undefined): TabId {
  try {
    const stored = storage?.getItem(TAB_STORAGE_KEY);
    return isTabId(stored) ? stored : 'home';
  } catch {
    return 'home';
  }
}

export function initialState(tab: TabId = 'home'): NuboState {
  return {
    open: false,
    peek: false,
    fullscreen: false,
    tab,
    media: null,
    queue: [],
    history: [],
    unseen: 0,
    permissions: [],
    decisions: [],
    calendar: [],
    asked: 0,
    pinned: false,
    update: null,
    layout: null,
    move: null,
    grab: false,
    drag: null,
  };
}

// A full queue drops its oldest waiting card, never the one on show: a flood then changes
// nothing that is drawn, and a card that was never seen is never faded in or out.
function enqueue(queue: readonly NotificationPayload[], item: NotificationPayload) {
  if (queue.length < QUEUE_LIMIT) return [...queue, item];
  return [queue[0], ...queue.slice(queue.length - QUEUE_LIMIT + 2), item];
}

function opened(state: NuboState): NuboState {
  // Opening on waiting cards shows them where they are kept, unless a shortcut asked.
  if (state.queue.length > 0 && state.asked === 0)
    return { ...state, tab: 'notifications', unseen: 0, open: true, queue: [] };
  return { ...state, open: true, unseen: state.tab === 'notifications' ? 0 : state.unseen };
}

export function applyAction(state: NuboState, action: NuboAction, now: number): NuboState {
  switch (action.type) {
    case 'open':
      return action.value ? opened(state) : { ...state, open: false, asked: 0 };
    case 'peek':
      return { ...state, peek: action.value };
    case 'fullscreen':
      return { ...state, fullscreen: action.value };
    case 'tab':
      return {
        ...state,
        tab: action.value,
        unseen: action.value === 'notifications' ? 0 : state.unseen,
      };
    case 'media':
      return { ...state, media: action.value };
    case 'notify': {
      // An update of a notification (its id again: a replaced one, a volume pop-up) takes the
      // place of its card and of its history entry instead of adding new ones.
      const { id } = action.value;
      const entry = { ...action.value, receivedAt: now };
      const known = state.history.some((n) => n.id === id);
      const history = known
        ? state.history.map((n) => (n.id === id ? entry : n))
        : [entry, ...state.history].slice(0, HISTORY_LIMIT);
      const queued = state.queue.some((n) => n.id === id);
      const queue = queued
        ? state.queue.map((n) => (n.id === id ? action.value : n))
        : state.open
          ? state.queue
          : enqueue(state.queue, action.value);
      const watching = state.open && state.tab === 'notifications';
      const unseen = watching ? 0 : known ? state.unseen : state.unseen + 1;
      return { ...state, history, queue, unseen };
    }
    case 'dismissNotification':
      return { ...state, queue: state.queue.filter((n) => n.id !== action.id) };
    case 'clearHistory':
      return { ...state, history: [], unseen: 0 };
    case 'permission':
      return { ...state, permissions: [...state.permissions, action.value] };
    case 'decide': {
      const request = state.permissions.find((p) => p.id === action.id);
      if (!request) return state;
      return {
        ...state,
        permissions: state.permissions.filter((p) => p.id !== action.id),
        decisions: [{ request, decision: action.decision, at: now }, ...state.decisions].slice(
          0,
          DECISIONS_LIMIT,
        ),
      };
    }
    case 'cancelPermission':
      return { ...state, permissions: state.permissions.filter((p) => p.id !== action.id) };
    case 'nextPermission': {
      // A request answered in Claude Code's own dialog keeps its card until its tool has run;
      // the user can put it behind another session's request that still waits.
      if (state.permissions.length < 2) return state;
      const [first, ...rest] = state.permissions;
      return { ...state, permissions: [...rest, first] };
    }
    case 'calendar':
      return { ...state, calendar: action.value };
    case 'ask':
      return { ...state, tab: 'chatgpt', open: true, queue: [], asked: now };
    case 'summon':
      return { ...opened(state), asked: now };
    case 'pin':
      return { ...state, pinned: action.value };
    case 'update':
      return { ...state, update: action.value };
    case 'layout':
      return { ...state, layout: action.value };
    case 'dock': {
      const { layout, shift } = action;
      const move = { seq: (state.move?.seq ?? 0) + 1, notch: layout.mode === 'notch', shift };
      // A shift means the drop has landed: the drag is over.
      return { ...state, layout, move, drag: shift ? null : state.drag };
    }
    case 'grab':
      return state.grab === action.value ? state : { ...state, grab: action.value };
    case 'dragStart':
      return { ...state, drag: action.point };
    case 'dragEnd':
      return state.drag === action.point ? { ...state, drag: null } : state;
  }
}

// What the bar shows: the first rule that holds wins. The cards with buttons come before the
// panel: pointing at one opens the bar, and the card must stay under the pointer to be clicked.
// An update offer is the card of the closed bar only: the opened panel carries it as its first
// row, with its buttons where the card had them.
export function chooseMode(state: NuboState, ringing: boolean, ticking: boolean): DisplayMode {
  if (state.permissions.length > 0) return 'permission';
  if (ringing) return 'alarm';
  if (state.update && !state.open) return 'update';
  if (state.open) return 'expanded';
  if (state.queue.length > 0) return 'notification';
  if (state.media) return 'media';
  if (ticking) return 'timer';
  return 'idle';
}
