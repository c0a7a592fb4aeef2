import { createRoot } from 'react-dom/client';
import { NuboRoot } from './NuboRoot';
import { useOwnConversation } from './chat';
import { usePageTimerStore } from './timer/useTimerModel';

function NuboPage() {
  const timers = usePageTimerStore();
  // The conversation outlives the tab and the bar's closing; it goes with the page.
  const chat = useOwnConversation();
  return <NuboRoot timers={timers} chat={chat} />;
}

createRoot(document.getElementById('root')!).render(<NuboPage />);
