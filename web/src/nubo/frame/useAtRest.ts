// Whether the bar's outline and its content have stopped moving. While they move, content can
// stand outside the outline and needs its rounded clip; at rest a compact view fits inside and
// rounds its own corners, and the clip can go: WebKit applies a rounded clip over the layers
// inside it (the visualizer's bars) again at every frame they change.

import type { MotionValue } from 'motion/react';
import { useCallback, useEffect, useRef, useState } from '../../shared/react';
import type { BarMotion } from './useBarMotion';

export interface AtRest {
  still: boolean;
  // The content keyed so has started or ended an animation (its entry or its exit).
  contentStarted: (key: string) => void;
  contentEnded: (key: string) => void;
}

// `shown` names what the frame draws (its mode, content and outline): a new one is moving from
// its first drawing on, before its animations have started and said so.
export function useAtRest(bar: BarMotion, shown: string): AtRest {
  const [outlineStill, setOutlineStill] = useState(true);
  useEffect(() => {
    const values: MotionValue<number>[] = Object.values(bar);
    // A value that completes is still marked animating while it tells its listeners, and a
    // retarget cancels before it starts again: the values are read once the events are over.
    const check = () =>
      queueMicrotask(() => setOutlineStill(!values.some((value) => value.isAnimating())));
    const stops = values.flatMap((value) =>
      (['animationStart', 'animationComplete', 'animationCancel'] as const).map((event) =>
        value.on(event, check),
      ),
    );
    check();
    return () => stops.forEach((stop) => stop());
  }, [bar]);

  // Keyed, so an entry cut short by its exit is one animation that ends with the exit.
  const moving = useRef(new Set<string>());
  const [contentStill, setContentStill] = useState(true);
  const contentStarted = useCallback((key: string) => {
    moving.current.add(key);
    setContentStill(false);
  }, []);
  const contentEnded = useCallback((key: string) => {
    moving.current.delete(key);
    setContentStill(moving.current.size === 0);
  }, []);

  const calm = outlineStill && contentStill;
  const [calmFor, setCalmFor] = useState(shown);
  useEffect(() => {
    if (calm) setCalmFor(shown);
  }, [calm, shown]);

  return { still: calm && calmFor === shown, contentStarted, contentEnded };
}
