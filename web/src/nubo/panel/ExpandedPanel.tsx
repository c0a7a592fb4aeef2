// The opened bar: the tab bar, the clock, the lock and settings buttons, and the current tab.

// The buttons its tabs share come before the tabs' own rules.
import '../cards/cards.css';
import './controls.css';
import { AnimatePresence, m } from 'motion/react';
import type { AccountStatus, CalendarEvent, MediaAction, NowPlaying } from '../../api';
import { useRef, type KeyboardEvent } from '../../shared/react';
import { useTickingClock } from '../../shared/useTickingClock';
import { Icon } from '../icons/Icon';
import { UpdateCard } from '../cards/UpdateCard';
import type { DecisionRecord, HistoryEntry, TabId, UpdateOffer } from '../state/types';
import type { TimerModel } from '../timer/timerModel';
import { ChatTab, type Conversation } from '../chat';
import { ClaudeTab } from './ClaudeTab';
import { HomeTab } from './HomeTab';
import { MediaTab } from './MediaTab';
import { NotificationsTab } from './NotificationsTab';
import { TimerTab } from './TimerTab';
import { TABS, badgeText, tabAfterKey } from './tabs';
import { timeOfDay } from './calendar';
import './ExpandedPanel.css';

// Everything in the panel that depends on the time moves on this beat.
export const PANEL_CLOCK_MS = 15_000;

const TAB_ENTER = { opacity: 1, y: 0, transition: { duration: 0.16 } };
const TAB_FROM = { opacity: 0, y: 4 };
const TAB_EXIT = { opacity: 0, transition: { duration: 0.08 } };

export interface ExpandedPanelProps {
  tab: TabId;
  onTab(tab: TabId): void;
  media: NowPlaying | null;
  onMedia(action: MediaAction): void;
  history: readonly HistoryEntry[];
  unseen: number;
  onClearHistory(): void;
  decisions: readonly DecisionRecord[];
  timers: TimerModel;
  onSettings(): void;
  calendar: readonly CalendarEvent[];
  asked: number;
  // The page's conversation with ChatGPT and the account it goes through.
  chat: Conversation;
  chatgpt: AccountStatus;
  // The host is still opening the saved accounts: signed out is not known yet.
  chatgptLoading?: boolean;
  pinned: boolean;
  onPin(pinned: boolean): void;
  // An update offer that waits, shown above everything else.
  update?: PanelUpdate | null;
}

export interface PanelUpdate {
  offer: UpdateOffer;
  onInstall(): void;
  onLater(): void;
}

export function ExpandedPanel(props: ExpandedPanelProps) {
  const { tab, onTab, unseen, timers, pinned } = props;
  const now = useTickingClock(PANEL_CLOCK_MS);
  const tabBar = useRef<HTMLDivElement>(null);
  const counting = timers.timer.status === 'running' || timers.stopwatch.startedAt !== null;
  const showLock = tab === 'chatgpt' || pinned;

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = tabAfterKey(tab, event.key);
    if (!next) return;
    event.preventDefault();
    onTab(next);
    tabBar.current?.querySelector<HTMLElement>(`[data-tab="${next}"]`)?.focus();
  };

  return (
    <div className="expanded">
      {props.update && (
        <UpdateCard offer={props.update.offer} onInstall={props.update.onInstall} onLater={props.update.onLater} inPanel />
      )}
      <div className="topbar">
        <div
          ref={tabBar}
          className="tabs"
          role="tablist"
          aria-label="Notch sections"
          onKeyDown={onTabKey}
        >
          {TABS.map((t) => {
            const active = t.id === tab;
            const badge = t.id === 'notifications' ? badgeText(unseen) : null;
            return (
              <button
                key={t.id}
                type="button"
                role="tab"
                id={`tab-${t.id}`}
                data-tab={t.id}
                aria-selected={active}
                aria-controls="tab-panel"
                aria-label={t.label}
                tabIndex={active ? 0 : -1}
                className={active ? 'tab is-active' : 'tab'}
                onClick={() => onTab(t.id)}
              >
                <Icon name={t.icon} />
                {active && <span className="tab-label">{t.label}</span>}
                {badge !== null && <span className="tab-badge">{badge}</span>}
                {t.id === 'timer' && !active && counting && (
                  <span className="tab-dot" role="img" aria-label="running" />
                )}
              </button>
            );
          })}
        </div>
        <div className="topbar-end">
          <span className="clock">{timeOfDay(now)}</span>
          {showLock && (
            <button
              type="button"
              className={pinned ? 'round-button is-on' : 'round-button'}
              aria-pressed={pinned}
              aria-label={pinned ? 'Unlock: close the notch as usual' : 'Lock: keep the notch open'}
              title={pinned ? 'Unlock' : 'Keep open'}
              onClick={() => props.onPin(!pinned)}
            >
              <Icon name={pinned ? 'lock' : 'unlock'} />
            </button>
          )}
          <button
            type="button"
            className="round-button"
            aria-label="Open settings"
            title="Settings"
            onClick={props.onSettings}
          >
            <Icon name="gear" />
          </button>
        </div>
      </div>
      <AnimatePresence mode="wait" initial={false}>
        <m.div
          key={tab}
          id="tab-panel"
          className="tab-panel"
          role="tabpanel"
          aria-labelledby={`tab-${tab}`}
          initial={TAB_FROM}
          animate={TAB_ENTER}
          exit={TAB_EXIT}
        >
          <TabContent {...props} now={now} />
        </m.div>
      </AnimatePresence>
    </div>
  );
}

function TabContent(props: ExpandedPanelProps & { now: number }) {
  switch (props.tab) {
    case 'home':
      return (
        <HomeTab
          media={props.media}
          onMedia={props.onMedia}
          calendar={props.calendar}
          history={props.history}
          onTab={props.onTab}
          now={props.now}
        />
      );
    case 'media':
      return <MediaTab media={props.media} onMedia={props.onMedia} />;
    case 'timer':
      return <TimerTab timers={props.timers} />;
    case 'notifications':
      return (
        <NotificationsTab history={props.history} onClear={props.onClearHistory} now={props.now} />
      );
    case 'claude':
      return <ClaudeTab decisions={props.decisions} now={props.now} />;
    case 'chatgpt':
      return (
        <ChatTab
          chat={props.chat}
          chatgpt={props.chatgpt}
          loading={props.chatgptLoading}
          onSettings={props.onSettings}
          asked={props.asked}
        />
      );
  }
}
