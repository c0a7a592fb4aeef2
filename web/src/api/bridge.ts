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

// Read on every call, never kept: whoever installs a bridge later (a test, a stand-in host)
// is seen at once.
export function hostBridge(): HostBridge | undefined {
  return typeof window !== 'undefined' ? window.__TOVALO__ : undefined;
}

export function isHosted(): boolean {
  return hostBridge() !== undefined;
}

// The same fact, taken once when the page loads, for views that only draw it.
export const hosted = isHosted();
