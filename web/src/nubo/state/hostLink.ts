// Connects the store to the host: the thirteen events it follows, the three questions asked at
// start, and the announcement that the page listens.

import {
  calendarEvents,
  currentMedia,
  dockLayout,
  logFailure,
  nuboReady,
  subscribe,
  type HostEvents,
  type Subscription,
} from '../../api';
import type { NuboStore } from './nuboStore';
import {
  readBoolean,
  readCalendar,
  readCancel,
  readLayout,
  readMedia,
  readNotification,
  readPermission,
  readShift,
  readUpdate,
} from './payloads';

type StoreEvent =
  | 'nubo:hover'
  | 'nubo:ask'
  | 'nubo:summon'
  | 'nubo:update'
  | 'nubo:peek'
  | 'nubo:fullscreen'
  | 'nubo:media'
  | 'nubo:notification'
  | 'nubo:permission'
  | 'nubo:permission-cancel'
  | 'nubo:calendar'
  | 'nubo:dock'
  | 'nubo:grab';

const handlers: { [K in StoreEvent]: (store: NuboStore, payload: unknown) => void } = {
  'nubo:hover': (store, p) => store.setOpen(readBoolean(p)),
  'nubo:ask': (store) => store.dispatch({ type: 'ask' }),
  'nubo:summon': (store) => store.dispatch({ type: 'summon' }),
  'nubo:update': (store, p) => {
    const offer = readUpdate(p);
    if (offer) store.dispatch({ type: 'update', value: offer });
  },
  'nubo:peek': (store, p) => store.dispatch({ type: 'peek', value: readBoolean(p) }),
  'nubo:fullscreen': (store, p) => store.dispatch({ type: 'fullscreen', value: readBoolean(p) }),
  'nubo:media': (store, p) => store.dispatch({ type: 'media', value: readMedia(p) }),
  'nubo:notification': (store, p) => {
    const item = readNotification(p);
    if (item) store.dispatch({ type: 'notify', value: item });
  },
  'nubo:permission': (store, p) => {
    const request = readPermission(p);
    if (request) store.dispatch({ type: 'permission', value: request });
  },
  'nubo:permission-cancel': (store, p) => {
    const id = readCancel(p);
    if (id !== null) store.dispatch({ type: 'cancelPermission', id });
  },
  'nubo:calendar': (store, p) => store.dispatch({ type: 'calendar', value: readCalendar(p) }),
  // After a placement or a drop.
  'nubo:dock': (store, p) => {
    const event = p as { layout?: unknown; shift?: unknown } | null;
    const layout = readLayout(event?.layout);
    if (layout) store.dispatch({ type: 'dock', layout, shift: readShift(event?.shift) });
  },
  'nubo:grab': (store, p) => store.dispatch({ type: 'grab', value: readBoolean(p) }),
};

// The events whose queued copies the host holds until nubo_ready, among others.
export const STORE_EVENTS = Object.keys(handlers) as StoreEvent[];

// Returns the teardown that ends every subscription.
export function connectHost(store: NuboStore): () => void {
  const subscriptions: Subscription[] = STORE_EVENTS.map((name) =>
    subscribe(name as keyof HostEvents, (payload: unknown) => handlers[name](store, payload)),
  );

  dockLayout().then((reply) => {
    const layout = readLayout(reply);
    if (layout) store.dispatch({ type: 'layout', value: layout });
    else console.error('tovalo: dock_layout gave no layout');
  }, logFailure('dock_layout'));
  currentMedia().then((media) => {
    const value = readMedia(media);
    if (value) store.dispatch({ type: 'media', value });
  }, logFailure('current_media'));
  calendarEvents().then(
    (events) => store.dispatch({ type: 'calendar', value: readCalendar(events) }),
    logFailure('calendar_events'),
  );

  // The host flushes what it held back as soon as it hears from us: every listener must be in
  // place first, or the first Claude request could reach a page that isn't listening yet. If
  // one registration fails the page never announces itself.
  let live = true;
  Promise.all(subscriptions.map((s) => s.registered)).then(() => {
    if (live) nuboReady();
  }, logFailure('registering the nubo listeners'));

  return () => {
    live = false;
    for (const s of subscriptions) s.off();
  };
}
