import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createNuboStore } from './nuboStore';
import { CLOSE_DELAY_MS, TAB_STORAGE_KEY } from './reducer';
import type { NotificationPayload } from './types';

const note = (id: string): NotificationPayload => ({ id, app: 'A', title: id, body: '', icon: null });

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const make = (displayMs = 4500, storage = memoryStorage()) =>
  createNuboStore({ displayMs, clock: () => Date.now(), storage });

describe('close delay', () => {
  test('hover back within the delay never closes and keeps asked', () => {
    const store = make();
    store.dispatch({ type: 'summon' });
    const asked = store.getState().asked;
    store.setOpen(false);
    vi.advanceTimersByTime(CLOSE_DELAY_MS - 1);
    store.setOpen(true);
    vi.advanceTimersByTime(1000);
    expect(store.getState()).toMatchObject({ open: true, asked });
  });

  test('hover false alone closes after the delay and resets asked', () => {
    const store = make();
    store.dispatch({ type: 'summon' });
    store.setOpen(false);
    vi.advanceTimersByTime(CLOSE_DELAY_MS - 1);
    expect(store.getState().open).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.getState()).toMatchObject({ open: false, asked: 0 });
  });

  test('a shortcut within the delay opens, and the waiting close still happens', () => {
    const store = make();
    store.setOpen(true);
    store.setOpen(false);
    store.dispatch({ type: 'ask' });
    expect(store.getState().open).toBe(true);
    vi.advanceTimersByTime(CLOSE_DELAY_MS);
    expect(store.getState()).toMatchObject({ open: false, asked: 0 });
  });
});

describe('card timer', () => {
  test('each card shows for the display time, then the next gets its own', () => {
    const store = make(1000);
    store.dispatch({ type: 'notify', value: note('a') });
    vi.advanceTimersByTime(600);
    store.dispatch({ type: 'notify', value: note('b') });
    vi.advanceTimersByTime(399);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['a', 'b']);
    vi.advanceTimersByTime(1);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['b']);
    vi.advanceTimersByTime(999);
    expect(store.getState().queue).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getState().queue).toHaveLength(0);
    expect(store.getState().history).toHaveLength(2);
  });

  test('a new display time restarts the card on show', () => {
    const store = make(1000);
    store.dispatch({ type: 'notify', value: note('a') });
    vi.advanceTimersByTime(900);
    store.setDisplayMs(3000);
    vi.advanceTimersByTime(2999);
    expect(store.getState().queue).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getState().queue).toHaveLength(0);
  });

  test('the pointer resting on the bar holds the card; it goes on with the time it had left', () => {
    const store = make(1000);
    store.dispatch({ type: 'notify', value: note('a') });
    store.dispatch({ type: 'notify', value: note('b') });
    vi.advanceTimersByTime(700);
    store.dispatch({ type: 'peek', value: true });
    vi.advanceTimersByTime(60_000);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['a', 'b']);
    store.dispatch({ type: 'peek', value: false });
    vi.advanceTimersByTime(299);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['a', 'b']);
    vi.advanceTimersByTime(1);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['b']);
    // The next card starts held when the pointer is still there.
    store.dispatch({ type: 'peek', value: true });
    vi.advanceTimersByTime(5000);
    expect(store.getState().queue.map((n) => n.id)).toEqual(['b']);
    store.dispatch({ type: 'peek', value: false });
    vi.advanceTimersByTime(1000);
    expect(store.getState().queue).toHaveLength(0);
  });

  test('a card under a permission request counts down all the same', () => {
    const store = make(1000);
    store.dispatch({
      type: 'permission',
      value: { id: 'p', tool: 'Bash', command: '', cwd: '', permission_suggestions: null },
    });
    store.dispatch({ type: 'notify', value: note('a') });
    vi.advanceTimersByTime(1000);
    expect(store.getState().queue).toHaveLength(0);
    expect(store.getState().history[0].id).toBe('a');
  });
});

test('the tab is remembered at start and on every change', () => {
  const storage = memoryStorage({ [TAB_STORAGE_KEY]: 'timer' });
  const store = make(4500, storage);
  expect(store.getState().tab).toBe('timer');
  expect(storage.data.get(TAB_STORAGE_KEY)).toBe('timer');
  store.dispatch({ type: 'tab', value: 'claude' });
  expect(storage.data.get(TAB_STORAGE_KEY)).toBe('claude');
});
