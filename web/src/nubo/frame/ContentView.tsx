// The view inside the bar for the current display mode.

import { AlarmCard } from '../cards/AlarmCard';
import { NotificationCard } from '../cards/NotificationCard';
import { PermissionCard } from '../cards/PermissionCard';
import { UpdateCard } from '../cards/UpdateCard';
import { ExpandedPanel, type ExpandedPanelProps, type PanelUpdate } from '../panel/ExpandedPanel';
import { CompactMediaView, CompactTimerView, DragBubble, IdleView } from '../compact/CompactViews';
import type { AccountStatus } from '../../api';
import type { Conversation } from '../chat';
import type { DisplayMode, NuboState, UpdateOffer } from '../state/types';
import { timerFlags } from '../timer/timerModel';
import type { TimerStore } from '../timer/timerStore';
import { useClockText, useSteadyTimerModel, useTimerModel } from '../timer/useTimerModel';
import type { FrameActions } from './frameActions';

export interface ContentViewProps {
  mode: DisplayMode;
  dragging: boolean;
  state: NuboState;
  displayMs: number;
  // The store, not its model: what changes each second is read by the views that show it.
  timers: TimerStore;
  chat: Conversation;
  chatgpt: AccountStatus;
  chatgptLoading?: boolean;
  actions: FrameActions;
}

function panelUpdate(offer: UpdateOffer | null, actions: FrameActions): PanelUpdate | null {
  return offer && { offer, onLater: actions.onLater, onInstall: () => actions.onInstall(offer) };
}

// The bubble sizes itself by the clock's length, so it renders for each new second.
function DraggedBubble({ state, timers }: { state: NuboState; timers: TimerStore }) {
  return <DragBubble media={state.media} clock={useClockText(timers)} />;
}

type PanelViewProps = Omit<ExpandedPanelProps, 'timers'> & { timers: TimerStore };

// The panel draws tenths and progress: it renders for every refresh.
function PanelView({ timers, ...props }: PanelViewProps) {
  return <ExpandedPanel {...props} timers={useTimerModel(timers)} />;
}

export function ContentView(props: ContentViewProps) {
  const { mode, state, actions } = props;
  // Changes only when a run starts, pauses or ends; the clock's seconds don't render this view.
  const timers = useSteadyTimerModel(props.timers);
  const { ticking } = timerFlags(timers);
  if (props.dragging) return <DraggedBubble state={state} timers={props.timers} />;
  switch (mode) {
    case 'idle':
      return <IdleView />;
    case 'media':
      return state.media ? (
        <CompactMediaView media={state.media} ticking={ticking} timers={props.timers} />
      ) : null;
    case 'timer':
      return ticking ? <CompactTimerView timers={props.timers} /> : null;
    case 'alarm':
      return (
        <AlarmCard
          durationMs={timers.timer.durationMs}
          onSnooze={timers.timerActions.snooze}
          onDone={timers.timerActions.reset}
        />
      );
    case 'notification': {
      const item = state.queue[0];
      return item ? (
        <NotificationCard
          item={item}
          durationMs={props.displayMs}
          held={state.peek && !state.open}
        />
      ) : null;
    }
    case 'update': {
      const offer = state.update;
      return offer ? (
        <UpdateCard offer={offer} onLater={actions.onLater} onInstall={() => actions.onInstall(offer)} />
      ) : null;
    }
    case 'permission': {
      const request = state.permissions[0];
      // Bound to this request: a click on a card already fading out answers the old one,
      // which the host and the store then ignore.
      return request ? (
        <PermissionCard
          request={request}
          queued={state.permissions.length - 1}
          onDecide={(decision) => actions.onDecide(request.id, decision)}
          onNext={actions.onNextPermission}
        />
      ) : null;
    }
    case 'expanded':
      return (
        <PanelView
          tab={state.tab}
          onTab={actions.onTab}
          media={state.media}
          onMedia={actions.onMedia}
          history={state.history}
          unseen={state.unseen}
          onClearHistory={actions.onClearHistory}
          decisions={state.decisions}
          timers={props.timers}
          onSettings={actions.onSettings}
          calendar={state.calendar}
          asked={state.asked}
          chat={props.chat}
          chatgpt={props.chatgpt}
          chatgptLoading={props.chatgptLoading}
          pinned={state.pinned}
          onPin={actions.onPin}
          update={panelUpdate(state.update, actions)}
        />
      );
  }
}
