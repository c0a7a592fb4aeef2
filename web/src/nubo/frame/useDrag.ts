// Dragging the bar to another edge: a press with Ctrl (or while the host grabs) hands the
// pointer to the host, which moves the window and answers the drop with a new layout.

import { beginDrag, endDrag, isHosted, logFailure } from '../../api';
import { useRef, type MouseEvent, type PointerEvent } from '../../shared/react';
import type { NuboStore } from '../state/nuboStore';
import { dragPoint, type FrameGeometry, type Size } from './geometry';
import { DRAG_CLEAR_DELAY_MS, DRAG_MARGIN } from './shapes';
import type { BarMotion } from './useBarMotion';

export interface DragInput {
  store: NuboStore;
  bar: BarMotion;
  geometry: FrameGeometry | null;
  scale: number;
  size: Size;
}

export interface DragHandlers {
  onPointerDownCapture(event: PointerEvent<HTMLDivElement>): void;
  onPointerUp(): void;
  onLostPointerCapture(): void;
  onClickCapture(event: MouseEvent<HTMLDivElement>): void;
}

export function useDrag({ store, bar, geometry, scale, size }: DragInput): DragHandlers {
  // The press that started a drag must not also click what is under it. Its release often gives
  // no click at all (the window moved under it), so the guard lasts only until the next press.
  const guard = useRef(false);

  const start = (event: PointerEvent<HTMLDivElement>) => {
    guard.current = false;
    const { drag, grab } = store.getState();
    if (!isHosted() || event.button !== 0 || drag || !geometry) return;
    if (!event.ctrlKey && !grab) return;
    event.preventDefault();
    event.stopPropagation();
    const el = event.currentTarget;
    el.setPointerCapture?.(event.pointerId);
    if (!geometry.free) {
      // The stage is about to switch to the free layout; start from where the bar is drawn.
      const r = el.getBoundingClientRect();
      bar.x.jump(r.left / scale);
      bar.y.jump(r.top / scale);
    }
    const point = dragPoint({ x: event.clientX, y: event.clientY }, size, scale, DRAG_MARGIN);
    store.dispatch({ type: 'dragStart', point });
    guard.current = true;
    beginDrag();
  };

  const finish = () => {
    const point = store.getState().drag;
    if (!point) return;
    const clear = () =>
      setTimeout(() => store.dispatch({ type: 'dragEnd', point }), DRAG_CLEAR_DELAY_MS);
    endDrag().then(clear, (error: unknown) => {
      logFailure('end_drag')(error);
      clear();
    });
  };

  const swallowClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!guard.current) return;
    guard.current = false;
    event.preventDefault();
    event.stopPropagation();
  };

  return {
    onPointerDownCapture: start,
    onPointerUp: finish,
    onLostPointerCapture: finish,
    onClickCapture: swallowClick,
  };
}
