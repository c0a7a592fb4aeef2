// Tells the host where the bar is drawn and whether it takes clicks, so the rest of the
// window lets them through.

import { cancelFrame, frame } from 'motion/react';
import { setHitRect } from '../../api';
import type { RefObject } from 'react';
import { useCallback, useEffect, useLayoutEffect, useRef } from '../../shared/react';
import type { FrameGeometry, Size } from './geometry';
import type { BarMotion } from './useBarMotion';

export interface HitRectInput {
  element: RefObject<HTMLElement | null>;
  geometry: FrameGeometry | null;
  bar: BarMotion;
  scale: number;
  topOffset: number;
  size: Size;
}

export function useHitRect({ element, geometry, bar, scale, topOffset, size }: HitRectInput) {
  // The report runs from motion callbacks too; it reads the latest drawing through this.
  const latest = useRef(geometry);
  latest.current = geometry;

  const report = useCallback(() => {
    const el = element.current;
    const g = latest.current;
    if (!el || !g) return;
    const r = el.getBoundingClientRect();
    setHitRect({ x: r.left, y: r.top, width: r.width, height: r.height }, g.interactive);
  }, [element]);

  // Frame by frame while the bar moves or changes size: once per frame, after it is drawn.
  useEffect(() => {
    const onChange = () => frame.postRender(report);
    const stops = [bar.x, bar.y, bar.width, bar.height].map((v) => v.on('change', onChange));
    return () => stops.forEach((stop) => stop());
  }, [bar, report]);

  // Now, and again after motion's next frame: a value jumped in this commit reaches the styles
  // only then, and the first drawing's jump comes before the listeners above exist.
  useLayoutEffect(() => {
    report();
    frame.postRender(report);
    return () => cancelFrame(report);
  }, [
    report,
    scale,
    topOffset,
    geometry?.interactive,
    geometry?.free,
    geometry === null,
    size,
  ]);
}
