// The root view of the bar: one black shape that follows the display mode and the dock edge
// and holds the view of the mode. The hooks around it tell the host where the bar is, let it
// be dragged to another edge, and give the keyboard back.

import { AnimatePresence, m } from 'motion/react';
import { isHosted, useAccounts, useSettings } from '../../api';
import type { Conversation } from '../chat';
import { useEffect, useMemo, useRef, type CSSProperties } from '../../shared/react';
import { chooseMode } from '../state/reducer';
import { timerFlags } from '../timer/timerModel';
import type { TimerStore } from '../timer/timerStore';
import { useSteadyTimerModel } from '../timer/useTimerModel';
import { ContentFade } from './ContentFade';
import { ContentView } from './ContentView';
import { createFrameActions } from './frameActions';
import { frameGeometry } from './geometry';
import { FLAT_SHAPES } from './shapes';
import { useAccent } from './useAccent';
import { useBarMotion } from './useBarMotion';
import { useDrag } from './useDrag';
import { useHitRect } from './useHitRect';
import { useNuboStore } from './useNuboStore';
import { usePreviewKeys } from './usePreviewKeys';
import { useTypingRelease } from './useTypingRelease';
import { useWarmup } from './useWarmup';
import { useWindowSize } from './useWindowSize';
import './frame.css';

export interface NuboFrameProps {
  timers: TimerStore;
  chat: Conversation;
}

export function NuboFrame({ timers, chat }: NuboFrameProps) {
  const settings = useSettings();
  // Followed for the page's life, so the ChatGPT tab knows the account the moment it shows.
  const { chatgpt, loading: chatgptLoading } = useAccounts();
  const { scale, topOffset, compactIdle, openOnHover } = settings.display;
  const displayMs = settings.notifications.durationSecs * 1000;

  const [store, state] = useNuboStore(displayMs);
  const size = useWindowSize();
  const accent = useAccent(state.media?.artwork);
  const steady = useSteadyTimerModel(timers);
  const flags = timerFlags(steady);
  const mode = chooseMode(state, flags.ringing, flags.ticking);
  // Only the panel draws the timer finer than its compact clock.
  const { setFine } = steady;
  useEffect(() => setFine(mode === 'expanded'), [setFine, mode]);
  const { layout } = state;
  const geometry = layout
    ? frameGeometry({
        mode,
        layout,
        dragPoint: state.drag,
        window: size,
        scale,
        topOffset,
        compactIdle,
        openOnHover,
        fullscreen: state.fullscreen,
        peek: state.peek,
        asked: state.asked,
        pinned: state.pinned,
        firstRequestId: state.permissions[0]?.id,
        firstCardId: state.queue[0]?.id,
      })
    : null;
  const bar = useBarMotion(geometry, state.move, scale);

  const element = useRef<HTMLDivElement>(null);
  useHitRect({ element, geometry, bar, scale, topOffset, size });
  const drag = useDrag({ store, bar, geometry, scale, size });
  usePreviewKeys(store);
  useTypingRelease(state.asked !== 0);
  const actions = useMemo(() => createFrameActions(store), [store]);
  const warmup = useWarmup(geometry !== null, mode === 'expanded');

  if (!geometry) return <div className="stage" />;

  const g = geometry;
  const style = {
    x: bar.x,
    y: bar.y,
    width: bar.width,
    height: bar.height,
    borderTopLeftRadius: bar.topLeft,
    borderTopRightRadius: bar.topRight,
    borderBottomRightRadius: bar.bottomRight,
    borderBottomLeftRadius: bar.bottomLeft,
    opacity: bar.opacity,
    '--ear': `${g.ear}px`,
    ...(accent ? { '--accent': accent } : {}),
  } as unknown as CSSProperties;
  const preview = !isHosted();
  const contentProps = {
    state,
    displayMs,
    timers,
    chat,
    chatgpt,
    chatgptLoading: chatgptLoading === true,
    actions,
  };

  return (
    <div className="stage" data-free={g.free} style={g.free ? undefined : { paddingTop: topOffset }}>
      <div className="scaler" style={{ transform: `scale(${scale})` }}>
        <m.div
          ref={element}
          className="notch"
          style={style}
          data-edge={g.attached ?? undefined}
          data-mode={mode}
          data-layout={g.dragging ? 'drag' : (layout?.mode ?? 'notch')}
          data-narrow={g.narrow}
          data-accent={accent !== null}
          data-grab={state.grab}
          data-interactive={g.interactive}
          data-hidden={g.hidden}
          data-peeking={g.peeking}
          data-content={g.contentKey}
          {...drag}
          onPointerEnter={preview ? () => store.setOpen(true) : undefined}
          onPointerLeave={preview ? () => store.setOpen(false) : undefined}
        >
          {g.attached && (
            <>
              <div className="ear is-left" aria-hidden="true" />
              <div className="ear is-right" aria-hidden="true" />
            </>
          )}
          <div className="notch-clip">
            <AnimatePresence initial={false}>
              <ContentFade
                key={g.contentKey}
                className="content"
                side={g.sideways ? (g.edge === 'left' ? 'left' : 'right') : undefined}
                ratio={scale * window.devicePixelRatio}
                style={{ width: g.content.width, height: g.content.height }}
              >
                <ContentView mode={mode} dragging={g.dragging} {...contentProps} />
              </ContentFade>
            </AnimatePresence>
          </div>
        </m.div>
        {warmup.active && (
          <div
            ref={warmup.element}
            className="warmup"
            aria-hidden="true"
            style={{ width: FLAT_SHAPES.expanded.width, height: FLAT_SHAPES.expanded.height }}
          >
            <ContentView mode="expanded" dragging={false} {...contentProps} />
          </div>
        )}
      </div>
    </div>
  );
}
