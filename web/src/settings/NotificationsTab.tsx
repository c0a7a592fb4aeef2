// Notifications: mirroring on or off, mirrored or only in the nubo, how long a card stays, and
// which apps may show.

import {
  notificationService,
  notifyingApps,
  recentNotificationApps,
  sliderRanges,
  SLIDER_SAVE_DELAY_MS,
  type NotificationMode,
  type NotificationService,
} from '../api';
import { appLists, withApp } from './appLists';
import { setting, type TabProps } from './edit';
import { formatSeconds } from './formats';
import { notificationModes, notificationServiceText } from './notificationService';
import { Note, SelectRow, Section, SliderRow, SwitchRow, ToggleList, type ToggleItem } from './rows';
import { useOnce, usePoll } from './usePoll';

const noApps = (): string[] => [];
const noService = null as NotificationService | null;

export function NotificationsTab({ settings, update }: TabProps) {
  const recent = usePoll(recentNotificationApps, noApps(), 'recent_notification_apps');
  const others = useOnce(notifyingApps, 'notifying_apps', noApps) ?? undefined;
  const service = usePoll(notificationService, noService, 'notification_service');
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
        {service && (
          <SelectRow
            title="Desktop notifications"
            description="Mirrored, they show in the desktop's own pop-ups too."
            value={notifications.mode}
            options={notificationModes}
            onChange={(mode) => setting(update, 'notifications', 'mode', mode as NotificationMode)}
          />
        )}
        <SliderRow
          title="Show each notification for"
          description="Hovering the nubo keeps a notification open."
          value={notifications.durationSecs}
          range={sliderRanges.durationSecs}
          format={formatSeconds}
          onChange={(value) => setting(update, 'notifications', 'durationSecs', value, SLIDER_SAVE_DELAY_MS)}
        />
      </Section>
      {service && <Note>{notificationServiceText(notifications.mode, service)}</Note>}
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
