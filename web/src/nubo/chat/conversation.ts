// The page's one conversation: the latest state held here, so that events handled one after
// another before a redraw each build on the last; views follow it and call its operations.

import { chatgptAsk, chatgptStop, subscribe, type ChatGptEvent, type Subscription } from '../../api';
import { chatStep, emptyChat, isBusy, type Capture, type ChatAction, type ChatState } from './chatModel';
import { newAnswerId } from './answerId';

export interface ChatSnapshot extends ChatState {
  busy: boolean;
}

export interface Conversation {
  get(): ChatSnapshot;
  subscribe(listener: () => void): () => void;
  ask(text: string, capture?: Capture | null): void;
  stop(): void;
  clear(): void;
  // Follows the host's answers until ended; may be started again.
  start(): void;
  end(): void;
}

export function createConversation(makeId: () => string = newAnswerId): Conversation {
  let snapshot: ChatSnapshot = { ...emptyChat, busy: false };
  const listeners = new Set<() => void>();
  let events: Subscription | undefined;

  const apply = (action: ChatAction) => {
    const { state, command } = chatStep(snapshot, action);
    if (state.turns !== snapshot.turns || state.pending !== snapshot.pending) {
      snapshot = { turns: state.turns, pending: state.pending, busy: isBusy(state) };
      for (const listener of [...listeners]) listener();
    }
    if (command?.cmd === 'chatgpt_ask') chatgptAsk(command.id, command.turns);
    else if (command?.cmd === 'chatgpt_stop') chatgptStop(command.id);
  };

  return {
    get: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    ask(text, capture = null) {
      apply({ type: 'ask', text, capture, id: makeId() });
    },
    stop: () => apply({ type: 'stop' }),
    clear: () => apply({ type: 'clear' }),
    start() {
      events ??= subscribe('nubo:chatgpt', (event: ChatGptEvent) => apply({ type: 'event', event }));
    },
    end() {
      events?.off();
      events = undefined;
    },
  };
}
