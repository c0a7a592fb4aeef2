// The ChatGPT chat: the tab the panel mounts, and the conversation the page's root owns.
export { ChatTab, type ChatTabProps } from './ChatTab';
export type { Conversation, ChatSnapshot } from './conversation';
export { createConversation } from './conversation';
export { useConversation, useOwnConversation } from './useConversation';
