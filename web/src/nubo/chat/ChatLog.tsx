// The conversation as the user reads it: questions as typed, answers drawn from their Markdown,
// and the answer still arriving with its caret or its error.

import { chatgptOpenUsage } from '../../api';
import { memo, useDeferredValue, useLayoutEffect, useRef } from '../../shared/react';
import { CopyButton } from '../markdown/CopyButton';
import { Markdown } from '../markdown/Markdown';
import type { ChatTurn, PendingAnswer } from './chatModel';

const Turn = memo(function Turn({ turn }: { turn: ChatTurn }) {
  if (turn.role === 'user')
    return (
      <div className="chat-turn is-user">
        <p>{turn.text}</p>
        {turn.preview && (
          <img className="chat-turn-shot" src={turn.preview} alt="Your screen, sent with this question" />
        )}
      </div>
    );
  return (
    <div className="chat-turn is-assistant">
      <Markdown text={turn.text} />
      <CopyButton text={turn.text} label="Copy answer" className="answer-copy" />
    </div>
  );
});

const caretView = <span className="chat-caret" aria-hidden="true" />;

const Arriving = memo(function Arriving({ text, caret }: { text: string; caret: boolean }) {
  return (
    <div className="chat-turn is-assistant">
      <Markdown text={text} trailing={caret ? caretView : null} />
    </div>
  );
});

export interface ChatLogProps {
  turns: readonly ChatTurn[];
  pending: PendingAnswer | null;
  onSettings(): void;
}

export function ChatLog({ turns, pending, onSettings }: ChatLogProps) {
  const log = useRef<HTMLDivElement>(null);
  // Pieces can come faster than frames: the answer is redrawn when the page has time, always
  // with the newest text, while the rest of the view answers at once.
  const drawn = useDeferredValue(pending);
  const error = pending?.error;
  // A failed answer grows no more and is shown as it ended.
  const text = !pending ? '' : error !== undefined ? pending.text : drawn?.id === pending.id ? drawn.text : '';

  useLayoutEffect(() => {
    const el = log.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [turns.length, text, error]);

  return (
    <div className="chat-log" ref={log}>
      {turns.length === 0 && !pending && (
        <p className="chat-hint">Ask anything. Answers use your ChatGPT plan and aren't saved.</p>
      )}
      {turns.map((turn, i) => (
        <Turn key={i} turn={turn} />
      ))}
      {pending && <Arriving text={text} caret={error === undefined} />}
      {pending && error !== undefined && (
        <p className="chat-error" role="alert">
          {error}{' '}
          {pending.usage ? (
            <button type="button" className="text-button inline" onClick={chatgptOpenUsage}>
              See usage
            </button>
          ) : (
            <button type="button" className="text-button inline" onClick={onSettings}>
              Settings
            </button>
          )}
        </p>
      )}
    </div>
  );
}
