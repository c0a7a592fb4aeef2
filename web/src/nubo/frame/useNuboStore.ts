// The page's one store, connected to the host for as long as the frame is mounted.

import { pageData } from '../../api';
import { useEffect, useState, useSyncExternalStore } from '../../shared/react';
import { firstRunHint } from '../state/firstRunHint';
import { connectHost } from '../state/hostLink';
import { createNuboStore, type NuboStore } from '../state/nuboStore';
import { readLayout } from '../state/payloads';
import type { NuboState } from '../state/types';

function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function useNuboStore(displayMs: number): [NuboStore, NuboState] {
  const [store] = useState(() => {
    const created = createNuboStore({ displayMs });
    // The layout the document carries draws the bar from the first render; dock_layout's reply
    // and "nubo:dock" follow as before.
    const layout = readLayout(pageData.layout);
    if (layout) created.dispatch({ type: 'layout', value: layout });
    // Only the real host serves the page its data; previews and page tests don't get the hint.
    if (layout) {
      const hint = firstRunHint(pageStorage());
      if (hint) created.dispatch({ type: 'notify', value: hint });
    }
    return created;
  });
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
