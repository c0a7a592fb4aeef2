import { describe, expect, test } from 'vitest';
import { dragPoint, frameGeometry, type FrameInput } from './geometry';

const WINDOW = { width: 720, height: 340 };
const input = (patch: Partial<FrameInput> = {}): FrameInput => ({
  mode: 'idle',
  layout: { mode: 'notch' },
  dragPoint: null,
  window: WINDOW,
  scale: 1,
  topOffset: 0,
  compactIdle: false,
  openOnHover: false,
  fullscreen: false,
  peek: false,
  asked: 0,
  pinned: false,
  ...patch,
});
const left = { mode: 'docked', edge: 'left', x: 0, y: 170 } as const;
const right = { mode: 'docked', edge: 'right', x: 720, y: 170 } as const;

describe('frameGeometry', () => {
  test.each([
    {
      name: 'a notch flush with the top is attached, its top corners square',
      patch: { mode: 'notification' },
      want: { attached: 'top', corners: { topLeft: 0, topRight: 0, bottomRight: 24, bottomLeft: 24 }, ear: 12 },
    },
    {
      name: 'a top offset floats with four round corners',
      patch: { mode: 'notification', topOffset: 8 },
      want: { attached: null, corners: { topLeft: 24, topRight: 24, bottomRight: 24, bottomLeft: 24 } },
    },
    {
      name: 'the compact idle sliver has 6 px ears and radius 3',
      patch: { compactIdle: true },
      want: { shape: { width: 120, height: 6, radius: 3 }, ear: 6, corners: { bottomLeft: 3 } },
    },
    {
      name: 'on a left dock the sliver stands up',
      patch: { compactIdle: true, layout: left },
      want: { shape: { width: 6, height: 120 }, sideways: true, ear: 6, x: 0, y: 110 },
    },
    {
      name: 'left-dock media is turned: 32 x 300, content keeps 300 x 32',
      patch: { mode: 'media', layout: left },
      want: { shape: { width: 32, height: 300 }, content: { width: 300, height: 32 }, contentKey: 'media-left', corners: { topLeft: 0, bottomLeft: 0, topRight: 14 } },
    },
    {
      name: 'a right dock anchors the bar by its right side',
      patch: { mode: 'notification', layout: right },
      want: { shape: { width: 260, height: 132 }, x: 460, y: 104, sideways: false, contentKey: 'notification-flat', corners: { topRight: 0, bottomRight: 0, topLeft: 22 } },
    },
    {
      name: 'a top dock stops 18 px before the window end',
      patch: { mode: 'media', layout: { mode: 'docked', edge: 'top', x: 700, y: 0 } },
      want: { x: 720 - 300 - 18, y: 0, free: true },
    },
    {
      name: 'a shape wider than the window less the margins sits at 18',
      patch: { mode: 'expanded', layout: { mode: 'docked', edge: 'top', x: 0, y: 0 } },
      want: { x: 18 },
    },
    {
      name: 'full screen hides the bar and takes its controls away',
      patch: { mode: 'update', fullscreen: true },
      want: { hidden: true, interactive: false, opacity: 0 },
    },
    {
      name: 'a permission request shows over full screen',
      patch: { mode: 'permission', fullscreen: true, firstRequestId: 'claude-3' },
      want: { hidden: false, interactive: true, opacity: 1, contentKey: 'p-claude-3' },
    },
    {
      name: 'a pinned bar shows over full screen',
      patch: { mode: 'expanded', fullscreen: true, pinned: true },
      want: { hidden: false, interactive: true },
    },
    {
      name: 'peeking at the closed notch dims it',
      patch: { peek: true },
      want: { peeking: true, opacity: 0.12, interactive: false },
    },
    {
      name: 'no peek with open on hover',
      patch: { peek: true, openOnHover: true },
      want: { peeking: false, opacity: 1 },
    },
    {
      name: 'a notification card under the pointer stays solid to be read',
      patch: { peek: true, mode: 'notification', firstCardId: 'n1' },
      want: { peeking: false, opacity: 1, contentKey: 'n-n1' },
    },
    {
      name: 'no peek on a dock',
      patch: { peek: true, layout: left },
      want: { peeking: false },
    },
    {
      name: 'dragging shows the bubble centred on the drag point',
      patch: { mode: 'permission', dragPoint: { x: 100, y: 50 }, scale: 1.25 },
      want: { dragging: true, free: true, edge: null, attached: null, interactive: false, contentKey: 'bubble', shape: { width: 52, height: 52 }, x: 80 - 26, y: 40 - 26 },
    },
    {
      name: 'a docked anchor is in scaled pixels; a bar taller than the window sits at 18',
      patch: { mode: 'idle', scale: 2, layout: { mode: 'docked', edge: 'left', x: 10, y: 340 } },
      want: { x: 5, y: 18, shape: { width: 30, height: 190 } },
    },
  ] as { name: string; patch: Partial<FrameInput>; want: object }[])('$name', ({ patch, want }) => {
    expect(frameGeometry(input(patch))).toMatchObject(want);
  });

  test('a second request keeps the key of the first', () => {
    const g = frameGeometry(input({ mode: 'permission', firstRequestId: 'a' }));
    expect(g.contentKey).toBe('p-a');
  });
});

test.each([
  { press: { x: 5, y: 5 }, scale: 1, want: { x: 32, y: 32 } },
  { press: { x: 700, y: 330 }, scale: 1, want: { x: 688, y: 308 } },
  { press: { x: 300, y: 100 }, scale: 1.4, want: { x: 300, y: 100 } },
  { press: { x: 0, y: 0 }, scale: 1.4, want: { x: 42.4, y: 42.4 } },
])('dragPoint keeps the bubble inside the window: $press', ({ press, scale, want }) => {
  const p = dragPoint(press, WINDOW, scale, 6);
  expect(p.x).toBeCloseTo(want.x);
  expect(p.y).toBeCloseTo(want.y);
});
