// The page's one store, connected to the host for as long as the frame is mounted.

import { useEffect, useState, useSyncExternalStore } from '../../shared/react';
import { connectHost } from '../state/hostLink';
import { createNuboStore, type NuboStore } from '../state/nuboStore';
import type { NuboState } from '../state/types';

export function useNuboStore(displayMs: number): [NuboStore, NuboState] {
  const [store] = useState(() => createNuboStore({ displayMs }));
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => store.setDisplayMs(displayMs), [store, displayMs]);
  useEffect(() => {
    const disconnect = connectHost(store);
    return () => {
      disconnect();
      store.dispose();
    };
  }, [store]);
  return [store, state];
}
