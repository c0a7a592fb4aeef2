// The ChatGPT tab's prompts. The conversation itself is drawn by the chat view once the account
// may use the plan.

import { chatgptConnect, useAccounts } from '../../api';
import { EmptyState } from '../../shared/EmptyState';

function connect(reconsent: boolean) {
  chatgptConnect(reconsent).catch((error: unknown) =>
    console.error(`tovalo: chatgpt_connect failed: ${String(error)}`),
  );
}

export function ChatTab() {
  const { chatgpt } = useAccounts();
  if (chatgpt.connected && chatgpt.planUsage) return <div className="chat" />;
  if (chatgpt.connected)
    return (
      <EmptyState icon="chat" title="Plan usage is off">
        Tovalo can only answer when it may use your ChatGPT plan.{' '}
        <button
          type="button"
          className="text-button inline"
          disabled={chatgpt.busy}
          onClick={() => connect(true)}
        >
          Turn it on
        </button>
      </EmptyState>
    );
  return (
    <EmptyState icon="chat" title="Ask ChatGPT from the notch">
      Sign in with your ChatGPT account and questions use your Plus or Pro plan, no API key needed.{' '}
      <button
        type="button"
        className="text-button inline"
        disabled={chatgpt.busy}
        onClick={() => connect(false)}
      >
        {chatgpt.busy ? 'Waiting for the browser…' : 'Sign in with ChatGPT'}
      </button>
    </EmptyState>
  );
}
