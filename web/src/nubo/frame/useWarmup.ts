// The open panel laid out once, hidden, while the bar rests. The first layout of a text in a new
// font makes WebKit resolve the font through fontconfig, and the panel's fonts cost the web
// process's main thread about 0.3 s on the first opening, between the hover and the spring's
// first frame. A forced layout resolves them; the element goes again before anything paints.

import { useEffect, useLayoutEffect, useRef, useState } from '../../shared/react';

// Long after the page's first drawing, before a pointer is likely at the edge.
export const WARMUP_DELAY_MS = 1500;

// `ready` once the bar is drawn and resting; an opening before then does the work itself.
export function useWarmup(ready: boolean, opened: boolean) {
  const [phase, setPhase] = useState<'wait' | 'layout' | 'done'>('wait');
  const element = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (phase !== 'wait') return;
    if (opened) {
      setPhase('done');
      return;
    }
    if (!ready) return;
    const timer = setTimeout(() => setPhase('layout'), WARMUP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [phase, ready, opened]);

  useLayoutEffect(() => {
    if (phase !== 'layout') return;
    // Reading a size lays the panel out now; the state set in a layout effect renders again
    // before the browser paints, so the hidden copy is never drawn.
    void element.current?.offsetHeight;
    setPhase('done');
  }, [phase]);

  return { element, active: phase === 'layout' };
}
