// The view inside the bar for the current display mode.

import { AlarmCard } from '../cards/AlarmCard';
import { NotificationCard } from '../cards/NotificationCard';
import { PermissionCard } from '../cards/PermissionCard';
import { UpdateCard } from '../cards/UpdateCard';
import { ExpandedPanel, type PanelUpdate } from '../panel/ExpandedPanel';
import { CompactMediaView, CompactTimerView, DragBubble, IdleView } from '../compact/CompactViews';
import type { AccountStatus } from '../../api';
import type { Conversation } from '../chat';
import type { DisplayMode, NuboState, UpdateOffer } from '../state/types';
import { timerFlags } from '../timer/timerModel';
import type { TimerStore } from '../timer/timerStore';
import { useTimerModel } from '../timer/useTimerModel';
import type { FrameActions } from './frameActions';

export interface ContentViewProps {
  mode: DisplayMode;
  dragging: boolean;
  state: NuboState;
  displayMs: number;
  // Read here rather than by the frame, so that a tick of the clock renders only this view.
  timers: TimerStore;
  chat: Conversation;
  chatgpt: AccountStatus;
  chatgptLoading?: boolean;
  actions: FrameActions;
}

function panelUpdate(offer: UpdateOffer | null, actions: FrameActions): PanelUpdate | null {
  return offer && { offer, onLater: actions.onLater, onInstall: () => actions.onInstall(offer) };
}

export function ContentView(props: ContentViewProps) {
  const { mode, state, actions } = props;
  const timers = useTimerModel(props.timers);
  const { clock } = timerFlags(timers);
  if (props.dragging) return <DragBubble media={state.media} clock={clock} />;
  switch (mode) {
    case 'idle':
      return <IdleView />;
    case 'media':
      return state.media ? <CompactMediaView media={state.media} clock={clock} /> : null;
    case 'timer':
      return clock !== null ? <CompactTimerView clock={clock} /> : null;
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
        <ExpandedPanel
          tab={state.tab}
          onTab={actions.onTab}
          media={state.media}
          onMedia={actions.onMedia}
          history={state.history}
          unseen={state.unseen}
          onClearHistory={actions.onClearHistory}
          decisions={state.decisions}
          timers={timers}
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
