import { describe, expect, test } from 'vitest';
import {
  DECISIONS_LIMIT,
  HISTORY_LIMIT,
  QUEUE_LIMIT,
  applyAction,
  chooseMode,
  initialState,
  restoreTab,
} from './reducer';
import type { NotificationPayload, NuboAction, NuboState, PendingPermission } from './types';

const NOW = 1_700_000_000_000;
const note = (id: string): NotificationPayload => ({ id, app: 'App', title: id, body: '', icon: null });
const request = (id: string, command = 'ls'): PendingPermission => ({
  id,
  tool: 'Bash',
  command,
  cwd: '/',
  permission_suggestions: null,
});
const state = (patch: Partial<NuboState> = {}): NuboState => ({ ...initialState(), ...patch });
const run = (from: NuboState, ...actions: NuboAction[]) =>
  actions.reduce((s, a) => applyAction(s, a, NOW), from);

describe('applyAction', () => {
  test.each([
    {
      name: 'opening on waiting cards shows the Notifications tab and drops them',
      from: state({ queue: [note('a')], unseen: 3, tab: 'timer' }),
      action: { type: 'open', value: true } as const,
      want: { open: true, tab: 'notifications', unseen: 0, queue: [] },
    },
    {
      name: 'opening with no card keeps the tab and the count',
      from: state({ unseen: 2, tab: 'timer' }),
      action: { type: 'open', value: true } as const,
      want: { open: true, tab: 'timer', unseen: 2 },
    },
    {
      name: 'opening on the Notifications tab clears the count',
      from: state({ unseen: 2, tab: 'notifications' }),
      action: { type: 'open', value: true } as const,
      want: { open: true, unseen: 0 },
    },
    {
      name: 'opening after a shortcut keeps waiting cards',
      from: state({ queue: [note('a')], asked: 5, tab: 'chatgpt' }),
      action: { type: 'open', value: true } as const,
      want: { open: true, tab: 'chatgpt', queue: [note('a')] },
    },
    {
      name: 'closing resets asked and keeps pinned',
      from: state({ open: true, asked: 5, pinned: true }),
      action: { type: 'open', value: false } as const,
      want: { open: false, asked: 0, pinned: true },
    },
    {
      name: 'summon runs the open transition on the old asked',
      from: state({ queue: [note('a')], tab: 'home' }),
      action: { type: 'summon' } as const,
      want: { open: true, tab: 'notifications', queue: [], asked: NOW },
    },
    {
      name: 'summon with asked set keeps the tab and the cards',
      from: state({ queue: [note('a')], asked: 9, tab: 'home' }),
      action: { type: 'summon' } as const,
      want: { open: true, tab: 'home', queue: [note('a')], asked: NOW },
    },
    {
      name: 'ask selects ChatGPT, drops cards and keeps the count',
      from: state({ queue: [note('a')], unseen: 4 }),
      action: { type: 'ask' } as const,
      want: { open: true, tab: 'chatgpt', queue: [], unseen: 4, asked: NOW },
    },
    {
      name: 'a notification while open goes to the history only',
      from: state({ open: true, tab: 'home', unseen: 1 }),
      action: { type: 'notify', value: note('n') } as const,
      want: { queue: [], unseen: 2, history: [{ ...note('n'), receivedAt: NOW }] },
    },
    {
      name: 'a notification while the Notifications tab shows is seen at once',
      from: state({ open: true, tab: 'notifications', unseen: 0 }),
      action: { type: 'notify', value: note('n') } as const,
      want: { unseen: 0 },
    },
    {
      name: 'choosing the Notifications tab clears the count',
      from: state({ unseen: 3 }),
      action: { type: 'tab', value: 'notifications' } as const,
      want: { tab: 'notifications', unseen: 0 },
    },
    {
      name: 'one decide removes every request with the id and records the first',
      from: state({ permissions: [request('x', 'first'), request('y'), request('x', 'second')] }),
      action: { type: 'decide', id: 'x', decision: 'allow' } as const,
      want: {
        permissions: [request('y')],
        decisions: [{ request: request('x', 'first'), decision: 'allow', at: NOW }],
      },
    },
    {
      name: 'a withdrawn request leaves no decision',
      from: state({ permissions: [request('x')] }),
      action: { type: 'cancelPermission', id: 'x' } as const,
      want: { permissions: [], decisions: [] },
    },
    {
      name: 'the card on show can be put behind the other requests',
      from: state({ permissions: [request('x'), request('y'), request('z')] }),
      action: { type: 'nextPermission' } as const,
      want: { permissions: [request('y'), request('z'), request('x')], decisions: [] },
    },
    {
      name: 'a dock with a shift lands the drop: the new layout, one more move, no drag',
      from: state({ drag: { x: 1, y: 2 }, move: { seq: 3, notch: true, shift: null } }),
      action: { type: 'dock', layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, shift: [4, 0] } as const,
      want: {
        layout: { mode: 'docked', edge: 'left', x: 0, y: 170 },
        move: { seq: 4, notch: false, shift: [4, 0] },
        drag: null,
      },
    },
    {
      name: 'a dock with no shift keeps a drag under way',
      from: state({ drag: { x: 1, y: 2 } }),
      action: { type: 'dock', layout: { mode: 'notch' }, shift: null } as const,
      want: { layout: { mode: 'notch' }, move: { seq: 1, notch: true, shift: null }, drag: { x: 1, y: 2 } },
    },
  ])('$name', ({ from, action, want }) => {
    expect(applyAction(from, action, NOW)).toMatchObject(want);
  });

  test('an unknown id changes nothing at all', () => {
    const from = state({ permissions: [request('x')] });
    expect(applyAction(from, { type: 'decide', id: 'nope', decision: 'deny' }, NOW)).toBe(from);
  });

  test('a drag ends only itself; a grab that stays changes nothing', () => {
    const first = { x: 1, y: 1 };
    const second = { x: 2, y: 2 };
    const dragging = run(state(), { type: 'dragStart', point: first }, { type: 'dragStart', point: second });
    expect(applyAction(dragging, { type: 'dragEnd', point: first }, NOW)).toBe(dragging);
    expect(applyAction(dragging, { type: 'dragEnd', point: second }, NOW).drag).toBeNull();
    const grabbed = run(state(), { type: 'grab', value: true });
    expect(grabbed.grab).toBe(true);
    expect(applyAction(grabbed, { type: 'grab', value: true }, NOW)).toBe(grabbed);
  });

  test('limits drop the oldest entries', () => {
    const notes = Array.from({ length: HISTORY_LIMIT + 1 }, (_, i) => note(`n${i}`));
    const after = run(state(), ...notes.map((value) => ({ type: 'notify', value }) as const));
    // The card on show stays; the oldest of those waiting behind it go.
    expect(after.queue.map((n) => n.id)).toEqual(['n0', 'n18', 'n19', 'n20']);
    expect(after.queue).toHaveLength(QUEUE_LIMIT);
    expect(after.history).toHaveLength(HISTORY_LIMIT);
    expect(after.history[0].id).toBe('n20');
    expect(after.history.at(-1)?.id).toBe('n1');

    const ids = Array.from({ length: DECISIONS_LIMIT + 1 }, (_, i) => `r${i}`);
    const decided = run(
      state({ permissions: ids.map((id) => request(id)) }),
      ...ids.map((id) => ({ type: 'decide', id, decision: 'deny' }) as const),
    );
    expect(decided.decisions.map((d) => d.request.id)).toEqual(ids.slice(1).reverse());
  });

  test('an update of a notification takes the place of its card', () => {
    const first = run(state(), { type: 'notify', value: note('a') }, { type: 'notify', value: note('b') });
    const updated = { ...note('a'), body: '60%' };
    const after = run(first, { type: 'notify', value: updated });
    expect(after.queue).toEqual([updated, note('b')]);
    expect(after.history.map((n) => [n.id, n.body])).toEqual([
      ['b', ''],
      ['a', '60%'],
    ]);
    expect(after.unseen).toBe(2);
    // Dismissed by then, the update shows a card again but keeps one history entry.
    const dismissed = run(first, { type: 'dismissNotification', id: 'a' }, { type: 'notify', value: updated });
    expect(dismissed.queue.map((n) => n.id)).toEqual(['b', 'a']);
    expect(dismissed.history).toHaveLength(2);
  });

  test('never changes the record it was given', () => {
    const from = Object.freeze(state({ queue: Object.freeze([note('a')]) }));
    expect(() => run(from, { type: 'notify', value: note('b') }, { type: 'open', value: true })).not.toThrow();
  });
});

describe('chooseMode', () => {
  test.each([
    { patch: { permissions: [request('p')], open: true }, ringing: true, want: 'permission' },
    { patch: { open: true }, ringing: true, want: 'alarm' },
    { patch: { open: true, update: { version: '1', mode: 'restart' } }, ringing: true, want: 'alarm' },
    // The closed bar shows the offer as its card; opened, by the pointer or a shortcut, it is
    // the panel, which carries the offer as its first row.
    { patch: { update: { version: '1', mode: 'restart' } }, want: 'update' },
    { patch: { open: true, update: { version: '1', mode: 'restart' } }, want: 'expanded' },
    { patch: { open: true, asked: NOW, update: { version: '1', mode: 'restart' } }, want: 'expanded' },
    { patch: { open: true, queue: [note('a')] }, want: 'expanded' },
    { patch: { update: { version: '1', mode: 'restart' }, queue: [note('a')] }, want: 'update' },
    { patch: { queue: [note('a')], media: { title: '', artist: '', playing: true, artwork: null, app: null } }, want: 'notification' },
    { patch: { media: { title: '', artist: '', playing: false, artwork: null, app: null } }, ticking: true, want: 'media' },
    { patch: {}, ticking: true, want: 'timer' },
    { patch: {}, want: 'idle' },
  ] as { patch: Partial<NuboState>; ringing?: boolean; ticking?: boolean; want: string }[])(
    '$want',
    ({ patch, ringing = false, ticking = false, want }) => {
      expect(chooseMode(state(patch), ringing, ticking)).toBe(want);
    },
  );
});

describe('restoreTab', () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  test.each([
    ['claude', 'claude'],
    ['settings', 'home'],
    ['', 'home'],
    [null, 'home'],
  ])('%j gives %s', (stored, want) => expect(restoreTab(storage(stored))).toBe(want));

  test('a storage that throws gives home', () => {
    expect(
      restoreTab({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe('home');
  });
});
