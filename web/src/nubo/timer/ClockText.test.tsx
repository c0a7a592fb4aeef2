import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { ClockText } from './ClockText';
import { createTimerStore, type TimerStore } from './timerStore';

let store: TimerStore;
beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  store = createTimerStore({
    clock: Date.now,
    chime: { ensure: () => {}, play: () => {} },
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (h) => clearInterval(h),
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (h) => clearTimeout(h),
  });
});
afterEach(() => {
  store.dispose();
  vi.useRealTimers();
});

function renderCounted() {
  let renders = 0;
  function Parent() {
    renders++;
    return <ClockText store={store} className="compact-clock" />;
  }
  const view = render(<Parent />);
  const span = view.container.querySelector('.compact-clock')!;
  return { view, span, renders: () => renders };
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

test('each second changes the text node alone, without rendering the parent', () => {
  act(() => store.getModel().timerActions.start());
  const { span, renders } = renderCounted();
  const node = span.firstChild;
  expect(span.textContent).toBe('5:00');
  const seen = Array.from({ length: 30 }, () => {
    advance(100);
    return span.textContent;
  });
  // A new text on each whole second, not before.
  expect(seen.slice(8, 11)).toEqual(['5:00', '4:59', '4:59']);
  expect(new Set(seen)).toEqual(new Set(['5:00', '4:59', '4:58', '4:57']));
  expect(seen[29]).toBe('4:57');
  expect(span.firstChild).toBe(node);
  expect(renders()).toBe(1);
});

test('the text stands still while paused and goes once the run is reset', () => {
  act(() => store.getModel().timerActions.start());
  const { span } = renderCounted();
  advance(1_500);
  act(() => store.getModel().timerActions.pause());
  advance(5_000);
  expect(span.textContent).toBe('4:59');
  act(() => store.getModel().timerActions.reset());
  expect(span.textContent).toBe('');
});

test('unmounted, it no longer listens to the store', () => {
  act(() => store.getModel().timerActions.start());
  const { view, span } = renderCounted();
  advance(1_000);
  view.unmount();
  advance(3_000);
  expect(span.textContent).toBe('4:59');
});
