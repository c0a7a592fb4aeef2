// Event subscriptions: the host's events, with the payload handed to the caller's handler.

import { hostBridge } from './bridge';
import { logFailure } from './log';
import type { HostEvents } from './types';

export interface Subscription {
  // Ends the subscription; may come before the registration has completed.
  off(): void;
  // Settles once the host has confirmed the listener.
  registered: Promise<void>;
}

export function subscribe<K extends keyof HostEvents>(
  name: K,
  handler: (payload: HostEvents[K]) => void,
): Subscription {
  const bridge = hostBridge();
  if (!bridge) return { off() {}, registered: Promise.resolve() };

  let ended = false;
  let unlisten: (() => void) | undefined;
  const registered = bridge
    .listen(name, (record) => {
      if (!ended) handler(record.payload as HostEvents[K]);
    })
    .then((stop) => {
      if (ended) stop();
      else unlisten = stop;
    });
  // Most callers never wait for the registration; its failure still reaches the console.
  registered.catch(logFailure(`listening for ${name}`));
  return {
    off() {
      ended = true;
      const stop = unlisten;
      unlisten = undefined;
      stop?.();
    },
    registered,
  };
}
