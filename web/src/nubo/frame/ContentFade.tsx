// One content of the bar as it comes and goes: it fades in out of a blur and out into one, and
// leaves the bar once faded out.
//
// The fade runs on the page's own frames, not as a browser animation. A browser animation of
// `filter` is blurred by the compositor every frame, which on a CPU renderer costs 40-50 ms a
// frame at scale 2 while the panel opens; painted with the content it stays under 30 ms. Under two
// device pixels the painted blur takes a slow path (50 ms at scale 1, 180 ms at 2 for one
// frame); that last bit of blur is left out, the content then drawn sharp.

import {
  animate,
  m,
  PresenceContext,
  useMotionValue,
  usePresence,
  useTransform,
} from 'motion/react';
import { useContext, useEffect, type CSSProperties, type ReactNode } from '../../shared/react';
import {
  CONTENT_ENTER_BLUR_PX,
  CONTENT_ENTER_DELAY_S,
  CONTENT_ENTER_S,
  CONTENT_EXIT_BLUR_PX,
  CONTENT_EXIT_S,
  EASE_OUT,
} from './shapes';

const ENTER = { duration: CONTENT_ENTER_S, delay: CONTENT_ENTER_DELAY_S, ease: EASE_OUT };
const EXIT = { duration: CONTENT_EXIT_S, ease: EASE_OUT };
const LEAST_BLUR_DEVICE_PX = 2;

// The filter for a blur of `px` CSS pixels drawn at `ratio` device pixels each.
function drawnBlur(px: number, ratio: number): string {
  return px * ratio < LEAST_BLUR_DEVICE_PX ? 'none' : `blur(${px}px)`;
}

export interface ContentFadeProps {
  className: string;
  side?: string;
  // Device pixels per CSS pixel of the content.
  ratio: number;
  style: CSSProperties;
  children: ReactNode;
}

export function ContentFade({ className, side, ratio, style, children }: ContentFadeProps) {
  // The content present at the first drawing shows at once.
  const first = useContext(PresenceContext)?.initial === false;
  const [present, safeToRemove] = usePresence();
  const opacity = useMotionValue(first ? 1 : 0);
  const blur = useMotionValue(first ? 0 : CONTENT_ENTER_BLUR_PX);
  const filter = useTransform(blur, (px) => drawnBlur(px, ratio));

  useEffect(() => {
    if (present) {
      const runs = [animate(opacity, 1, ENTER), animate(blur, 0, ENTER)];
      return () => runs.forEach((run) => run.stop());
    }
    // Brought back while it fades out, it stays.
    let back = false;
    const runs = [animate(opacity, 0, EXIT), animate(blur, CONTENT_EXIT_BLUR_PX, EXIT)];
    Promise.all(runs).then(() => back || safeToRemove?.());
    return () => {
      back = true;
      runs.forEach((run) => run.stop());
    };
  }, [present]);

  return (
    <m.div className={className} data-side={side} style={{ ...style, opacity, filter }}>
      {children}
    </m.div>
  );
}
