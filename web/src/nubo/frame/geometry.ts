// What one drawing of the frame puts on screen, computed from values alone.

import type { Edge, Layout } from '../../api';
import type { DisplayMode, Point } from '../state/types';
import {
  BUBBLE_SHAPE,
  COMPACT_IDLE_SHAPE,
  DOCK_MARGIN,
  FLAT_SHAPES,
  HIDDEN_OPACITY,
  MAX_EAR,
  PEEK_OPACITY,
  SIDE_SHAPES,
  SIDEWAYS_MODES,
  type Shape,
} from './shapes';

export type { Point };

export interface Size {
  width: number;
  height: number;
}

export interface FrameInput {
  mode: DisplayMode;
  layout: Layout;
  dragPoint: Point | null;
  window: Size;
  scale: number;
  topOffset: number;
  compactIdle: boolean;
  openOnHover: boolean;
  fullscreen: boolean;
  peek: boolean;
  asked: number;
  pinned: boolean;
  // Ids of the request and the card on show, which tell their views apart.
  firstRequestId?: string;
  firstCardId?: string;
}

export interface Corners {
  topLeft: number;
  topRight: number;
  bottomRight: number;
  bottomLeft: number;
}

export interface FrameGeometry {
  dragging: boolean;
  free: boolean;
  edge: Edge | null;
  narrow: boolean;
  sideways: boolean;
  shape: Shape;
  hidden: boolean;
  interactive: boolean;
  peeking: boolean;
  // Unscaled page px; 0, 0 in the notch, where the stage centres the bar.
  x: number;
  y: number;
  attached: Edge | null;
  corners: Corners;
  ear: number;
  opacity: number;
  content: Size;
  contentKey: string;
}

const INTERACTIVE_MODES: readonly DisplayMode[] = ['expanded', 'permission', 'alarm', 'update'];

// Gives the low bound when the high one is below it.
function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

function position(input: FrameInput, shape: Shape, dragging: boolean): Point {
  const { layout, scale } = input;
  if (dragging && input.dragPoint)
    return {
      x: input.dragPoint.x / scale - shape.width / 2,
      y: input.dragPoint.y / scale - shape.height / 2,
    };
  if (layout.mode !== 'docked') return { x: 0, y: 0 };
  const ax = layout.x / scale;
  const ay = layout.y / scale;
  const w = input.window.width / scale;
  const h = input.window.height / scale;
  const along = clamp(ay - shape.height / 2, DOCK_MARGIN, h - shape.height - DOCK_MARGIN);
  switch (layout.edge) {
    case 'top':
      return { x: clamp(ax - shape.width / 2, DOCK_MARGIN, w - shape.width - DOCK_MARGIN), y: 0 };
    case 'left':
      return { x: ax, y: along };
    case 'right':
      return { x: ax - shape.width, y: along };
  }
}

export function frameGeometry(input: FrameInput): FrameGeometry {
  const { mode, layout } = input;
  const dragging = input.dragPoint !== null;
  const docked = layout.mode === 'docked';
  const free = dragging || docked;
  const edge: Edge | null = dragging ? null : docked ? layout.edge : 'top';
  const narrow = edge === 'left' || edge === 'right';
  const sideways = narrow && SIDEWAYS_MODES.includes(mode);

  const base =
    mode === 'idle' && input.compactIdle
      ? COMPACT_IDLE_SHAPE
      : ((narrow && SIDE_SHAPES[mode]) || FLAT_SHAPES[mode]);
  const shape = dragging
    ? BUBBLE_SHAPE
    : sideways
      ? { ...base, width: base.height, height: base.width }
      : base;

  const hidden =
    input.fullscreen &&
    mode !== 'permission' &&
    mode !== 'alarm' &&
    input.asked === 0 &&
    !input.pinned;
  const interactive = !hidden && !dragging && INTERACTIVE_MODES.includes(mode);
  // A notification card under the pointer is being read: it stays solid, and the store holds it,
  // instead of fading to show what is below.
  const peeking =
    input.peek && !interactive && !input.openOnHover && !free && mode !== 'notification';

  const { x, y } = position(input, shape, dragging);
  const attached: Edge | null = free ? edge : input.topOffset === 0 ? 'top' : null;

  const r = Math.min(shape.radius, shape.width / 2, shape.height / 2);
  const square = (...edges: Edge[]) => (attached !== null && edges.includes(attached) ? 0 : r);
  const corners: Corners = {
    topLeft: square('top', 'left'),
    topRight: square('top', 'right'),
    bottomRight: square('right'),
    bottomLeft: square('left'),
  };

  const ear = Math.min(MAX_EAR, sideways ? shape.width : shape.height);
  const opacity = hidden ? HIDDEN_OPACITY : peeking ? PEEK_OPACITY : 1;
  const content: Size = sideways
    ? { width: base.width, height: base.height }
    : { width: shape.width, height: shape.height };

  let contentKey: string;
  if (dragging) contentKey = 'bubble';
  else if (mode === 'permission' && input.firstRequestId !== undefined)
    contentKey = `p-${input.firstRequestId}`;
  else if (mode === 'notification' && input.firstCardId !== undefined)
    contentKey = `n-${input.firstCardId}`;
  else contentKey = `${mode}-${sideways ? edge : 'flat'}`;

  return {
    dragging,
    free,
    edge,
    narrow,
    sideways,
    shape,
    hidden,
    interactive,
    peeking,
    x,
    y,
    attached,
    corners,
    ear,
    opacity,
    content,
    contentKey,
  };
}

// The drag point keeps the bubble, centred on the press, inside the window.
export function dragPoint(press: Point, window: Size, scale: number, margin: number): Point {
  const m = (BUBBLE_SHAPE.width / 2) * scale + margin;
  return {
    x: clamp(press.x, m, window.width - m),
    y: clamp(press.y, m, window.height - m),
  };
}
