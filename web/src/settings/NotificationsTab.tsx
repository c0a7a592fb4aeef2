// Notifications: mirroring on or off, how long a card stays, and which apps may show.

import { notifyingApps, recentNotificationApps, sliderRanges, SLIDER_SAVE_DELAY_MS } from '../api';
import { appLists, withApp } from './appLists';
import { setting, type TabProps } from './edit';
import { formatSeconds } from './formats';
import { Note, Section, SliderRow, SwitchRow, ToggleList, type ToggleItem } from './rows';
import { useOnce, usePoll } from './usePoll';

const noApps = (): string[] => [];

export function NotificationsTab({ settings, update }: TabProps) {
  const recent = usePoll(recentNotificationApps, noApps(), 'recent_notification_apps');
  const others = useOnce(notifyingApps, 'notifying_apps', noApps) ?? undefined;
  const notifications = settings.notifications;
  const lists = appLists(recent, others, notifications.blockedApps);
  const toggle = (item: ToggleItem, on: boolean) =>
    update((latest) => ({
      ...latest,
      notifications: {
        ...latest.notifications,
        blockedApps: withApp(latest.notifications.blockedApps, item.key, on),
      },
    }));
  return (
    <>
      <Section title="Notifications">
        <SwitchRow
          title="Show notifications in the nubo"
          description="Mirror notifications from other apps."
          on={notifications.enabled}
          onChange={(on) => setting(update, 'notifications', 'enabled', on)}
        />
        <SliderRow
          title="Show each notification for"
          description="Hovering the nubo keeps a notification open."
          value={notifications.durationSecs}
          range={sliderRanges.durationSecs}
          format={formatSeconds}
          onChange={(value) => setting(update, 'notifications', 'durationSecs', value, SLIDER_SAVE_DELAY_MS)}
        />
      </Section>
      <Section title="Recently sent notifications">
        <ToggleList
          items={lists.recent}
          emptyText="Apps show up here after they send a notification. Turn one off to keep it out of the nubo."
          onToggle={toggle}
        />
      </Section>
      {lists.others === undefined ? (
        <Note>Looking up the other apps on this PC that can send notifications…</Note>
      ) : (
        lists.others.length > 0 && (
          <Section title="Other apps that can send notifications">
            <ToggleList items={lists.others} emptyText="" onToggle={toggle} />
          </Section>
        )
      )}
      <Note>
        Gmail and other websites send notifications through your browser, so they're listed under the browser (for
        example Brave). To give a site its own entry, install it as an app from the browser's menu, then it notifies
        under its own name.
      </Note>
      {!notifications.enabled && <Note>Notifications are off, so these app choices have no effect right now.</Note>}
    </>
  );
}
