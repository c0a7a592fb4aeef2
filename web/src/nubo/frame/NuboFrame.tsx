// The root view of the bar: one black shape that follows the display mode and the dock edge,
// tells the host where it is, can be dragged to another edge, and holds the view of the mode.

import { AnimatePresence, frame, m } from 'motion/react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type CSSProperties,
  type MouseEvent,
  type PointerEvent,
} from '../../shared/react';
import {
  beginDrag,
  dockLayout,
  endDrag,
  hosted,
  installUpdate,
  linux,
  mediaCommand,
  notchPinned,
  notchTyping,
  openLink,
  openSettings,
  resolvePermission,
  setHitRect,
  subscribe,
  useSettings,
  type Layout,
} from '../../api';
import { RELEASE_PAGE } from '../release';
import { connectHost } from '../state/hostLink';
import { createNuboStore } from '../state/nuboStore';
import { readLayout, readShift } from '../state/payloads';
import { isEditableTarget, previewAction } from '../state/previewKeys';
import { chooseMode } from '../state/reducer';
import { timerFlags, type TimerModel } from '../timer/timerModel';
import { ContentView, type FrameActions } from './ContentView';
import { dragPoint, frameGeometry, type Point, type Size } from './geometry';
import {
  CONTENT_ENTER_BLUR_PX,
  CONTENT_ENTER_DELAY_S,
  CONTENT_ENTER_S,
  CONTENT_EXIT_BLUR_PX,
  CONTENT_EXIT_S,
  DRAG_CLEAR_DELAY_MS,
  DRAG_MARGIN,
  EASE_OUT,
} from './shapes';
import { useAccent } from './useAccent';
import { useBarMotion } from './useBarMotion';

const CONTENT_ENTER = {
  opacity: 1,
  filter: 'blur(0px)',
  transition: { duration: CONTENT_ENTER_S, delay: CONTENT_ENTER_DELAY_S, ease: EASE_OUT },
};
const CONTENT_FROM = { opacity: 0, filter: `blur(${CONTENT_ENTER_BLUR_PX}px)` };
const CONTENT_EXIT = {
  opacity: 0,
  filter: `blur(${CONTENT_EXIT_BLUR_PX}px)`,
  transition: { duration: CONTENT_EXIT_S, ease: EASE_OUT },
};

function logFailure(what: string) {
  return (error: unknown) => console.error(`tovalo: ${what} failed: ${String(error)}`);
}

function windowSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

function randomId(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto
    ? crypto.randomUUID()
    : Math.random().toString(36).slice(2);
}

export interface NuboFrameProps {
  timers: TimerModel;
}

export function NuboFrame({ timers }: NuboFrameProps) {
  const settings = useSettings();
  const { scale, topOffset, compactIdle, openOnHover } = settings.display;
  const displayMs = settings.notifications.durationSecs * 1000;

  const [store] = useState(() => createNuboStore({ displayMs }));
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => store.setDisplayMs(displayMs), [store, displayMs]);
  useEffect(() => {
    const disconnect = connectHost(store);
    return () => {
      disconnect();
      store.dispose();
    };
  }, [store]);

  const [layout, setLayout] = useState<Layout | null>(null);
  const [drag, setDrag] = useState<Point | null>(null);
  const [grab, setGrab] = useState(false);
  const [size, setSize] = useState(windowSize);
  const guard = useRef(false);

  const accent = useAccent(state.media?.artwork);
  const flags = timerFlags(timers);
  const mode = chooseMode(state, flags.ringing, flags.ticking);
  const geometry = layout
    ? frameGeometry({
        mode,
        layout,
        dragPoint: drag,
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
  const bar = useBarMotion(geometry);

  // Event handlers and timers read the latest drawing through these.
  const latest = useRef({ scale, geometry, drag, grab, size });
  latest.current = { scale, geometry, drag, grab, size };

  const element = useRef<HTMLDivElement>(null);
  const reportHitRect = useCallback(() => {
    const el = element.current;
    const g = latest.current.geometry;
    if (!el || !g) return;
    const r = el.getBoundingClientRect();
    setHitRect({ x: r.left, y: r.top, width: r.width, height: r.height }, g.interactive);
  }, []);

  // Frame by frame while the bar moves or changes size: once per frame, after it is drawn.
  useEffect(() => {
    const onChange = () => frame.postRender(reportHitRect);
    const stops = [bar.x, bar.y, bar.width, bar.height].map((v) => v.on('change', onChange));
    const onResize = () => setSize(windowSize());
    window.addEventListener('resize', onResize);
    return () => {
      stops.forEach((stop) => stop());
      window.removeEventListener('resize', onResize);
    };
  }, [bar, reportHitRect]);

  const interactive = geometry?.interactive;
  const free = geometry?.free;
  useLayoutEffect(reportHitRect, [
    reportHitRect,
    scale,
    topOffset,
    interactive,
    free,
    layout === null,
    size,
  ]);

  // The layout: asked once, then whatever the host sends after a placement or a drop.
  useEffect(() => {
    dockLayout().then((reply) => {
      const next = readLayout(reply);
      if (next) setLayout(next);
      else console.error('tovalo: dock_layout gave no layout');
    }, logFailure('dock_layout'));
    const dock = subscribe('nubo:dock', (payload: unknown) => {
      const event = payload as { layout?: unknown; shift?: unknown } | null;
      const next = readLayout(event?.layout);
      if (!next) return;
      const shift = readShift(event?.shift);
      if (next.mode === 'notch') {
        bar.x.jump(0);
        bar.y.jump(0);
      } else if (shift) {
        // The window moved by the shift: stay put on the screen, then spring into place.
        const s = latest.current.scale;
        bar.x.jump(bar.x.get() + shift[0] / s);
        bar.y.jump(bar.y.get() + shift[1] / s);
      }
      setLayout(next);
      if (shift) setDrag(null);
    });
    const grabbing = subscribe('nubo:grab', (value) => setGrab(value === true));
    return () => {
      dock.off();
      grabbing.off();
    };
  }, [bar]);

  // Preview only: sample events on key presses.
  useEffect(() => {
    if (hosted) return;
    const onKey = (event: KeyboardEvent) => {
      const action = previewAction(
        {
          key: event.key,
          ctrlKey: event.ctrlKey,
          altKey: event.altKey,
          metaKey: event.metaKey,
          editable: isEditableTarget(event.target),
        },
        store.getState(),
        randomId,
      );
      if (action) store.dispatch(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);

  // After a shortcut the bar takes the keyboard; Escape (and on Linux losing the focus) gives
  // it back.
  const typing = state.asked !== 0;
  useEffect(() => {
    if (!typing) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') notchTyping(false);
    };
    const onBlur = () => notchTyping(false);
    window.addEventListener('keydown', onKey);
    if (linux) window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onBlur);
    };
  }, [typing]);

  const actions = useMemo<FrameActions>(
    () => ({
      onLater: () => store.dispatch({ type: 'update', value: null }),
      onInstall: (offer) => {
        store.dispatch({ type: 'update', value: null });
        if (offer.mode === 'download') openLink(RELEASE_PAGE);
        else installUpdate().catch(logFailure('install_update'));
      },
      onDecide: (id, decision) => {
        resolvePermission(id, decision);
        store.dispatch({ type: 'decide', id, decision });
      },
      onTab: (tab) => store.dispatch({ type: 'tab', value: tab }),
      onMedia: (action) => {
        mediaCommand(action);
        const media = store.getState().media;
        // Shown at once; the host's next media event confirms or corrects it.
        if (action === 'play_pause' && media)
          store.dispatch({ type: 'media', value: { ...media, playing: !media.playing } });
      },
      onClearHistory: () => store.dispatch({ type: 'clearHistory' }),
      onSettings: openSettings,
      onPin: (pinned) => {
        notchPinned(pinned);
        store.dispatch({ type: 'pin', value: pinned });
      },
    }),
    [store],
  );

  // ---- drag ----

  const startDrag = (event: PointerEvent<HTMLDivElement>) => {
    const now = latest.current;
    if (!hosted || event.button !== 0 || now.drag || !now.geometry) return;
    if (!event.ctrlKey && !now.grab) return;
    event.preventDefault();
    event.stopPropagation();
    const el = event.currentTarget;
    el.setPointerCapture?.(event.pointerId);
    if (!now.geometry.free) {
      // The stage is about to switch to the free layout; start from where the bar is drawn.
      const r = el.getBoundingClientRect();
      bar.x.jump(r.left / now.scale);
      bar.y.jump(r.top / now.scale);
    }
    const point = dragPoint(
      { x: event.clientX, y: event.clientY },
      now.size,
      now.scale,
      DRAG_MARGIN,
    );
    latest.current.drag = point;
    setDrag(point);
    guard.current = true;
    beginDrag();
  };

  const finishDrag = () => {
    const mine = latest.current.drag;
    if (!mine) return;
    const clear = () =>
      setTimeout(() => setDrag((current) => (current === mine ? null : current)), DRAG_CLEAR_DELAY_MS);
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

  if (!geometry) return <div className="stage" />;

  const g = geometry;
  const classes = ['notch', g.attached ? 'is-attached' : 'is-floating'];
  if (accent) classes.push('has-accent');
  if (g.narrow) classes.push('is-narrow');
  if (g.dragging) classes.push('is-dragging');
  else if (grab) classes.push('is-grab');

  const contentClasses = ['content'];
  if (g.sideways) contentClasses.push('is-sideways', g.edge === 'left' ? 'on-left' : 'on-right');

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

  return (
    <div
      className={g.free ? 'stage is-free' : 'stage'}
      style={g.free ? undefined : { paddingTop: topOffset }}
    >
      <div className="scaler" style={{ transform: `scale(${scale})` }}>
        <m.div
          ref={element}
          className={classes.join(' ')}
          style={style}
          data-edge={g.attached ?? undefined}
          data-mode={mode}
          data-layout={g.dragging ? 'drag' : (layout?.mode ?? 'notch')}
          data-interactive={g.interactive}
          data-hidden={g.hidden}
          data-peeking={g.peeking}
          data-content={g.contentKey}
          onPointerDownCapture={startDrag}
          onPointerUp={finishDrag}
          onLostPointerCapture={finishDrag}
          onClickCapture={swallowClick}
          onPointerEnter={hosted ? undefined : () => store.setOpen(true)}
          onPointerLeave={hosted ? undefined : () => store.setOpen(false)}
        >
          {g.attached && (
            <>
              <div className="ear is-left" aria-hidden="true" />
              <div className="ear is-right" aria-hidden="true" />
            </>
          )}
          <div className="notch-clip">
            <AnimatePresence initial={false}>
              <m.div
                key={g.contentKey}
                className={contentClasses.join(' ')}
                style={{ width: g.content.width, height: g.content.height }}
                initial={CONTENT_FROM}
                animate={CONTENT_ENTER}
                exit={CONTENT_EXIT}
              >
                <ContentView
                  mode={mode}
                  dragging={g.dragging}
                  state={state}
                  clock={flags.clock}
                  displayMs={displayMs}
                  timers={timers}
                  actions={actions}
                />
              </m.div>
            </AnimatePresence>
          </div>
        </m.div>
      </div>
    </div>
  );
}
