import { useEffect, useState, useSyncExternalStore } from '../../shared/react';
import { createConversation, type ChatSnapshot, type Conversation } from './conversation';

// For the page's root: one conversation for the page's life, following the host's answers
// while the root is there.
export function useOwnConversation(): Conversation {
  const [conversation] = useState(() => createConversation());
  useEffect(() => {
    conversation.start();
    return conversation.end;
  }, [conversation]);
  return conversation;
}

export function useConversation(conversation: Conversation): ChatSnapshot {
  return useSyncExternalStore(conversation.subscribe, conversation.get);
}
