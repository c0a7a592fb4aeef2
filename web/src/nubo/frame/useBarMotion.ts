// The bar's animated outline: position, size and corners spring to their targets, opacity
// fades. Nothing runs once the values have arrived.

import { animate, useMotionValue, type MotionValue } from 'motion/react';
import { useLayoutEffect, useRef, useState } from '../../shared/react';
import type { DockMove } from '../state/types';
import type { FrameGeometry } from './geometry';
import { EASE_OUT, OPACITY_FADE_S, SPRING } from './shapes';

export interface BarMotion {
  x: MotionValue<number>;
  y: MotionValue<number>;
  width: MotionValue<number>;
  height: MotionValue<number>;
  topLeft: MotionValue<number>;
  topRight: MotionValue<number>;
  bottomRight: MotionValue<number>;
  bottomLeft: MotionValue<number>;
  opacity: MotionValue<number>;
}

function toward(value: MotionValue<number>, target: number) {
  if (value.get() === target && !value.isAnimating()) return;
  // Retargeting keeps the value's current speed, so a shape that changes mid-spring bends.
  animate(value, target, SPRING);
}

// `move` is the host's last new layout and `scale` the page scale it is drawn at.
export function useBarMotion(
  geometry: FrameGeometry | null,
  move: DockMove | null = null,
  scale = 1,
): BarMotion {
  const x = useMotionValue(0);
  const y = useMotionValue(0);
  const width = useMotionValue(0);
  const height = useMotionValue(0);
  const topLeft = useMotionValue(0);
  const topRight = useMotionValue(0);
  const bottomRight = useMotionValue(0);
  const bottomLeft = useMotionValue(0);
  const fade = useMotionValue(1);
  // One object for the page's life, so effects that follow it run once.
  const [bar] = useState<BarMotion>(() => ({
    x,
    y,
    width,
    height,
    topLeft,
    topRight,
    bottomRight,
    bottomLeft,
    opacity: fade,
  }));
  const drawn = useRef(false);

  // Before the springs below take their new targets: in the notch the bar starts from the
  // origin; when the window moved by the shift, it stays put on the screen, then springs into
  // place.
  useLayoutEffect(() => {
    if (!move) return;
    if (move.notch) {
      bar.x.jump(0);
      bar.y.jump(0);
    } else if (move.shift) {
      bar.x.jump(bar.x.get() + move.shift[0] / scale);
      bar.y.jump(bar.y.get() + move.shift[1] / scale);
    }
  }, [move]);

  const g = geometry;
  const targets = g && [
    g.x,
    g.y,
    g.shape.width,
    g.shape.height,
    g.corners.topLeft,
    g.corners.topRight,
    g.corners.bottomRight,
    g.corners.bottomLeft,
  ];
  const opacity = g?.opacity ?? 1;

  // Every new layout runs this too: its shift may have just moved the bar off targets that
  // stayed the same (the drop's message after the drag clear, a drop on the same edge).
  useLayoutEffect(() => {
    if (!targets) return;
    const values = [
      bar.x,
      bar.y,
      bar.width,
      bar.height,
      bar.topLeft,
      bar.topRight,
      bar.bottomRight,
      bar.bottomLeft,
    ];
    if (!drawn.current) {
      // The first drawing starts at its targets.
      drawn.current = true;
      values.forEach((value, i) => value.jump(targets[i]));
      bar.opacity.jump(opacity);
      return;
    }
    values.forEach((value, i) => toward(value, targets[i]));
    if (bar.opacity.get() !== opacity)
      animate(bar.opacity, opacity, { duration: OPACITY_FADE_S, ease: EASE_OUT });
  }, [targets?.join(' '), opacity, move]);

  return bar;
}
