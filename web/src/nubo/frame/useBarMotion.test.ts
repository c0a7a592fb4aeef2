import { act, renderHook } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import type { Layout } from '../../api';
import type { DockMove } from '../state/types';
import { frameGeometry } from './geometry';
import { useBarMotion } from './useBarMotion';

beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterEach(() => {
  MotionGlobalConfig.skipAnimations = false;
});

const docked: Layout = { mode: 'docked', edge: 'left', x: 0, y: 400 };
const geometry = (layout: Layout, dragging = false) =>
  frameGeometry({
    mode: 'idle',
    layout,
    dragPoint: dragging ? { x: 300, y: 300 } : null,
    window: { width: 1200, height: 800 },
    scale: 1,
    topOffset: 0,
    compactIdle: false,
    openOnHover: false,
    fullscreen: false,
    peek: false,
    asked: 0,
    pinned: false,
  });

// Animations skip to their end, but on a later frame.
async function frames(change: () => void) {
  await act(async () => {
    change();
    await new Promise((resolve) => setTimeout(resolve, 50));
  });
}

// The drag clear can come before the drop's message; the shift it brings moves the bar off its
// place although the targets stay the same, and the bar must still spring back.
test.each([
  { name: 'same layout after the drag clear', shift: [-250, 40] as const },
  { name: 'a drop in place', shift: [0, 0] as const },
])('the bar springs back to its place after a shift: $name', async ({ shift }) => {
  let props: { g: ReturnType<typeof geometry>; move: DockMove | null } = {
    g: geometry(docked, true),
    move: null,
  };
  const { result, rerender } = renderHook(() => useBarMotion(props.g, props.move, 1));
  // The drag clear: the bubble gives way to the docked shape.
  props = { g: geometry(docked), move: null };
  await frames(() => rerender());
  const place = [result.current.x.get(), result.current.y.get()];
  expect(place).toEqual([props.g.x, props.g.y]);
  // The drop's message arrives late, with the same layout and the window's shift.
  props = { g: geometry(docked), move: { seq: 1, notch: false, shift } };
  await frames(() => rerender());
  expect([result.current.x.get(), result.current.y.get()]).toEqual(place);
  expect(result.current.x.isAnimating()).toBe(false);
});
