// The nubo page's settings: read only, the defaults until the host's record arrives, then every
// change the host announces.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { getSettings } from './commands';
import { defaultSettings } from './defaults';
import { subscribe } from './events';
import { createStore } from './store';
import type { Settings } from './types';

export interface SettingsState {
  get(): Settings;
  subscribe(listener: () => void): () => void;
  // Loads and follows the host's settings until stopped; may be started again.
  start(): void;
  stop(): void;
}

export function createSettingsState(): SettingsState {
  const store = createStore<Settings>(defaultSettings());
  let session: { off(): void } | undefined;
  return {
    get: store.get,
    subscribe: store.subscribe,
    start() {
      if (session) return;
      let live = true;
      const events = subscribe('settings:changed', (settings) => store.set(settings));
      session = {
        off() {
          live = false;
          events.off();
        },
      };
      getSettings().then(
        (settings) => {
          if (live) store.set(settings);
        },
        (error: unknown) => console.error(`tovalo: get_settings failed: ${String(error)}`),
      );
    },
    stop() {
      session?.off();
      session = undefined;
    },
  };
}

export function useSettings(): Settings {
  const [state] = useState(createSettingsState);
  useEffect(() => {
    state.start();
    return () => state.stop();
  }, [state]);
  return useSyncExternalStore(state.subscribe, state.get);
}
