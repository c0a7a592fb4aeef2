// Both accounts' status, for either page: signed out until the host says otherwise, then
// whatever arrives last, event or reply.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { accountsStatus } from './commands';
import { signedOutAccounts } from './defaults';
import { subscribe } from './events';
import { createStore } from './store';
import type { Accounts } from './types';

export interface AccountsState {
  get(): Accounts;
  subscribe(listener: () => void): () => void;
  start(): void;
  stop(): void;
}

export function createAccountsState(): AccountsState {
  const store = createStore<Accounts>(signedOutAccounts());
  let session: { off(): void } | undefined;
  return {
    get: store.get,
    subscribe: store.subscribe,
    start() {
      if (session) return;
      let live = true;
      // Listen first, so a change between the reply and the subscription isn't missed.
      const events = subscribe('accounts:changed', (accounts) => store.set(accounts));
      session = {
        off() {
          live = false;
          events.off();
        },
      };
      accountsStatus().then(
        (accounts) => {
          if (live) store.set(accounts);
        },
        (error: unknown) => console.error(`tovalo: accounts_status failed: ${String(error)}`),
      );
    },
    stop() {
      session?.off();
      session = undefined;
    },
  };
}

export function useAccounts(): Accounts {
  const [state] = useState(createAccountsState);
  useEffect(() => {
    state.start();
    return () => state.stop();
  }, [state]);
  return useSyncExternalStore(state.subscribe, state.get);
}
