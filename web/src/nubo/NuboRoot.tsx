// The page's tokens and resets, ahead of every view's own styles.
import './nubo.css';
import { LazyMotion, MotionConfig, domAnimation } from 'motion/react';
import { NuboFrame } from './frame/NuboFrame';
import type { Conversation } from './chat';
import type { TimerStore } from './timer/timerStore';

// Motion's features are loaded with the page itself, so the build makes no extra chunks.
export function NuboRoot({ timers, chat }: { timers: TimerStore; chat: Conversation }) {
  return (
    <LazyMotion features={domAnimation} strict>
      <MotionConfig reducedMotion="user">
        <NuboFrame timers={timers} chat={chat} />
      </MotionConfig>
    </LazyMotion>
  );
}
