// The conversation as the user reads it: questions as typed, answers drawn from their Markdown,
// and the answer still arriving with its caret or its error.

import { chatgptOpenUsage } from '../../api';
import { memo, useEffect, useLayoutEffect, useRef, useState } from '../../shared/react';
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

// Pieces can come faster than frames: more text of the same answer is drawn once a frame, with
// whatever has arrived by then. Anything else (a new answer, its end, an error) is drawn at once.
function useDrawnAnswer(pending: PendingAnswer | null): PendingAnswer | null {
  const [drawn, setDrawn] = useState(pending);
  const latest = useRef(pending);
  latest.current = pending;
  const frame = useRef(0);
  useEffect(() => {
    if (drawn === pending || frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      setDrawn(latest.current);
    });
  }, [pending, drawn]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  if (!pending || !drawn || drawn.id !== pending.id || pending.error !== undefined) return pending;
  return drawn;
}

export interface ChatLogProps {
  turns: readonly ChatTurn[];
  pending: PendingAnswer | null;
  onSettings(): void;
}

export function ChatLog({ turns, pending, onSettings }: ChatLogProps) {
  const log = useRef<HTMLDivElement>(null);
  const text = useDrawnAnswer(pending)?.text ?? '';
  const error = pending?.error;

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
