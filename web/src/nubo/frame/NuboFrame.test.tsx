import { act, cleanup, fireEvent, render, waitFor, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { pageData } from '../../api';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../../api/fakeBridge';
import { NuboRoot } from '../NuboRoot';
import { createConversation } from '../chat';
import { restingTimerModel, stillTimerStore } from '../timer/useTimerModel';
import { WARMUP_DELAY_MS } from './useWarmup';

let fake: FakeBridge;
beforeEach(() => {
  MotionGlobalConfig.skipAnimations = true;
  fake = installFakeBridge();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function mount() {
  const view = render(<NuboRoot timers={stillTimerStore(restingTimerModel(Date.now()))} chat={createConversation()} />);
  await act(settle);
  return view;
}

const notch = (container: HTMLElement) => container.querySelector<HTMLElement>('.notch');

test('blank until the layout is known, then reported with every change', async () => {
  const { container } = await mount();
  expect(notch(container)).toBeNull();
  expect(fake.callsOf('set_hit_rect')).toHaveLength(0);
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  expect(notch(container)?.dataset).toMatchObject({ mode: 'idle', edge: 'top', interactive: 'false' });
  const reports = fake.callsOf('set_hit_rect');
  expect(reports.length).toBeGreaterThan(0);
  expect(reports.at(-1)!.args).toMatchObject({ interactive: false });
  expect(Object.keys(reports.at(-1)!.args.rect as object)).toEqual(['x', 'y', 'width', 'height']);
});

// The host catches the pointer only over what was reported: a bar drawn from the first render
// (the layout the document carries) jumps to its shape before the page has drawn it.
test('a bar drawn from the first render is reported at its drawn size', async () => {
  const drawn = vi
    .spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    .mockImplementation(function (this: HTMLElement) {
      const width = parseFloat(this.style.width) || 0;
      const height = parseFloat(this.style.height) || 0;
      return { x: 0, y: 0, left: 0, top: 0, width, height, right: width, bottom: height } as DOMRect;
    });
  const carried = pageData.layout;
  pageData.layout = { mode: 'notch' };
  try {
    const { container } = await mount();
    // Motion draws the jumped values in one of its frames; the report is due by that frame's end.
    const style = notch(container)!.style;
    await waitFor(() => expect(parseFloat(style.width)).toBeGreaterThan(0), { timeout: 10_000 });
    expect(fake.callsOf('set_hit_rect').at(-1)!.args.rect).toMatchObject({
      width: parseFloat(style.width),
      height: parseFloat(style.height),
    });
  } finally {
    pageData.layout = carried;
    drawn.mockRestore();
  }
});

test('a permission request is answered from its card', async () => {
  const { container, getByRole } = await mount();
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  expect(fake.callsOf('nubo_ready')).toHaveLength(1);
  // Asked once for the page's life, however often the bar redraws.
  act(() => fake.emit('nubo:peek', true));
  act(() => fake.emit('nubo:peek', false));
  expect(fake.callsOf('dock_layout')).toHaveLength(1);
  expect(fake.listeners.filter((l) => l.event === 'nubo:dock')).toHaveLength(1);
  const first = { id: 'claude-1', tool: 'Bash', command: 'ls', cwd: '/w', permission_suggestions: null };
  act(() => {
    fake.emit('nubo:permission', first);
    fake.emit('nubo:permission', { ...first, id: 'claude-2' });
  });
  expect(notch(container)?.dataset).toMatchObject({ mode: 'permission', interactive: 'true', content: 'p-claude-1' });
  expect(fake.callsOf('set_hit_rect').at(-1)!.args.interactive).toBe(true);
  getByRole('button', { name: 'Approve' });
  expect(container.querySelector('.perm-queued')?.textContent).toBe('1 more waiting');
  fireEvent.click(container.querySelector('[data-id="claude-1"] [data-decision="deny"]')!);
  expect(fake.callsOf('resolve_permission').map((c) => c.args)).toEqual([{ id: 'claude-1', decision: 'deny' }]);
  expect(notch(container)?.dataset.content).toBe('p-claude-2');
  act(() => fake.emit('nubo:permission-cancel', { id: 'claude-2' }));
  expect(notch(container)?.dataset.mode).toBe('idle');
});

test('a dock event with a shift moves the layout; odd payloads are ignored', async () => {
  const { container } = await mount();
  act(() => {
    fake.emit('nubo:dock', { layout: { mode: 'docked', edge: 'sideways', x: 1, y: 2 }, shift: null });
    fake.emit('nubo:dock', null);
  });
  expect(notch(container)).toBeNull();
  act(() => fake.emit('nubo:dock', { layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, shift: [4, 0] }));
  expect(notch(container)?.dataset).toMatchObject({ edge: 'left', layout: 'docked', narrow: 'true' });
});

test('a press drags only with Ctrl or while the host grabs; the drop ends the drag', async () => {
  const { container, getByRole } = await mount();
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  fireEvent.pointerDown(notch(container)!, { button: 0 });
  expect(fake.callsOf('begin_drag')).toHaveLength(0);
  act(() => fake.emit('nubo:grab', true));
  expect(notch(container)?.dataset.grab).toBe('true');
  fireEvent.pointerDown(notch(container)!, { button: 0 });
  expect(fake.callsOf('begin_drag')).toHaveLength(1);
  expect(notch(container)?.dataset.layout).toBe('drag');
  fireEvent.pointerUp(notch(container)!);
  expect(fake.callsOf('end_drag')).toHaveLength(1);
  act(() => fake.emit('nubo:dock', { layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, shift: [0, 0] }));
  expect(notch(container)?.dataset).toMatchObject({ layout: 'docked', edge: 'left' });
  // The release gave no click (the window moved under it): the next press and click are the user's.
  act(() => fake.emit('nubo:grab', false));
  act(() => fake.emit('nubo:permission', { id: 'claude-9', tool: 'Bash', command: 'ls', cwd: '/w', permission_suggestions: null }));
  const deny = getByRole('button', { name: 'Deny' });
  fireEvent.pointerDown(deny, { button: 0 });
  fireEvent.click(deny);
  expect(fake.callsOf('resolve_permission').map((c) => c.args)).toEqual([{ id: 'claude-9', decision: 'deny' }]);
});

test('a flood of notifications leaves the card on show in place, with nothing fading', async () => {
  const { container } = await mount();
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  await act(async () => {
    fake.emit('nubo:notification', { id: 'first', app: 'Mail', title: 'Hello', body: '' });
    // Lets the idle view's exit end.
    await new Promise((resolve) => setTimeout(resolve, 50));
  });
  expect(notch(container)?.dataset.content).toBe('n-first');
  expect(container.querySelectorAll('.content')).toHaveLength(1);
  act(() => {
    for (let i = 0; i < 500; i++)
      fake.emit('nubo:notification', { id: `n${i}`, app: 'Flood', title: `#${i}`, body: '' });
  });
  // And one drawing per notification, as when each comes in a task of its own.
  for (let i = 0; i < 60; i++)
    act(() => fake.emit('nubo:notification', { id: `m${i}`, app: 'Flood', title: `#${i}`, body: '' }));
  expect(notch(container)?.dataset.content).toBe('n-first');
  expect(container.querySelectorAll('.content')).toHaveLength(1);
  expect(container.querySelector('.card-title')?.textContent).toBe('Hello');
});

test('pointing at the update card opens the panel, which carries the offer as its first row, refused install and all', async () => {
  const { container, getByRole, findByRole } = await mount();
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  act(() => fake.emit('nubo:update', { version: '0.4.2', mode: 'restart' }));
  expect(notch(container)?.dataset).toMatchObject({ mode: 'update', interactive: 'true' });
  // Pointing at an interactive card opens the bar: the panel, with the offer still in reach.
  act(() => fake.emit('nubo:hover', true));
  expect(notch(container)?.dataset).toMatchObject({ mode: 'expanded', interactive: 'true' });
  const row = () => container.querySelector<HTMLElement>('.expanded > [data-card="update"]');
  expect(row()?.classList.contains('is-strip')).toBe(true);
  expect(row()?.querySelector('.card-title')?.textContent).toBe('Tovalo 0.4.2 is ready');
  getByRole('tablist', { name: 'Notch sections' });
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  // The card on its way out is still drawn beside it.
  fireEvent.click(within(row()!).getByRole('button', { name: 'Restart' }));
  expect(fake.callsOf('install_update')).toHaveLength(1);
  expect(row()).toBeNull();
  await act(async () => {
    fake.callsOf('install_update')[0].reject('Tovalo can\'t replace itself in /usr/bin.');
    await settle();
  });
  expect(notch(container)?.dataset.mode).toBe('expanded');
  await findByRole('alert');
  expect(row()?.dataset.failed).toBe('true');
  expect(row()?.querySelector('.card-body')?.textContent).toBe("Tovalo can't replace itself in /usr/bin.");
  expect(error).toHaveBeenCalledWith("tovalo: install_update failed: Tovalo can't replace itself in /usr/bin.");
  fireEvent.click(within(row()!).getByRole('button', { name: 'Dismiss' }));
  expect(notch(container)?.dataset.mode).toBe('expanded');
  expect(row()).toBeNull();
  expect(fake.callsOf('install_update')).toHaveLength(1);
  error.mockRestore();
});

test('a refused install gives way to an offer that came in meanwhile', async () => {
  const { container } = await mount();
  await act(async () => {
    fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
    await settle();
  });
  act(() => fake.emit('nubo:update', { version: '0.4.2', mode: 'restart' }));
  fireEvent.click(container.querySelector('.btn-solid')!);
  act(() => fake.emit('nubo:update', { version: '0.4.3', mode: 'restart' }));
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  await act(async () => {
    fake.callsOf('install_update')[0].reject("There's no update ready to install.");
    await settle();
  });
  error.mockRestore();
  expect(container.querySelector('[data-card="update"]')?.getAttribute('data-failed')).toBeNull();
  expect(container.querySelector('.card-title')?.textContent).toBe('Tovalo 0.4.3 is ready');
});

test('the open panel is laid out once while the bar rests, never left in the page; an early opening skips it', async () => {
  vi.useFakeTimers();
  try {
    for (const openFirst of [false, true]) {
      const { container, unmount } = await mount();
      await act(async () => {
        fake.callsOf('dock_layout')[0].resolve({ mode: 'notch' });
        await settle();
      });
      const laid: Element[] = [];
      const watch = new MutationObserver((records) => {
        for (const r of records)
          r.addedNodes.forEach((n) => n instanceof Element && n.matches('.warmup') && laid.push(n));
      });
      watch.observe(container, { childList: true, subtree: true });
      if (openFirst) act(() => fake.emit('nubo:hover', true));
      const before = fake.calls.map((c) => c.cmd);
      act(() => vi.advanceTimersByTime(WARMUP_DELAY_MS * 3));
      await act(settle);
      watch.disconnect();
      expect(laid.map((n) => n.querySelector('.expanded') !== null)).toEqual(openFirst ? [] : [true]);
      expect(container.querySelector('.warmup')).toBeNull();
      expect(notch(container)?.dataset.mode).toBe(openFirst ? 'expanded' : 'idle');
      // Nothing reaches the host from the hidden copy.
      if (!openFirst) expect(fake.calls.map((c) => c.cmd)).toEqual(before);
      unmount();
      removeFakeBridge();
      fake = installFakeBridge();
    }
  } finally {
    vi.useRealTimers();
  }
});
