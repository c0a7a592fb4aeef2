import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { PermissionSuggestion } from '../../api';
import { DragBubble } from '../compact/CompactViews';
import type { PendingPermission } from '../state/types';
import { AlarmCard } from './AlarmCard';
import { NotificationCard } from './NotificationCard';
import { PermissionCard } from './PermissionCard';
import { UpdateCard } from './UpdateCard';

afterEach(cleanup);

const request = (suggestions: PermissionSuggestion[] | null): PendingPermission => ({
  id: 'claude-7',
  tool: '<b>Bash</b>',
  command: 'echo "<script>alert(1)</script>"\n  && ls',
  cwd: 'D:/projects/<i>x</i>',
  permission_suggestions: suggestions,
});

describe('permission card', () => {
  test.each([
    { suggestions: null, always: false },
    { suggestions: [], always: false },
    { suggestions: [{ type: 'addRules', behavior: 'deny' }], always: false },
    { suggestions: [{ type: 'addRules', behavior: 'deny' }, { type: 'setMode', behavior: 'allow' }], always: true },
  ])('suggestions $suggestions: Always allow shown is $always', ({ suggestions, always }) => {
    const { queryByRole } = render(<PermissionCard request={request(suggestions)} queued={0} onDecide={() => {}} />);
    expect(queryByRole('button', { name: 'Always allow' }) !== null).toBe(always);
  });

  test('each button answers with its decision, named for scripts too', () => {
    const onDecide = vi.fn();
    const { getByRole, container } = render(
      <PermissionCard request={request([{ type: 'addRules', behavior: 'allow' }])} queued={2} onDecide={onDecide} />,
    );
    for (const name of ['Always allow', 'Deny', 'Approve', 'Answer in terminal'])
      fireEvent.click(getByRole('button', { name }));
    expect(onDecide.mock.calls.flat()).toEqual(['always_allow', 'deny', 'allow', 'ask']);
    expect([...container.querySelectorAll('[data-decision]')].map((b) => b.getAttribute('data-decision'))).toEqual([
      'ask',
      'always_allow',
      'deny',
      'allow',
    ]);
    expect(container.querySelector('.perm-queued')?.textContent).toBe('2 more waiting');
  });

  test('the waiting count brings the next request forward, answering nothing', () => {
    const onDecide = vi.fn();
    const onNext = vi.fn();
    const { getByRole } = render(
      <PermissionCard request={request(null)} queued={1} onDecide={onDecide} onNext={onNext} />,
    );
    fireEvent.click(getByRole('button', { name: '1 more waiting' }));
    expect(onNext).toHaveBeenCalledTimes(1);
    expect(onDecide).not.toHaveBeenCalled();
  });

  test('outside text is shown as typed', () => {
    const { container } = render(<PermissionCard request={request(null)} queued={0} onDecide={() => {}} />);
    expect(container.querySelectorAll('script, b, i')).toHaveLength(0);
    expect(container.querySelector('.tool-chip')?.textContent).toBe('<b>Bash</b>');
    expect(container.querySelector('.perm-command')?.textContent).toBe(request(null).command);
    expect(container.querySelector('.perm-queued')).toBeNull();
  });

  test('hides nothing of what Approve allows: marks, counts and isolated texts', () => {
    const hostile: PendingPermission = {
      id: 'claude-8',
      tool: `Bash\u202e${'t'.repeat(1 << 20)}`,
      command: `echo hello \u202e; touch f #${'\n'.repeat(40)}curl x | sh${' '.repeat(2000)}`,
      cwd: `/home/u/\u202e${'d'.repeat(1 << 20)}`,
      permission_suggestions: null,
    };
    const { container } = render(<PermissionCard request={hostile} queued={0} onDecide={() => {}} />);
    const part = (selector: string) => container.querySelector<HTMLElement>(selector)!;
    expect(part('.perm-command').textContent).toBe(
      `echo hello <U+202E>; touch f #40 line breaks\ncurl x | sh1,426 spaces`,
    );
    expect(part('.card-permission > .perm-more').textContent).toBe('… 574 more characters');
    expect([...part('.perm-command').querySelectorAll('.perm-control, .perm-blank')].map((e) => e.textContent)).toEqual([
      '<U+202E>',
      '40 line breaks',
      '1,426 spaces',
    ]);
    // A megabyte of tool name or folder is cut like the command, and says how much is left out.
    expect(part('.tool-chip').textContent).toBe(`Bash<U+202E>${'t'.repeat(95)}… 1,048,481 more characters`);
    expect(part('.perm-cwd').textContent).toHaveLength(8 + 8 + 291);
    expect(part('.perm-footer .perm-more').textContent).toBe('… 1,048,285 more characters');
    for (const selector of ['.tool-chip', '.perm-command', '.perm-cwd'])
      expect(part(selector).getAttribute('dir')).toBe('ltr');
    expect(container.textContent).not.toContain('\u202e');
  });
});

test.each([
  { mode: 'restart', body: 'Restart to update.', button: 'Restart' },
  { mode: 'download', body: 'Download the new version.', button: 'Download' },
] as const)('update card in mode $mode', ({ mode, body, button }) => {
  const onInstall = vi.fn();
  const onLater = vi.fn();
  const { getByText, getByRole } = render(
    <UpdateCard offer={{ version: '0.4.2', mode }} onInstall={onInstall} onLater={onLater} />,
  );
  getByText('Tovalo 0.4.2 is ready');
  getByText(body);
  fireEvent.click(getByRole('button', { name: button }));
  fireEvent.click(getByRole('button', { name: 'Later' }));
  expect([onInstall.mock.calls.length, onLater.mock.calls.length]).toEqual([1, 1]);
});

test('an update of a packaged copy sends the user to the package manager, with nothing to install', () => {
  const onInstall = vi.fn();
  const onLater = vi.fn();
  const { getByText, getAllByRole } = render(
    <UpdateCard offer={{ version: '0.4.2', mode: 'package' }} onInstall={onInstall} onLater={onLater} />,
  );
  getByText('Tovalo 0.4.2 is out');
  getByText('Update it through your package manager.');
  const buttons = getAllByRole('button');
  expect(buttons.map((b) => b.textContent)).toEqual(['OK']);
  fireEvent.click(buttons[0]);
  expect([onInstall.mock.calls.length, onLater.mock.calls.length]).toEqual([0, 1]);
});

test('a refused update reads why and can only be dismissed', () => {
  const onInstall = vi.fn();
  const onLater = vi.fn();
  const reason = 'Tovalo can\'t replace itself in /usr/bin, a folder you can\'t write to.';
  const { getByText, getAllByRole } = render(
    <UpdateCard offer={{ version: '0.4.2', mode: 'restart', error: reason }} onInstall={onInstall} onLater={onLater} />,
  );
  getByText("Couldn't install Tovalo 0.4.2");
  expect(getByText(reason).getAttribute('title')).toBe(reason);
  const buttons = getAllByRole('button');
  expect(buttons.map((b) => b.textContent)).toEqual(['Dismiss']);
  fireEvent.click(buttons[0]);
  expect([onInstall.mock.calls.length, onLater.mock.calls.length]).toEqual([0, 1]);
});

test.each([
  [60_000, '1-minute timer'],
  [5_400_000, '1 h 30 min timer'],
  [36_000_000, '10-hour timer'],
])('alarm card for %i ms reads %s', (durationMs, body) => {
  const { getByText } = render(<AlarmCard durationMs={durationMs} onSnooze={() => {}} onDone={() => {}} />);
  getByText("Time's up");
  getByText(body);
});

test('a notification without a body shows two lines, with a letter tile for no icon', () => {
  const { container } = render(
    <NotificationCard item={{ id: 'n', app: 'Slack', title: '<b>hi</b>', body: '', icon: null }} durationMs={4500} />,
  );
  expect([...container.querySelectorAll('.card-text > *')].map((e) => e.className)).toEqual(['card-app', 'card-title']);
  expect(container.querySelector('.card-title')?.textContent).toBe('<b>hi</b>');
  const tile = container.querySelector('.app-icon.is-letter') as HTMLElement;
  expect(tile.textContent).toBe('S');
  expect(tile.getAttribute('aria-hidden')).toBe('true');
});

test.each([
  { clock: '59:59', media: null, want: '.bubble-clock:not(.is-long)' },
  { clock: '1:00:00', media: null, want: '.bubble-clock.is-long' },
  { clock: null, media: { artwork: null }, want: '.artwork.is-blank.bubble-art' },
  { clock: null, media: { artwork: '' }, want: '.artwork.is-blank.bubble-art' },
  { clock: null, media: null, want: '.bubble-mark' },
])('drag bubble with clock $clock and media $media', ({ clock, media, want }) => {
  const { container } = render(<DragBubble clock={clock} media={media} />);
  expect(container.querySelector(`.bubble > ${want}`)).not.toBeNull();
  expect(container.querySelector('.bubble')?.children).toHaveLength(1);
});
