import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../api/fakeBridge';
import { BLUR_GRACE_MS } from './blurRelease';
import { useTypingRelease } from './useTypingRelease';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  removeFakeBridge();
  delete (navigator as { userAgent?: string }).userAgent;
});

const released = () => fake.callsOf('notch_typing').map((c) => c.args.active);

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64)';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0)';
const key = (name: string) => () => new KeyboardEvent('keydown', { key: name });
const blur = () => new Event('blur');
const focus = () => new Event('focus');

// Escape gives the keyboard back at once, losing the focus once the grace has passed; a focus
// back within the grace is the shortcut's own key grab ending, not the user leaving.
test.each([
  { what: 'Escape', agent: WINDOWS, events: [key('Escape')], early: [false], want: [false] },
  { what: 'another key', agent: LINUX, events: [key('a')], early: [], want: [] },
  { what: 'losing the focus on Linux', agent: LINUX, events: [blur], early: [], want: [false] },
  { what: 'losing the focus and getting it back on Linux', agent: LINUX, events: [blur, focus], early: [], want: [] },
  { what: 'losing the focus elsewhere', agent: WINDOWS, events: [blur], early: [], want: [] },
])('$what while typing', ({ agent, events, early, want }) => {
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  renderHook(() => useTypingRelease(true));
  for (const event of events) window.dispatchEvent(event());
  vi.advanceTimersByTime(BLUR_GRACE_MS - 1);
  expect(released()).toEqual(early);
  vi.advanceTimersByTime(1);
  expect(released()).toEqual(want);
});

test('nothing is released while the bar does not have the keyboard, nor after it gave it back', () => {
  const { rerender } = renderHook(({ typing }) => useTypingRelease(typing), {
    initialProps: { typing: false },
  });
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  rerender({ typing: true });
  rerender({ typing: false });
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  expect(released()).toEqual([]);
});
