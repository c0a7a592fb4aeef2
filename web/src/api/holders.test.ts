import { renderHook, act } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createAccountsState, useAccounts } from './accounts';
import { defaultSettings, pageDefaults } from './defaults';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from './fakeBridge';
import { createSettingsState } from './settings';
import { useSettingsEditor } from './settingsEditor';
import type { Accounts } from './types';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

const google = (email: string): Accounts => ({
  google: { connected: true, email, busy: false, error: null, planUsage: false },
  chatgpt: { connected: false, email: null, busy: false, error: null, planUsage: false },
});

describe('settings state', () => {
  test('defaults first, then the reply, then every announcement', async () => {
    const state = createSettingsState();
    expect(state.get()).toEqual(pageDefaults);
    state.start();
    expect(fake.listeners.map((l) => l.event)).toEqual(['settings:changed']);
    const reply = defaultSettings();
    reply.display.scale = 1.2;
    fake.callsOf('get_settings')[0].resolve(reply);
    await settle();
    expect(state.get()).toBe(reply);
    const announced = defaultSettings();
    fake.emit('settings:changed', announced);
    expect(state.get()).toBe(announced);
    state.stop();
    expect(fake.listeners[0].unlistened).toBe(1);
  });

  test('a failed load is logged and changes nothing; a late reply after stop is ignored', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const state = createSettingsState();
    state.start();
    fake.callsOf('get_settings')[0].reject('boom');
    await settle();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('boom'));
    const before = state.get();

    const other = createSettingsState();
    other.start();
    other.stop();
    fake.callsOf('get_settings')[1].resolve({});
    await settle();
    expect(state.get()).toBe(before);
    expect(other.get()).not.toEqual({});
  });
});

describe('accounts state', () => {
  test('listens before asking; events and the reply replace the whole value', async () => {
    const state = createAccountsState();
    expect(state.get()).toEqual({
      google: { connected: false, busy: false, planUsage: false },
      chatgpt: { connected: false, busy: false, planUsage: false },
    });
    const order: string[] = [];
    const listen = fake.listen.bind(fake);
    const invoke = fake.invoke.bind(fake);
    fake.listen = (e, h) => (order.push(`listen ${e}`), listen(e, h));
    fake.invoke = (c, a) => (order.push(c), invoke(c, a));
    state.start();
    expect(order).toEqual(['listen accounts:changed', 'accounts_status']);

    fake.emit('accounts:changed', google('a@example.com'));
    expect(state.get()).toEqual(google('a@example.com'));
    fake.callsOf('accounts_status')[0].resolve(google('b@example.com'));
    await settle();
    expect(state.get()).toEqual(google('b@example.com'));
  });

  test('useAccounts follows the host and lets go on unmount, under StrictMode', async () => {
    const { result, unmount } = renderHook(() => useAccounts(), { wrapper: StrictMode });
    expect(result.current.google.connected).toBe(false);
    await act(async () => settle());
    act(() => fake.emit('accounts:changed', google('c@example.com')));
    expect(result.current.google.email).toBe('c@example.com');
    unmount();
    expect(fake.listeners.every((l) => !l.active)).toBe(true);
  });
});

test('useSettingsEditor shows a change at once and saves it when it goes away', async () => {
  const { result, unmount } = renderHook(() => useSettingsEditor());
  expect(result.current.settings).toBeNull();
  await act(async () => {
    fake.callsOf('get_settings')[0].resolve(defaultSettings());
    await settle();
  });
  act(() => result.current.update((s) => ({ ...s, updates: { autoCheck: false } }), 150));
  expect(result.current.settings?.updates.autoCheck).toBe(false);
  expect(fake.callsOf('set_settings')).toHaveLength(0);
  // Unmounted before the bridge goes: a save left pending would otherwise fire on no bridge.
  unmount();
  expect(fake.callsOf('set_settings')).toHaveLength(1);
});
