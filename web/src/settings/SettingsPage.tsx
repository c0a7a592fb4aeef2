// The page frame: the brand, the tab bar and the panel with the selected tab.

import { useSettingsEditor } from '../api';
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from '../shared/react';
import { AccountsTab } from './AccountsTab';
import { BRAND_MARK } from './brandMark';
import { DisplayTab } from './DisplayTab';
import type { TabProps } from './edit';
import { GeneralTab } from './GeneralTab';
import { TabIcon } from './icons';
import { MediaTab } from './MediaTab';
import { NotificationsTab } from './NotificationsTab';
import { Banner } from './rows';
import { storedTab, storeTab, TABS, tabForKey, type TabId } from './tabs';

const CONTENT: Record<TabId, (props: TabProps) => React.JSX.Element> = {
  general: GeneralTab,
  display: DisplayTab,
  notifications: NotificationsTab,
  media: MediaTab,
  accounts: AccountsTab,
};

const tabId = (id: TabId) => `tab-${id}`;

export function SettingsPage() {
  const editor = useSettingsEditor();
  const [tab, setTab] = useState<TabId>(storedTab);
  const buttons = useRef(new Map<TabId, HTMLButtonElement>());
  const panel = useRef<HTMLElement>(null);
  // Each tab starts at its top, not at the offset the last one was scrolled to.
  useLayoutEffect(() => {
    if (panel.current) panel.current.scrollTop = 0;
  }, [tab]);

  const select = (id: TabId) => {
    setTab(id);
    storeTab(id);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = tabForKey(tab, event.key);
    if (next === null) return;
    event.preventDefault();
    select(next);
    buttons.current.get(next)?.focus();
  };

  const Content = CONTENT[tab];
  return (
    <div className="page">
      <header className="header">
        <div className="brand">
          <img className="brand-mark" src={BRAND_MARK} alt="" width={28} height={28} />
          <span className="brand-name">Tovalo</span>
        </div>
        <div className="tabs" role="tablist" aria-label="Settings sections" onKeyDown={onKeyDown}>
          {TABS.map(({ id, label }) => (
            <button
              key={id}
              ref={(el) => {
                if (el) buttons.current.set(id, el);
                else buttons.current.delete(id);
              }}
              type="button"
              role="tab"
              id={tabId(id)}
              className={id === tab ? 'tab is-selected' : 'tab'}
              aria-selected={id === tab}
              aria-controls={id === tab ? 'settings-panel' : undefined}
              tabIndex={id === tab ? 0 : -1}
              onClick={() => select(id)}
            >
              <TabIcon tab={id} />
              <span>{label}</span>
            </button>
          ))}
        </div>
      </header>
      <main ref={panel} className="panel" id="settings-panel" role="tabpanel" aria-labelledby={tabId(tab)} tabIndex={0}>
        <div className="panel-content">
          {editor.error !== null && <Banner>Couldn't save: {editor.error}</Banner>}
          {editor.settings === null ? (
            <p className="loading">Loading…</p>
          ) : (
            // Keyed by tab, so a tab shown again starts its values and queries afresh.
            <Content key={tab} settings={editor.settings} update={editor.update} />
          )}
        </div>
      </main>
    </div>
  );
}
