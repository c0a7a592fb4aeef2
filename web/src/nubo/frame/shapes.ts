// The bar's outline for each display mode and the numbers its motion is tuned with.

import type { DisplayMode } from '../state/types';

export interface Shape {
  width: number;
  height: number;
  radius: number;
}

const shape = (width: number, height: number, radius: number): Shape => ({ width, height, radius });

// At the top of a monitor, and on a side dock where no side shape exists.
export const FLAT_SHAPES: Record<DisplayMode, Shape> = {
  idle: shape(190, 30, 12),
  media: shape(300, 32, 14),
  timer: shape(210, 32, 14),
  alarm: shape(440, 78, 24),
  update: shape(440, 78, 24),
  notification: shape(420, 78, 24),
  permission: shape(520, 260, 26),
  expanded: shape(680, 300, 30),
};

// Cards and the panel on a left or right dock are tall and narrow instead.
export const SIDE_SHAPES: Partial<Record<DisplayMode, Shape>> = {
  alarm: shape(260, 124, 22),
  update: shape(260, 124, 22),
  notification: shape(260, 132, 22),
  permission: shape(280, 340, 24),
  expanded: shape(380, 500, 30),
};

export const COMPACT_IDLE_SHAPE = shape(120, 6, 3);
export const BUBBLE_SHAPE = shape(52, 52, 26);

// The compact views read along a side dock, turned with the bar.
export const SIDEWAYS_MODES: readonly DisplayMode[] = ['idle', 'media', 'timer'];

export const DOCK_MARGIN = 18;
export const DRAG_MARGIN = 6;
export const PEEK_OPACITY = 0.12;
export const HIDDEN_OPACITY = 0;
export const MAX_EAR = 12;

// Damping ratio about 0.82: a slight overshoot as the bar settles.
export const SPRING = { type: 'spring', stiffness: 420, damping: 32, mass: 0.9 } as const;
export const EASE_OUT = [0, 0, 0.58, 1] as const;
export const OPACITY_FADE_S = 0.15;
export const CONTENT_EXIT_S = 0.1;
export const CONTENT_EXIT_BLUR_PX = 4;
export const CONTENT_ENTER_S = 0.2;
export const CONTENT_ENTER_DELAY_S = 0.07;
export const CONTENT_ENTER_BLUR_PX = 6;
// A release the host never answers with a drop still ends the drag this long after end_drag.
export const DRAG_CLEAR_DELAY_MS = 500;
