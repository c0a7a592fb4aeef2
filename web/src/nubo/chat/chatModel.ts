// The conversation with ChatGPT as pure transitions: each step gives the new conversation and
// the one host command it calls for, if any. The answer id is made by the caller, so a step
// depends on nothing but its inputs.

import type { AskTurn, CaptureReply, ChatGptEvent } from '../../api';

export interface ChatTurn {
  role: 'user' | 'assistant';
  text: string;
  // Questions sent with a screen capture: its id on the host and the preview shown here.
  screen?: string;
  preview?: string;
}

export interface PendingAnswer {
  id: string;
  text: string;
  error?: string;
  // The failure is about the plan's usage limit.
  usage?: boolean;
}

export interface ChatState {
  turns: readonly ChatTurn[];
  pending: PendingAnswer | null;
}

export type Capture = CaptureReply;

export type ChatAction =
  | { type: 'ask'; text: string; capture: Capture | null; id: string }
  | { type: 'event'; event: ChatGptEvent }
  | { type: 'stop' }
  | { type: 'clear' };

export type ChatCommand =
  | { cmd: 'chatgpt_ask'; id: string; turns: AskTurn[] }
  | { cmd: 'chatgpt_stop'; id: string };

export interface ChatStep {
  state: ChatState;
  command: ChatCommand | null;
}

export const SCREEN_QUESTION = "Help me with what's on my screen.";
// Questions and answers alike; older turns stay on screen but no longer reach the host.
export const TURNS_SENT = 8;

export const emptyChat: ChatState = { turns: [], pending: null };

export function isBusy(state: ChatState): boolean {
  return state.pending !== null && state.pending.error === undefined;
}

const unchanged = (state: ChatState): ChatStep => ({ state, command: null });

// Keeps whatever arrived of an answer that ends, as a turn of its own.
function withAnswer(turns: readonly ChatTurn[], pending: PendingAnswer): readonly ChatTurn[] {
  return pending.text === '' ? turns : [...turns, { role: 'assistant', text: pending.text }];
}

function ask(state: ChatState, text: string, capture: Capture | null, id: string): ChatStep {
  let question = text.trim();
  if (question === '' && capture) question = SCREEN_QUESTION;
  if (question === '' || isBusy(state)) return unchanged(state);
  const turn: ChatTurn = capture
    ? { role: 'user', text: question, screen: capture.id, preview: capture.preview }
    : { role: 'user', text: question };
  // A failed answer still on show is dropped with its partial text.
  const turns = [...state.turns, turn];
  const sent = turns.slice(-TURNS_SENT).map(({ role, text, screen }): AskTurn =>
    screen === undefined ? { role, text } : { role, text, screen },
  );
  return { state: { turns, pending: { id, text: '' } }, command: { cmd: 'chatgpt_ask', id, turns: sent } };
}

// Events of a stopped, cleared or earlier answer carry an id that is no longer pending.
function follow(state: ChatState, event: ChatGptEvent): ChatStep {
  const { pending } = state;
  if (!pending || !event || event.id !== pending.id) return unchanged(state);
  switch (event.kind) {
    case 'delta':
      if (typeof event.text !== 'string' || event.text === '' || pending.error !== undefined)
        return unchanged(state);
      return unchanged({ ...state, pending: { ...pending, text: pending.text + event.text } });
    case 'error':
      if (pending.error !== undefined) return unchanged(state);
      return unchanged({
        ...state,
        pending: { ...pending, error: String(event.message), usage: event.usage === true },
      });
    case 'done':
      if (pending.error !== undefined) return unchanged(state);
      return unchanged({ turns: withAnswer(state.turns, pending), pending: null });
    default:
      return unchanged(state);
  }
}

export function chatStep(state: ChatState, action: ChatAction): ChatStep {
  switch (action.type) {
    case 'ask':
      return ask(state, action.text, action.capture, action.id);
    case 'event':
      return follow(state, action.event);
    case 'stop': {
      const { pending } = state;
      if (!pending) return unchanged(state);
      return {
        state: { turns: withAnswer(state.turns, pending), pending: null },
        command: { cmd: 'chatgpt_stop', id: pending.id },
      };
    }
    case 'clear':
      return {
        state: emptyChat,
        command: isBusy(state) && state.pending ? { cmd: 'chatgpt_stop', id: state.pending.id } : null,
      };
  }
}
