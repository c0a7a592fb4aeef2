// What the views inside the bar can ask for: each answer goes to the host, the store, or both.

import {
  installUpdate,
  logFailure,
  mediaCommand,
  notchPinned,
  openLink,
  openSettings,
  resolvePermission,
  type MediaAction,
  type PermissionDecision,
} from '../../api';
import { RELEASE_PAGE } from '../release';
import type { NuboStore } from '../state/nuboStore';
import type { TabId, UpdateOffer } from '../state/types';

export interface FrameActions {
  onLater(): void;
  onInstall(offer: UpdateOffer): void;
  onDecide(id: string, decision: PermissionDecision): void;
  onNextPermission(): void;
  onTab(tab: TabId): void;
  onMedia(action: MediaAction): void;
  onClearHistory(): void;
  onSettings(): void;
  onPin(pinned: boolean): void;
}

export function createFrameActions(store: NuboStore): FrameActions {
  return {
    onLater: () => store.dispatch({ type: 'update', value: null }),
    onInstall: (offer) => {
      store.dispatch({ type: 'update', value: null });
      if (offer.mode === 'download') {
        openLink(RELEASE_PAGE);
        return;
      }
      // Success never answers: the program restarts. A failure brings the card back with its
      // text, unless a newer offer has come in meanwhile.
      installUpdate().catch((error: unknown) => {
        logFailure('install_update')(error);
        if (store.getState().update === null)
          store.dispatch({ type: 'update', value: { ...offer, error: String(error) } });
      });
    },
    onDecide: (id, decision) => {
      resolvePermission(id, decision);
      store.dispatch({ type: 'decide', id, decision });
    },
    onNextPermission: () => store.dispatch({ type: 'nextPermission' }),
    onTab: (tab) => store.dispatch({ type: 'tab', value: tab }),
    onMedia: (action) => {
      mediaCommand(action);
      const media = store.getState().media;
      // Shown at once; the host's next media event confirms or corrects it.
      if (action === 'play_pause' && media)
        store.dispatch({ type: 'media', value: { ...media, playing: !media.playing } });
    },
    onClearHistory: () => store.dispatch({ type: 'clearHistory' }),
    onSettings: openSettings,
    onPin: (pinned) => {
      notchPinned(pinned);
      store.dispatch({ type: 'pin', value: pinned });
    },
  };
}
