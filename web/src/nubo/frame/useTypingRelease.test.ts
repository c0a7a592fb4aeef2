import { cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../api/fakeBridge';
import { useTypingRelease } from './useTypingRelease';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  delete (navigator as { userAgent?: string }).userAgent;
});

const released = () => fake.callsOf('notch_typing').map((c) => c.args.active);

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64)';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0)';
const key = (name: string) => () => new KeyboardEvent('keydown', { key: name });
const blur = () => new Event('blur');

test.each([
  { what: 'Escape', agent: WINDOWS, event: key('Escape'), want: [false] },
  { what: 'another key', agent: LINUX, event: key('a'), want: [] },
  { what: 'losing the focus on Linux', agent: LINUX, event: blur, want: [false] },
  { what: 'losing the focus elsewhere', agent: WINDOWS, event: blur, want: [] },
])('$what while typing', ({ agent, event, want }) => {
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  renderHook(() => useTypingRelease(true));
  window.dispatchEvent(event());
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
