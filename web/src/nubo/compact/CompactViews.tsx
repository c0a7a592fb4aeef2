// What the closed bar shows while nothing asks for attention, and the bubble of a drag.

import type { NowPlaying } from '../../api';
import { ArtworkTile } from '../../shared/ArtworkTile';
import { Visualizer } from '../../shared/Visualizer';
import { Icon } from '../icons/Icon';
import { ClockText } from '../timer/ClockText';
import type { TimerStore } from '../timer/timerStore';
import '../tiles.css';
import './compact.css';

export function IdleView() {
  return <div className="idle" />;
}

export interface CompactMediaProps {
  media: Pick<NowPlaying, 'playing' | 'artwork'>;
  // Whether a clock runs: its text comes from the store, not from a render.
  ticking: boolean;
  timers: TimerStore;
}

// A running clock takes the visualizer's place and gives it back when it stops.
export function CompactMediaView({ media, ticking, timers }: CompactMediaProps) {
  return (
    <div className="compact">
      <ArtworkTile media={media} className="compact-art" />
      {ticking ? (
        <ClockText store={timers} className="compact-clock" />
      ) : (
        <Visualizer playing={media.playing} />
      )}
    </div>
  );
}

export function CompactTimerView({ timers }: { timers: TimerStore }) {
  return (
    <div className="compact">
      <Icon name="timer" className="compact-timer-icon" />
      <ClockText store={timers} className="compact-clock" />
    </div>
  );
}

// Clocks past 59:59 need the smaller size to fit the bubble.
const LONG_CLOCK = 5;

export interface DragBubbleProps {
  media: Pick<NowPlaying, 'artwork'> | null;
  clock: string | null;
}

export function DragBubble({ media, clock }: DragBubbleProps) {
  return (
    <div className="bubble">
      {clock !== null ? (
        <span className={clock.length > LONG_CLOCK ? 'bubble-clock is-long' : 'bubble-clock'}>
          {clock}
        </span>
      ) : media ? (
        <ArtworkTile media={media} className="bubble-art" />
      ) : (
        <span className="bubble-mark" />
      )}
    </div>
  );
}
