// A stand-in for the host's bridge in tests: every call and listener is recorded and settled
// by the test, in whatever order it likes.

import type { EventRecord, HostBridge } from './bridge';

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

export interface FakeListener {
  event: string;
  handler: (record: EventRecord) => void;
  // Whether the page side still delivers to it (the real bridge drops it at unlisten).
  active: boolean;
  unlistened: number;
  confirm(): void;
  fail(error: unknown): void;
}

export interface FakeBridge extends HostBridge {
  calls: FakeCall[];
  listeners: FakeListener[];
  // Calls of one command, oldest first.
  callsOf(cmd: string): FakeCall[];
  // Delivers an event to every active listener of the name.
  emit(event: string, payload: unknown): void;
}

export interface FakeBridgeOptions {
  // Confirm every listener at once (default) or leave it to the test.
  autoConfirm?: boolean;
  version?: string;
}

export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const { autoConfirm = true, version = '0.4.1' } = options;
  let nextId = 1;
  const fake: FakeBridge = {
    calls: [],
    listeners: [],
    callsOf: (cmd) => fake.calls.filter((c) => c.cmd === cmd),
    emit(event, payload) {
      for (const l of fake.listeners)
        if (l.event === event && l.active) l.handler({ event, id: nextId++, payload });
    },
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        fake.calls.push({ cmd, args, resolve: (v = null) => resolve(v), reject });
      });
    },
    listen(event, handler) {
      return new Promise((resolve, reject) => {
        const listener: FakeListener = {
          event,
          handler,
          active: true,
          unlistened: 0,
          confirm: () =>
            resolve(() => {
              listener.active = false;
              listener.unlistened += 1;
            }),
          fail: (error) => {
            listener.active = false;
            reject(error);
          },
        };
        fake.listeners.push(listener);
        if (autoConfirm) listener.confirm();
      });
    },
    appVersion: () => Promise.resolve(version),
  };
  window.__TOVALO__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__TOVALO__;
}

// Lets queued promise reactions run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}
