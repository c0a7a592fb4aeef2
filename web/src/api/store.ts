// A value that React views can follow with useSyncExternalStore, and a holder built on one that
// follows a host value: the initial value until the host's reply arrives, then whatever comes
// last, event or reply.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { subscribe } from './events';
import { logFailure } from './log';
import type { HostEvents } from './types';

export interface Store<T> {
  get(): T;
  set(value: T): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export interface HostState<T> {
  get(): T;
  subscribe(listener: () => void): () => void;
  // Loads and follows the host's value until stopped; may be started again.
  start(): void;
  stop(): void;
}

export interface HostValueSource<K extends keyof HostEvents> {
  initial: HostEvents[K];
  // The event that announces every new value.
  event: K;
  // Asks the host for the current value; `command` names it in the log if that fails.
  load: () => Promise<HostEvents[K]>;
  command: string;
}

export function createHostState<K extends keyof HostEvents>(
  source: HostValueSource<K>,
): HostState<HostEvents[K]> {
  const store = createStore<HostEvents[K]>(source.initial);
  let session: { off(): void } | undefined;
  return {
    get: store.get,
    subscribe: store.subscribe,
    start() {
      if (session) return;
      let live = true;
      // Listen first, so a change between the reply and the subscription isn't missed.
      const events = subscribe(source.event, (value) => store.set(value));
      session = {
        off() {
          live = false;
          events.off();
        },
      };
      source.load().then(
        (value) => {
          if (live) store.set(value);
        },
        logFailure(source.command),
      );
    },
    stop() {
      session?.off();
      session = undefined;
    },
  };
}

// One holder per mounted component, following the host while mounted.
export function useHostState<T>(create: () => HostState<T>): T {
  const [state] = useState(create);
  useEffect(() => {
    state.start();
    return () => state.stop();
  }, [state]);
  return useSyncExternalStore(state.subscribe, state.get);
}
