// The chat itself: the log, the screen capture waiting to go with the next question, and the
// input row. The draft and the capture belong to this view and go when it goes.

import { captureScreen, isLinux, notchTyping, subscribe } from '../../api';
import { useEffect, useRef, useState, type KeyboardEvent } from '../../shared/react';
import { keepAfterFocus, releaseAfterBlur } from '../frame/blurRelease';
import { Icon } from '../icons/Icon';
import type { Capture } from './chatModel';
import { ChatLog } from './ChatLog';
import type { Conversation } from './conversation';
import { useConversation } from './useConversation';
import './chat.css';

// A shortcut opening the bar this recently lands in the input; coming back later does not.
export const ASK_FOCUS_MS = 2000;

type CaptureStatus = 'idle' | 'busy' | { failed: string };

export interface ChatViewProps {
  chat: Conversation;
  onSettings(): void;
  // When a shortcut last opened the bar, 0 for none.
  asked: number;
}

export function ChatView({ chat, onSettings, asked }: ChatViewProps) {
  const { turns, pending, busy } = useConversation(chat);
  const [draft, setDraft] = useState('');
  const [capture, setCapture] = useState<Capture | null>(null);
  const [status, setStatus] = useState<CaptureStatus>('idle');
  const input = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    // The host ends typing when another window takes the focus.
    const typing = subscribe('nubo:typing', (on) => {
      if (on === false) input.current?.blur();
    });
    return () => {
      alive.current = false;
      typing.off();
      notchTyping(false);
    };
  }, []);

  useEffect(() => {
    if (asked === 0 || Date.now() - asked >= ASK_FOCUS_MS) return;
    input.current?.focus();
    notchTyping(true);
  }, [asked]);

  const canSend = !busy && (draft.trim() !== '' || capture !== null);
  const send = () => {
    if (!canSend) return;
    chat.ask(draft, capture);
    setDraft('');
    setCapture(null);
  };

  const takeCapture = () => {
    setStatus('busy');
    captureScreen().then(
      (reply) => {
        // A capture that ends after the view has gone is attached nowhere.
        if (!alive.current) return;
        setCapture(reply);
        setStatus('idle');
        input.current?.focus();
      },
      (error: unknown) => {
        if (alive.current) setStatus({ failed: String(error) });
      },
    );
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      input.current?.blur();
      notchTyping(false);
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey) return;
    // Enter that ends an input method's composition belongs to the input method.
    if (composing.current || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    send();
  };

  // A click on a button of the row leaves the keyboard in the input: on Linux losing the focus
  // would end typing, and the next question could not be typed without another click.
  const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();

  const screenButton = !isLinux() && (
    <button
      type="button"
      className={capture ? 'round-button is-on' : 'round-button'}
      aria-label="Share your screen with the next question"
      title="Share your screen"
      disabled={status === 'busy'}
      onClick={takeCapture}
    >
      <Icon name="screen" />
    </button>
  );

  return (
    <div className="chat">
      <ChatLog turns={turns} pending={pending} onSettings={onSettings} />
      {(capture || status !== 'idle') && (
        <div className="chat-shot">
          {capture ? (
            <>
              <img src={capture.preview} alt="" />
              <span>Your screen goes with your next question</span>
              <button
                type="button"
                className="round-button is-small"
                aria-label="Don't send the screen"
                title="Remove"
                onClick={() => setCapture(null)}
              >
                <Icon name="close" />
              </button>
            </>
          ) : status === 'busy' || status === 'idle' ? (
            <span>Capturing your screen…</span>
          ) : (
            <span className="chat-shot-error" role="alert">
              {status.failed}{' '}
              <button type="button" className="text-button inline" onClick={() => setStatus('idle')}>
                OK
              </button>
            </span>
          )}
        </div>
      )}
      <div className="chat-input">
        {screenButton}
        <textarea
          ref={input}
          rows={1}
          placeholder="Ask ChatGPT"
          aria-label="Ask ChatGPT"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onFocus={() => {
            keepAfterFocus();
            notchTyping(true);
          }}
          onBlur={() => {
            if (isLinux()) releaseAfterBlur();
          }}
        />
        {busy ? (
          <button
            type="button"
            className="round-button"
            aria-label="Stop the answer"
            title="Stop"
            onMouseDown={keepFocus}
            onClick={chat.stop}
          >
            <Icon name="stop" />
          </button>
        ) : (
          <button
            type="button"
            className="round-button is-send"
            aria-label="Send"
            title="Send"
            disabled={draft.trim() === '' && !capture}
            onMouseDown={keepFocus}
            onClick={send}
          >
            <Icon name="send" />
          </button>
        )}
        <button
          type="button"
          className="round-button"
          aria-label="Clear the conversation"
          title="Clear"
          disabled={turns.length === 0 && !pending}
          onMouseDown={keepFocus}
          onClick={chat.clear}
        >
          <Icon name="clear" />
        </button>
      </div>
    </div>
  );
}
