import { afterEach, describe, expect, it, vi } from 'vitest';
import { appLists, withApp } from './appLists';
import { formatMinutes, formatScale, formatSeconds, modelOptions, monitorOptions } from './formats';
import { avatarColour } from './rows';
import { TAB_STORAGE_KEY, storedTab, tabForKey } from './tabs';

const names = (items: { label: string; on: boolean }[] | undefined) =>
  items?.map((i) => `${i.label}${i.on ? '' : ' (off)'}`);

describe('the notification app lists', () => {
  it.each([
    {
      what: 'a blocked app in another case is listed once, off',
      recent: ['Discord', 'Slack'],
      others: ['Brave', 'discord'],
      blocked: ['slack'],
      first: ['Discord', 'Slack (off)'],
      second: ['Brave'],
    },
    {
      what: 'a blocked app seen nowhere else stays in the first list',
      recent: ['Discord'],
      others: ['Brave'],
      blocked: ['Gone', 'brave'],
      first: ['Discord', 'Gone (off)'],
      second: ['Brave (off)'],
    },
    {
      what: 'before the other apps arrive every blocked name is in the first list',
      recent: [],
      others: undefined,
      blocked: ['Brave'],
      first: ['Brave (off)'],
      second: undefined,
    },
  ])('$what', ({ recent, others, blocked, first, second }) => {
    const lists = appLists(recent, others, blocked);
    expect(names(lists.recent)).toEqual(first);
    expect(names(lists.others)).toEqual(second);
  });

  it('turning an app on removes every spelling; turning it off appends it', () => {
    expect(withApp(['Slack', 'Gone', 'SLACK'], 'slack', true)).toEqual(['Gone']);
    expect(withApp(['Gone'], 'Slack', false)).toEqual(['Gone', 'Slack']);
  });
});

describe('the shown values', () => {
  it.each([
    [formatSeconds(4.5), '4.5 s'],
    [formatSeconds(2), '2.0 s'],
    [formatScale(1.05), '105%'],
    [formatScale(0.8), '80%'],
    [formatMinutes(0), 'Off'],
    [formatMinutes(15), '15 min'],
  ])('%s', (shown, want) => expect(shown).toBe(want));

  it('keeps a stored monitor or model that is not offered', () => {
    expect(monitorOptions([], 'DP-9').map((o) => o.label)).toEqual([
      'Primary monitor',
      'Disconnected monitor (using primary)',
    ]);
    expect(modelOptions(undefined, 'old').map((o) => o.label)).toEqual(['Default for your plan']);
    expect(modelOptions([{ id: 'a', label: 'A' }], 'old').map((o) => o.label)).toEqual([
      'Default for your plan',
      'A',
      'old (not offered now)',
    ]);
    expect(modelOptions([{ id: 'a', label: 'A' }], 'a')).toHaveLength(2);
  });

  it('colours an avatar from its label', () => {
    expect(avatarColour('abc')).toBe('hsl(234 65% 52%)');
    expect(avatarColour('Slack')).toBe('hsl(344 65% 52%)');
  });
});

describe('the tabs', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  it('wraps the arrow keys and ignores other keys', () => {
    expect(tabForKey('accounts', 'ArrowRight')).toBe('general');
    expect(tabForKey('general', 'ArrowLeft')).toBe('accounts');
    expect(tabForKey('media', 'Home')).toBe('general');
    expect(tabForKey('display', 'End')).toBe('accounts');
    expect(tabForKey('display', 'Enter')).toBeNull();
  });

  it('opens on the stored tab, or General when it is unknown or unreadable', () => {
    localStorage.setItem(TAB_STORAGE_KEY, 'media');
    expect(storedTab()).toBe('media');
    localStorage.setItem(TAB_STORAGE_KEY, 'Media');
    expect(storedTab()).toBe('general');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(storedTab()).toBe('general');
  });
});
