import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { subscribe } from './events';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from './fakeBridge';

afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('preview', () => {
  test('off does nothing, registered is resolved and the handler never runs', async () => {
    const handler = vi.fn();
    const sub = subscribe('nubo:hover', handler);
    await expect(sub.registered).resolves.toBeUndefined();
    expect(() => sub.off()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('hosted', () => {
  let fake: FakeBridge;
  beforeEach(() => {
    fake = installFakeBridge({ autoConfirm: false });
  });

  test('the handler gets the payload, not the event record', async () => {
    const handler = vi.fn();
    const sub = subscribe('nubo:peek', handler);
    fake.listeners[0].confirm();
    await sub.registered;
    fake.emit('nubo:peek', true);
    fake.emit('nubo:hover', true);
    expect(handler.mock.calls).toEqual([[true]]);
  });

  test('registered waits for the host', async () => {
    const done = vi.fn();
    subscribe('nubo:ask', () => {}).registered.then(done);
    await settle();
    expect(done).not.toHaveBeenCalled();
    fake.listeners[0].confirm();
    await settle();
    expect(done).toHaveBeenCalledOnce();
  });

  test('off before the registration completes unlistens once it does', async () => {
    const handler = vi.fn();
    const sub = subscribe('nubo:media', handler);
    sub.off();
    fake.emit('nubo:media', null);
    expect(handler).not.toHaveBeenCalled();
    fake.listeners[0].confirm();
    await sub.registered;
    expect(fake.listeners[0].unlistened).toBe(1);
    sub.off();
    expect(fake.listeners[0].unlistened).toBe(1);
  });

  test('off after registration unlistens at once', async () => {
    const sub = subscribe('nubo:media', () => {});
    fake.listeners[0].confirm();
    await sub.registered;
    sub.off();
    expect(fake.listeners[0].unlistened).toBe(1);
  });

  test('a failed registration rejects with the bare error and off does nothing more', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const sub = subscribe('settings:changed', () => {});
    fake.listeners[0].fail('not allowed');
    await expect(sub.registered).rejects.toBe('not allowed');
    sub.off();
    expect(fake.listeners[0].unlistened).toBe(0);
    expect(error).toHaveBeenCalledWith(expect.stringContaining('not allowed'));
  });
});
