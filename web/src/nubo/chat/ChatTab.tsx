// The ChatGPT tab: the chat once the account may use its plan, else the prompt that gets it
// there. The tab follows the account's status, so a finished sign-in brings the chat by itself.

import { chatgptConnect, logFailure, type AccountStatus } from '../../api';
import { EmptyState } from '../../shared/EmptyState';
import type { Conversation } from './conversation';
import { ChatView } from './ChatView';

function connect(reconsent: boolean) {
  chatgptConnect(reconsent).catch(logFailure('chatgpt_connect'));
}

export interface ChatTabProps {
  chat: Conversation;
  chatgpt: AccountStatus;
  // The host is still opening the saved account: a sign-in offered now could be a second one.
  loading?: boolean;
  onSettings(): void;
  asked: number;
}

export function ChatTab({ chat, chatgpt, loading, onSettings, asked }: ChatTabProps) {
  if (chatgpt.connected && chatgpt.planUsage) return <ChatView chat={chat} onSettings={onSettings} asked={asked} />;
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
        <button type="button" className="text-button inline" disabled={chatgpt.busy} onClick={() => connect(true)}>
          Turn it on
        </button>
      </EmptyState>
    );
  return (
    <EmptyState icon="chat" title="Ask ChatGPT from the notch">
      Sign in with your ChatGPT account and questions use your Plus or Pro plan, no API key needed.{' '}
      <button type="button" className="text-button inline" disabled={chatgpt.busy} onClick={() => connect(false)}>
        {chatgpt.busy ? 'Waiting for the browser…' : 'Sign in with ChatGPT'}
      </button>
    </EmptyState>
  );
}
