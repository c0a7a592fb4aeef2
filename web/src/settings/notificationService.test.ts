import { describe, expect, it } from 'vitest';
import type { NotificationMode, NotificationService } from '../api';
import { notificationServiceText } from './notificationService';

const held = (holder: NotificationService['holder'], server: string | null = null, startsOnDemand = false) => ({
  holder,
  server,
  startsOnDemand,
});

describe('what the Notifications tab says is on', () => {
  it.each<{ what: string; mode: NotificationMode; service: NotificationService; says: RegExp }>([
    { what: 'the bar alone, served here', mode: 'barOnly', service: held('tovalo'), says: /^On: .*only in the nubo/ },
    {
      what: 'mirroring with no server anywhere: served here all the same',
      mode: 'mirror',
      service: held('tovalo'),
      says: /^No other notification server runs, so Tovalo is/,
    },
    {
      what: 'the bar alone asked for while dunst holds the name',
      mode: 'barOnly',
      service: held('other', 'dunst'),
      says: /^\u201Cdunst\u201D already shows .* mirrors them\. They show only in the nubo once it stops\.$/,
    },
    {
      what: 'an unnamed server holds it',
      mode: 'barOnly',
      service: held('other'),
      says: /^Another notification server already shows/,
    },
    { what: 'mirroring dunst', mode: 'mirror', service: held('other', 'dunst'), says: /^On: the nubo mirrors what \u201Cdunst\u201D shows\.$/ },
    {
      what: 'mirroring a server the bus starts on demand',
      mode: 'mirror',
      service: held('nobody', null, true),
      says: /starts its notification server with the first notification/,
    },
    { what: 'the name about to be taken', mode: 'barOnly', service: held('nobody'), says: /^Taking over/ },
  ])('$what', ({ mode, service, says }) => {
    expect(notificationServiceText(mode, service)).toMatch(says);
  });
});
