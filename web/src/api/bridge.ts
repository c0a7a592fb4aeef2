// The host's bridge object, injected into every page the host serves before its scripts run.
// Its presence is what makes a page hosted; outside the host the pages run in preview mode.

export interface EventRecord {
  event: string;
  id: number;
  payload: unknown;
}

export interface HostBridge {
  // Resolves with the reply (null when the command replies nothing); rejects with the host's
  // error text as a bare string.
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // Resolves only once the host has registered the listener.
  listen(event: string, handler: (record: EventRecord) => void): Promise<() => void>;
  appVersion(): Promise<string>;
}

declare global {
  interface Window {
    __TOVALO__?: HostBridge;
  }
}

export const bridge: HostBridge | undefined =
  typeof window !== 'undefined' ? window.__TOVALO__ : undefined;
export const hosted = bridge !== undefined;
