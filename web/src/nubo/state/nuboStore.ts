// The store that holds the nubo state: named actions in, one record out, plus the two timers of
// its own (the close delay and the card on show).

import {
  CLOSE_DELAY_MS,
  TAB_STORAGE_KEY,
  applyAction,
  initialState,
  restoreTab,
} from './reducer';
import type { NuboAction, NuboState } from './types';

export interface NuboStoreOptions {
  // How long a notification card stays first in the queue, in ms.
  displayMs: number;
  clock?: () => number;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

export interface NuboStore {
  getState(): NuboState;
  subscribe(listener: () => void): () => void;
  dispatch(action: NuboAction): void;
  // Opens at once; closes only after the close delay, unless asked again first.
  setOpen(open: boolean): void;
  setDisplayMs(ms: number): void;
  dispose(): void;
}

function pageStorage(): Pick<Storage, 'getItem' | 'setItem'> | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function createNuboStore(options: NuboStoreOptions): NuboStore {
  const clock = options.clock ?? Date.now;
  const storage = options.storage ?? pageStorage();
  const listeners = new Set<() => void>();
  let state = initialState(restoreTab(storage));
  let displayMs = options.displayMs;
  let closing: ReturnType<typeof setTimeout> | undefined;
  // The card on show, the display time its timer was started with, and the time it has left:
  // while the pointer rests on the closed bar (peek) the card is held and its timer stopped, so
  // hovering keeps a notification open; it goes on with what was left once the pointer leaves.
  let card:
    | {
        id: string;
        ms: number;
        left: number;
        since: number;
        timer: ReturnType<typeof setTimeout> | undefined;
      }
    | undefined;

  const saveTab = () => {
    try {
      storage?.setItem(TAB_STORAGE_KEY, state.tab);
    } catch {
      // A tab that isn't remembered comes back as Home; nothing else depends on it.
    }
  };

  // The first waiting card counts down whatever the bar shows, so one that waits under a
  // permission request can leave unseen (it stays in the history).
  const syncCardTimer = () => {
    const first = state.queue[0]?.id;
    const held = state.peek && !state.open;
    if (!card || card.id !== first || card.ms !== displayMs) {
      if (card) clearTimeout(card.timer);
      card = undefined;
      if (first === undefined) return;
      card = { id: first, ms: displayMs, left: displayMs, since: clock(), timer: undefined };
    } else if (held === (card.timer === undefined)) {
      return;
    }
    const shown = card;
    if (held) {
      if (shown.timer !== undefined) {
        clearTimeout(shown.timer);
        shown.timer = undefined;
        shown.left = Math.max(0, shown.left - (clock() - shown.since));
      }
      return;
    }
    shown.since = clock();
    shown.timer = setTimeout(() => {
      card = undefined;
      dispatch({ type: 'dismissNotification', id: shown.id });
    }, shown.left);
  };

  function dispatch(action: NuboAction) {
    const before = state;
    state = applyAction(state, action, clock());
    if (state === before) return;
    if (state.tab !== before.tab) saveTab();
    syncCardTimer();
    for (const listener of [...listeners]) listener();
  }

  saveTab();

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispatch,
    setOpen(open) {
      clearTimeout(closing);
      closing = undefined;
      if (open) dispatch({ type: 'open', value: true });
      else
        closing = setTimeout(() => {
          closing = undefined;
          dispatch({ type: 'open', value: false });
        }, CLOSE_DELAY_MS);
    },
    setDisplayMs(ms) {
      if (ms === displayMs) return;
      displayMs = ms;
      syncCardTimer();
    },
    dispose() {
      clearTimeout(closing);
      if (card) clearTimeout(card.timer);
      card = undefined;
      listeners.clear();
    },
  };
}
