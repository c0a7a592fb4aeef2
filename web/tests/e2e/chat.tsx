// The Chat tab alone in a box the size of the opened bar, on the page's own API layer, for
// checks and measurements that need no panel around it. ?asked=1 opens it as the shortcut does.
import { createRoot } from 'react-dom/client';
import { openSettings, useAccounts } from '../../src/api';
import { ChatTab, createConversation } from '../../src/nubo/chat';
import '../../src/nubo/nubo.css';
import '../../src/nubo/cards/cards.css';
import '../../src/nubo/styles-to-come/panel.css';

const chat = createConversation();
chat.start();
const asked = new URLSearchParams(location.search).has('asked') ? Date.now() : 0;

function Page() {
  const { chatgpt } = useAccounts();
  return (
    <div
      className="notch"
      data-mode="expanded"
      style={{ position: 'absolute', left: 20, top: 0, width: 680, height: 300, background: '#000', borderRadius: '0 0 28px 28px' }}
    >
      <div className="expanded">
        <div className="topbar" />
        <div className="tab-panel">
          <ChatTab chat={chat} chatgpt={chatgpt} onSettings={openSettings} asked={asked} />
        </div>
      </div>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);
