// The ChatGPT tab: the chat once the account may use its plan, else the prompt that gets it
// there. The tab follows the account's status, so a finished sign-in brings the chat by itself.

import {
  SIGN_IN_CANCELLED,
  chatgptCancelSignIn,
  chatgptConnect,
  notchTyping,
  type AccountStatus,
} from '../../api';
import { useEffect } from '../../shared/react';
import { EmptyState } from '../../shared/EmptyState';
import type { Conversation } from './conversation';
import { ASK_FOCUS_MS, ChatView } from './ChatView';
import { SignInWaitView } from './SignInWaitView';

function connect(reconsent: boolean) {
  chatgptConnect(reconsent).catch((error: unknown) => {
    if (error !== SIGN_IN_CANCELLED) console.error(`tovalo: chatgpt_connect failed: ${String(error)}`);
  });
}

export interface ChatTabProps {
  chat: Conversation;
  chatgpt: AccountStatus;
  // The host is still opening the saved account: a sign-in offered now could be a second one.
  loading?: boolean;
  onSettings(): void;
  asked: number;
}

// The last sign-in's failure, or the wait; else the button that starts one.
function SignInAction({ chatgpt, label, reconsent }: { chatgpt: AccountStatus; label: string; reconsent: boolean }) {
  if (chatgpt.busy) return <SignInWaitView wait={chatgpt.signIn} onCancel={chatgptCancelSignIn} />;
  return (
    <>
      {chatgpt.error && (
        <span className="sign-in-error" role="alert">
          {chatgpt.error}{' '}
        </span>
      )}
      <button type="button" className="text-button inline" onClick={() => connect(reconsent)}>
        {label}
      </button>
    </>
  );
}

export function ChatTab({ chat, chatgpt, loading, onSettings, asked }: ChatTabProps) {
  const chatShown = chatgpt.connected && chatgpt.planUsage;
  // The ChatGPT shortcut left the keyboard where it was until this tab is on screen; the chat
  // takes it into its input, and the prompts take it here.
  useEffect(() => {
    if (chatShown || asked === 0 || Date.now() - asked >= ASK_FOCUS_MS) return;
    notchTyping(true);
  }, [asked, chatShown]);

  if (chatShown) return <ChatView chat={chat} onSettings={onSettings} asked={asked} />;
  if (loading)
    return (
      <EmptyState icon="chat" title="Ask ChatGPT from the notch">
        Opening your saved account…
      </EmptyState>
    );
  if (chatgpt.connected)
    return (
      <EmptyState icon="chat" title="Plan usage is off">
        Tovalo can only answer when it may use your ChatGPT plan.{' '}
        <SignInAction chatgpt={chatgpt} label="Turn it on" reconsent />
      </EmptyState>
    );
  return (
    <EmptyState icon="chat" title="Ask ChatGPT from the notch">
      Sign in with your ChatGPT account and questions use your Plus or Pro plan, no API key needed.{' '}
      <SignInAction chatgpt={chatgpt} label="Sign in with ChatGPT" reconsent={false} />
    </EmptyState>
  );
}
