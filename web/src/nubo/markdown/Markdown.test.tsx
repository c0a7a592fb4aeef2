import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../../api/fakeBridge';
import { COPIED_MS, CopyButton } from './CopyButton';
import { Markdown } from './Markdown';

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

describe('hostile text stays text', () => {
  test.each([
    '<script>alert(1)</script>',
    '<img src=x onerror=alert(1)>',
    '<b>x</b> &amp; **<i>y</i>**',
    '| <a href="javascript:alert(1)">t</a> |\n|---|\n| <svg onload=alert(1)> |',
    '```html\n<script>alert(1)</script>\n```',
  ])('%s', async (text) => {
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelectorAll('script, img, svg:not(.icon), i, b, [onerror], [onload]')).toHaveLength(0);
    expect(container.querySelectorAll('a')).toHaveLength(0);
    expect(container.textContent).toContain(text.includes('<script>') ? '<script>alert(1)</script>' : '<');
  });

  test('a javascript: link is never a link', async () => {
    const { container } = render(<Markdown text="[click](javascript:alert(1)) and [ok](https://ok.example)" />);
    const links = container.querySelectorAll('a');
    expect([...links].map((a) => a.getAttribute('href'))).toEqual(['https://ok.example']);
    expect(container.textContent).toContain('[click](javascript:alert(1))');
  });
});

test('a link click goes to the host and the page stays', async () => {
  const { container } = render(<Markdown text="see [docs](https://docs.example/a)" />);
  const link = container.querySelector('a')!;
  const click = new MouseEvent('click', { bubbles: true, cancelable: true });
  link.dispatchEvent(click);
  expect(click.defaultPrevented).toBe(true);
  expect(fake.callsOf('open_link').map((c) => c.args)).toEqual([{ url: 'https://docs.example/a' }]);
});

test('blocks are drawn with their classes and the trailing view at the very end', async () => {
  const caret = <span className="chat-caret" />;
  const cases: [string, string][] = [
    ['para\nline', 'p > .chat-caret'],
    ['# Head', '.md-heading > .chat-caret'],
    ['- a\n- b', 'li:last-child > .chat-caret'],
    ['```\ncode', '.md-code + .chat-caret'],
    ['', '.md > .chat-caret'],
  ];
  for (const [text, selector] of cases) {
    const { container, unmount } = render(<Markdown text={text} trailing={caret} />);
    expect(container.querySelector(selector), text).not.toBeNull();
    expect(container.querySelectorAll('.chat-caret')).toHaveLength(1);
    unmount();
  }
});

test('the copy button says Copied for 1500 ms after the last copy', async () => {
  vi.useFakeTimers();
  const { getByRole } = render(<CopyButton text="abc" label="Copy code" />);
  const button = getByRole('button', { name: 'Copy code' });
  const copy = async () => {
    fireEvent.click(button);
    fake.callsOf('copy_text').at(-1)!.resolve();
    await act(settle);
  };
  await copy();
  expect(button.textContent).toBe('Copied');
  expect(button.className).toBe('md-copy is-copied');
  act(() => vi.advanceTimersByTime(1000));
  await copy();
  act(() => vi.advanceTimersByTime(COPIED_MS - 1));
  expect(button.textContent).toBe('Copied');
  act(() => vi.advanceTimersByTime(1));
  expect(button.textContent).toBe('Copy');
  expect(fake.callsOf('copy_text').map((c) => c.args)).toEqual([{ text: 'abc' }, { text: 'abc' }]);
});

test('a link whose label names another address shows where it goes', async () => {
  const { container } = render(
    <Markdown text="[https://bank.example](https://evil.example/login) or [docs](https://docs.example/a)" />,
  );
  const [misleading, honest] = container.querySelectorAll('a');
  expect(misleading.textContent).toBe('https://bank.example (evil.example/login)');
  expect(misleading.title).toBe('evil.example/login');
  expect(honest.textContent).toBe('docs');
  expect(honest.title).toBe('docs.example/a');
});
