import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  installFakeBridge,
  removeFakeBridge,
  settle,
  type FakeBridge,
  type FakeCall,
} from '../../api/fakeBridge';
import { STORE_EVENTS, connectHost } from './hostLink';
import { createNuboStore } from './nuboStore';
import { APP_NAME_LIMIT, NOTIFICATION_TEXT_LIMIT } from './payloads';
import { HISTORY_LIMIT } from './reducer';

let fake: FakeBridge;

async function connect() {
  const store = createNuboStore({ displayMs: 4500 });
  const disconnect = connectHost(store);
  return { store, disconnect, STORE_EVENTS };
}

beforeEach(() => {
  fake = installFakeBridge({ autoConfirm: false });
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('nubo_ready', () => {
  test('goes out once, only after every one of the thirteen listeners is confirmed', async () => {
    const { STORE_EVENTS } = await connect();
    expect(fake.listeners.map((l) => l.event).sort()).toEqual([...STORE_EVENTS].sort());
    expect(STORE_EVENTS).toHaveLength(13);
    // Confirm in reverse order, checking after each that the page stays quiet.
    for (const listener of [...fake.listeners].reverse().slice(0, -1)) {
      listener.confirm();
      await settle();
      expect(fake.callsOf('nubo_ready')).toHaveLength(0);
    }
    fake.listeners[0].confirm();
    await settle();
    expect(fake.callsOf('nubo_ready')).toHaveLength(1);
  });

  test('is never sent when one registration fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await connect();
    fake.listeners.forEach((l, i) => (i === 4 ? l.fail('refused') : l.confirm()));
    await settle();
    expect(fake.callsOf('nubo_ready')).toHaveLength(0);
  });

  test('the start-up questions do not wait for the listeners', async () => {
    const { store } = await connect();
    expect(fake.calls.map((c) => c.cmd)).toEqual(['dock_layout', 'current_media', 'calendar_events']);
    const media = { title: 'T', artist: 'A', playing: true, artwork: null, app: 'Spotify' };
    fake.callsOf('current_media')[0].resolve(media);
    fake.callsOf('calendar_events')[0].resolve([{ id: 'e', title: 'x' }]);
    await settle();
    expect(store.getState().media).toEqual(media);
    expect(store.getState().calendar).toHaveLength(1);
  });
});

describe('events', () => {
  test('each event becomes its action', async () => {
    const { store } = await connect();
    fake.listeners.forEach((l) => l.confirm());
    await settle();
    fake.emit('nubo:permission', {
      id: 'claude-1',
      tool: 'Bash',
      command: 'rm -rf build',
      cwd: '/w',
      permission_suggestions: [{ type: 'addRules', behavior: 'allow' }],
    });
    fake.emit('nubo:notification', { id: 'os-2', app: 'Mail', title: 'Hi', body: 'b', icon: null });
    fake.emit('nubo:update', { version: '0.4.2', mode: 'restart' });
    fake.emit('nubo:fullscreen', true);
    fake.emit('nubo:peek', true);
    expect(store.getState()).toMatchObject({
      permissions: [{ id: 'claude-1' }],
      queue: [{ id: 'os-2' }],
      update: { version: '0.4.2', mode: 'restart' },
      fullscreen: true,
      peek: true,
    });
    fake.emit('nubo:permission-cancel', { id: 'claude-1' });
    expect(store.getState().permissions).toEqual([]);
  });

  test('payloads of the wrong shape are dropped without breaking anything', async () => {
    const { store } = await connect();
    fake.listeners.forEach((l) => l.confirm());
    await settle();
    const before = store.getState();
    for (const payload of [null, 42, 'x', [], { title: 'no id' }]) {
      fake.emit('nubo:permission', payload);
      fake.emit('nubo:notification', payload);
      fake.emit('nubo:permission-cancel', payload);
      fake.emit('nubo:update', payload);
    }
    expect(store.getState()).toBe(before);
    fake.emit('nubo:permission', { id: 'p', permission_suggestions: 'all', command: 7 });
    expect(store.getState().permissions[0]).toEqual({
      id: 'p',
      tool: '',
      command: '',
      cwd: '',
      permission_suggestions: null,
    });
    fake.emit('nubo:update', { version: '0.4.2', mode: 'package' });
    expect(store.getState().update).toEqual({ version: '0.4.2', mode: 'package' });
    fake.emit('nubo:update', { version: '0.4.3', mode: 'sideways' });
    expect(store.getState().update).toEqual({ version: '0.4.3', mode: 'restart' });
    fake.emit('nubo:calendar', { not: 'a list' });
    expect(store.getState().calendar).toEqual([]);
  });

  test('a flood of huge notifications stays within the bounds of the queue and the history', async () => {
    const { store } = await connect();
    fake.listeners.forEach((l) => l.confirm());
    await settle();
    const huge = 'x'.repeat(10 * 1024 * 1024);
    fake.emit('nubo:notification', { id: 'first', app: 'a'.repeat(100_000), title: huge, body: huge });
    for (let i = 0; i < 10_000; i++)
      fake.emit('nubo:notification', { id: `n${i}`, app: 'Flood', title: `#${i}`, body: 'hi' });
    const { queue, history } = store.getState();
    // The card on show stays put; only the newest wait behind it.
    expect(queue.map((n) => n.id)).toEqual(['first', 'n9997', 'n9998', 'n9999']);
    expect(history).toHaveLength(HISTORY_LIMIT);
    expect(history[0].id).toBe('n9999');
    expect(queue[0].app).toBe(`${'a'.repeat(APP_NAME_LIMIT)}…`);
    expect(queue[0].title).toHaveLength(NOTIFICATION_TEXT_LIMIT + 1);
    expect(queue[0].body.endsWith('x…')).toBe(true);
    expect(queue[0].body).toHaveLength(NOTIFICATION_TEXT_LIMIT + 1);
  });

  test('the layout: the reply, then each dock event; grab follows its event', async () => {
    const { store } = await connect();
    fake.listeners.forEach((l) => l.confirm());
    await settle();
    fake.callsOf('dock_layout')[0].resolve({ mode: 'docked', edge: 'top', x: 216, y: 0 });
    await settle();
    expect(store.getState().layout).toEqual({ mode: 'docked', edge: 'top', x: 216, y: 0 });
    fake.emit('nubo:dock', { layout: { mode: 'docked', edge: 'sideways', x: 1, y: 2 }, shift: null });
    fake.emit('nubo:dock', null);
    expect(store.getState().move).toBeNull();
    fake.emit('nubo:dock', { layout: { mode: 'notch' }, shift: [3, 'x'] });
    expect(store.getState()).toMatchObject({
      layout: { mode: 'notch' },
      move: { seq: 1, notch: true, shift: null },
    });
    fake.emit('nubo:grab', true);
    expect(store.getState().grab).toBe(true);
    fake.emit('nubo:grab', 'yes');
    expect(store.getState().grab).toBe(false);
  });

  test.each([
    { name: 'a failed question', settle: (c: FakeCall) => c.reject('no bar'), line: 'tovalo: dock_layout failed: no bar' },
    { name: 'a reply with no layout', settle: (c: FakeCall) => c.resolve({ mode: 'x' }), line: 'tovalo: dock_layout gave no layout' },
  ])('$name is logged and leaves the layout unknown', async ({ settle: answer, line }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { store } = await connect();
    answer(fake.callsOf('dock_layout')[0]);
    await settle();
    expect(error).toHaveBeenCalledWith(line);
    expect(store.getState().layout).toBeNull();
  });

  test('teardown ends every subscription', async () => {
    const { disconnect } = await connect();
    fake.listeners.forEach((l) => l.confirm());
    await settle();
    disconnect();
    expect(fake.listeners.every((l) => l.unlistened === 1)).toBe(true);
  });
});
