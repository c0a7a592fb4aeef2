import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { AccountStatus } from '../../api';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from '../../api/fakeBridge';
import { ChatTab } from './ChatTab';
import { createConversation, type Conversation } from './conversation';

let bridge: FakeBridge;
let chat: Conversation;
let ids: number;

beforeEach(() => {
  bridge = installFakeBridge();
  ids = 0;
  chat = createConversation(() => `q${++ids}`);
  chat.start();
});

afterEach(() => {
  cleanup();
  chat.end();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const signedIn: AccountStatus = { connected: true, busy: false, planUsage: true };

function show(props: { chatgpt?: AccountStatus; asked?: number; onSettings?: () => void } = {}) {
  const view = render(
    <ChatTab chat={chat} chatgpt={props.chatgpt ?? signedIn} onSettings={props.onSettings ?? (() => {})} asked={props.asked ?? 0} />,
  );
  const input = view.getByRole('textbox', { name: 'Ask ChatGPT' }) as HTMLTextAreaElement;
  const button = (name: string) => view.queryByRole('button', { name }) as HTMLButtonElement | null;
  return { ...view, input, button };
}

const emit = (payload: unknown) => act(() => bridge.emit('nubo:chatgpt', payload));
const sentQuestions = () => bridge.callsOf('chatgpt_ask').map((c) => (c.args.turns as { text: string }[]).at(-1));
const typingSent = () => bridge.callsOf('notch_typing').map((c) => c.args.active);

function type(input: HTMLTextAreaElement, text: string) {
  fireEvent.change(input, { target: { value: text } });
}

describe('the prompt before the chat', () => {
  test('while the host opens the saved account, no sign-in is offered', () => {
    const { getByText, queryByRole } = render(
      <ChatTab chat={chat} chatgpt={{ connected: false, busy: false, planUsage: false }} loading onSettings={() => {}} asked={0} />,
    );
    expect(getByText('Opening your saved account…')).toBeTruthy();
    expect(queryByRole('button')).toBeNull();
  });

  test.each([
    { status: { connected: false, busy: false, planUsage: false }, title: 'Ask ChatGPT from the notch', button: 'Sign in with ChatGPT', reconsent: false },
    { status: { connected: true, busy: false, planUsage: false }, title: 'Plan usage is off', button: 'Turn it on', reconsent: true },
  ])('$title, $button', ({ status, title, button, reconsent }) => {
    const { getByText, getByRole, queryByRole } = render(
      <ChatTab chat={chat} chatgpt={status} onSettings={() => {}} asked={0} />,
    );
    expect(getByText(title)).toBeTruthy();
    expect(queryByRole('textbox')).toBeNull();
    fireEvent.click(getByRole('button', { name: button }));
    expect(bridge.callsOf('chatgpt_connect').map((c) => c.args)).toEqual([{ reconsent }]);
  });

  const url = 'http://127.0.0.1:1455/sign-in/Zm9v';
  test.each([
    { name: 'before the address is known', signIn: null, text: 'Waiting for the browser…', alert: false },
    { name: 'the browser opened', signIn: { url, browserError: null }, text: 'Waiting for the browser… Finish signing in there, or open this address in another one:', alert: false },
    { name: 'no browser could be started', signIn: { url, browserError: "couldn't open the browser" }, text: "Tovalo couldn't open a browser. Open this address in one to sign in:", alert: true },
  ])('while a sign-in waits, $name: what happened, the address to copy and Cancel', async ({ signIn, text, alert }) => {
    for (const connected of [false, true]) {
      const view = render(
        <ChatTab chat={chat} chatgpt={{ connected, busy: true, planUsage: false, signIn }} onSettings={() => {}} asked={0} />,
      );
      expect(view.queryByRole('button', { name: connected ? 'Turn it on' : 'Sign in with ChatGPT' })).toBeNull();
      expect(view.container.querySelector('.sign-in-wait-text')?.textContent).toBe(text);
      expect(view.queryByRole('alert') !== null).toBe(alert);
      expect(view.container.querySelector('.sign-in-url')?.textContent ?? null).toBe(signIn?.url ?? null);
      if (signIn) {
        fireEvent.click(view.getByRole('button', { name: 'Copy the sign-in address' }));
        expect(bridge.callsOf('copy_text').at(-1)?.args).toEqual({ text: url });
      }
      fireEvent.click(view.getByRole('button', { name: 'Cancel' }));
      expect(bridge.callsOf('chatgpt_cancel_sign_in')).toHaveLength(connected ? 2 : 1);
      view.unmount();
    }
    expect(bridge.callsOf('chatgpt_connect')).toEqual([]);
  });

  test("the last sign-in's failure shows beside the button; a cancelled one's reply is no failure", async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const status = { connected: false, busy: false, planUsage: false, error: 'Sign-in timed out. Try again.' };
    const { getByRole } = render(<ChatTab chat={chat} chatgpt={status} onSettings={() => {}} asked={0} />);
    expect(getByRole('alert').textContent).toBe('Sign-in timed out. Try again. ');
    fireEvent.click(getByRole('button', { name: 'Sign in with ChatGPT' }));
    fireEvent.click(getByRole('button', { name: 'Sign in with ChatGPT' }));
    bridge.callsOf('chatgpt_connect')[0].reject('Sign-in cancelled.');
    bridge.callsOf('chatgpt_connect')[1].reject('Already waiting for ChatGPT in the browser.');
    await settle();
    expect(error.mock.calls).toEqual([['tovalo: chatgpt_connect failed: Already waiting for ChatGPT in the browser.']]);
  });

  // The shortcut leaves the keyboard where it was until the tab is on screen: here, with no
  // input, the tab takes it itself, as the chat does into its input.
  test.each([
    { ago: 100, taken: true },
    { ago: 3000, taken: false },
  ])('opened by the shortcut $ago ms ago: keyboard taken $taken', ({ ago, taken }) => {
    render(
      <ChatTab chat={chat} chatgpt={{ connected: true, busy: false, planUsage: false }} onSettings={() => {}} asked={Date.now() - ago} />,
    );
    expect(typingSent()).toEqual(taken ? [true] : []);
  });
});

describe('keys in the input', () => {
  test('Enter sends what was typed and empties the input; blank Enter, Shift+Enter and an input method send nothing', () => {
    const { input } = show();
    type(input, '   ');
    expect(fireEvent.keyDown(input, { key: 'Enter' })).toBe(false);
    type(input, 'line one');
    // Shift+Enter is left to the text area, which breaks the line.
    expect(fireEvent.keyDown(input, { key: 'Enter', shiftKey: true })).toBe(true);
    fireEvent.compositionStart(input);
    expect(fireEvent.keyDown(input, { key: 'Enter' })).toBe(true);
    fireEvent.compositionEnd(input);
    expect(fireEvent.keyDown(input, { key: 'Enter', isComposing: true })).toBe(true);
    expect(fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 })).toBe(true);
    expect(sentQuestions()).toEqual([]);

    type(input, ' line one\nline two ');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(sentQuestions()).toEqual([{ role: 'user', text: 'line one\nline two' }]);
    expect(input.value).toBe('');
  });

  test('Escape gives the keyboard back', () => {
    const { input } = show();
    input.focus();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(document.activeElement).not.toBe(input);
    expect(typingSent().at(-1)).toBe(false);
  });
});

describe('an answer from start to end', () => {
  test('streams with its caret and Markdown, then stays with its copy button', async () => {
    const { input, button, container } = show();
    expect(container.querySelector('.chat-hint')?.textContent).toBe(
      "Ask anything. Answers use your ChatGPT plan and aren't saved.",
    );
    expect(button('Clear the conversation')?.disabled).toBe(true);
    expect(button('Send')?.disabled).toBe(true);
    type(input, 'a\n<b>b</b>');
    fireEvent.click(button('Send')!);

    // Nothing yet: the caret stands alone, and only Stop is offered.
    expect(container.querySelector('.chat-turn.is-assistant .md > .chat-caret')).not.toBeNull();
    expect(button('Send')).toBeNull();
    expect(button('Clear the conversation')?.disabled).toBe(false);
    emit({ kind: 'delta', id: 'q1', text: 'Use **this**:\n```sh\nls' });
    emit({ kind: 'delta', id: 'q1', text: ' -l\n```\nok' });
    const question = container.querySelector('.chat-turn.is-user p')!;
    expect(question.textContent).toBe('a\n<b>b</b>');
    expect(question.querySelector('b')).toBeNull();
    const answer = container.querySelectorAll('.chat-turn.is-assistant');
    expect(answer).toHaveLength(1);
    expect(answer[0].querySelector('strong')?.textContent).toBe('this');
    expect(answer[0].querySelector('pre')?.textContent).toBe('ls -l');
    expect(answer[0].querySelector('p:last-child > .chat-caret')).not.toBeNull();

    emit({ kind: 'done', id: 'q1' });
    expect(container.querySelector('.chat-caret')).toBeNull();
    expect(button('Send')).not.toBeNull();
    fireEvent.click(button('Copy answer')!);
    expect(bridge.callsOf('copy_text').map((c) => c.args.text)).toEqual(['Use **this**:\n```sh\nls -l\n```\nok']);
    await settle();
  });

  test('pieces that come between two frames are drawn together, and an error at once', async () => {
    const { input, container } = show();
    type(input, 'q');
    fireEvent.keyDown(input, { key: 'Enter' });
    const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    const drawn = () => container.querySelector('.chat-turn.is-assistant .md')?.textContent;
    emit({ kind: 'delta', id: 'q1', text: 'one' });
    await nextFrame();
    emit({ kind: 'delta', id: 'q1', text: ' two' });
    emit({ kind: 'delta', id: 'q1', text: ' three' });
    expect(drawn()).toBe('one');
    await nextFrame();
    expect(drawn()).toBe('one two three');
    emit({ kind: 'delta', id: 'q1', text: ' four' });
    emit({ kind: 'error', id: 'q1', message: 'Cut off.', usage: false });
    expect(drawn()).toBe('one two three four');
  });

  test.each([
    { usage: true, button: 'See usage', command: 'chatgpt_open_usage' },
    { usage: false, button: 'Settings', command: null },
  ])('an error with usage $usage keeps the text and offers $button', ({ usage, button: name, command }) => {
    const onSettings = vi.fn();
    const { input, button, container } = show({ onSettings });
    type(input, 'q');
    fireEvent.keyDown(input, { key: 'Enter' });
    emit({ kind: 'delta', id: 'q1', text: 'partial' });
    emit({ kind: 'error', id: 'q1', message: 'Something <i>broke</i>.', usage });
    expect(container.querySelector('.chat-turn.is-assistant')?.textContent).toBe('partial');
    expect(container.querySelector('.chat-caret')).toBeNull();
    const alert = container.querySelector('.chat-error[role="alert"]')!;
    expect(alert.textContent).toBe(`Something <i>broke</i>. ${name}`);
    // The error stays, yet a new question can go at once.
    expect(button('Send')).not.toBeNull();
    fireEvent.click(button(name)!);
    expect(bridge.callsOf('chatgpt_open_usage')).toHaveLength(command ? 1 : 0);
    expect(onSettings).toHaveBeenCalledTimes(command ? 0 : 1);
  });

  test('Stop keeps what came, or nothing; Clear empties the log', () => {
    const { input, button, container } = show();
    type(input, 'first');
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.click(button('Stop the answer')!);
    expect(container.querySelectorAll('.chat-turn.is-assistant')).toHaveLength(0);

    type(input, 'second');
    fireEvent.keyDown(input, { key: 'Enter' });
    emit({ kind: 'delta', id: 'q2', text: 'half' });
    fireEvent.click(button('Stop the answer')!);
    expect(bridge.callsOf('chatgpt_stop').map((c) => c.args.id)).toEqual(['q1', 'q2']);
    const answers = container.querySelectorAll('.chat-turn.is-assistant');
    expect([...answers].map((a) => a.querySelector('.md')?.textContent)).toEqual(['half']);
    expect(answers[0].querySelector('.answer-copy')).not.toBeNull();

    fireEvent.click(button('Clear the conversation')!);
    expect(container.querySelectorAll('.chat-turn')).toHaveLength(0);
    expect(container.querySelector('.chat-hint')).not.toBeNull();
    expect(button('Clear the conversation')?.disabled).toBe(true);
  });
});

describe('the keyboard', () => {
  test.each([
    { ago: 100, focused: true },
    { ago: 3000, focused: false },
  ])('opened by the shortcut $ago ms ago: focused $focused', ({ ago, focused }) => {
    const { input } = show({ asked: Date.now() - ago });
    expect(document.activeElement === input).toBe(focused);
    expect(typingSent().includes(true)).toBe(focused);
  });

  test('the host ending typing takes the focus; leaving the view gives the keyboard back', async () => {
    const { input, unmount } = show({ asked: Date.now() });
    await settle();
    act(() => bridge.emit('nubo:typing', false));
    expect(document.activeElement).not.toBe(input);
    // This machine is Linux: losing the focus ends typing as well, once its grace has passed.
    expect(typingSent()).toEqual([true, true]);
    await vi.waitFor(() => expect(typingSent()).toEqual([true, true, false]), { timeout: 5000 });
    unmount();
    expect(typingSent().at(-1)).toBe(false);
    expect(bridge.listeners.find((l) => l.event === 'nubo:typing')?.active).toBe(false);
  });
});

describe('sharing the screen (Windows only)', () => {
  test('is not offered on Linux', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64)');
    expect(show().button('Share your screen with the next question')).toBeNull();
  });

  test('capture, replace, fail, remove and send', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    const { input, button, container } = show();
    const share = () => button('Share your screen with the next question')!;
    const strip = () => container.querySelector('.chat-shot')?.textContent ?? null;

    fireEvent.click(share());
    expect(share().disabled).toBe(true);
    expect(strip()).toBe('Capturing your screen…');
    await act(async () => bridge.callsOf('capture_screen')[0].resolve({ id: 'screen-1', preview: 'data:image/jpeg;base64,AQ==' }));
    expect(strip()).toBe('Your screen goes with your next question');
    expect(share().className).toContain('is-on');
    expect(document.activeElement).toBe(input);

    fireEvent.click(share());
    await act(async () => bridge.callsOf('capture_screen')[1].resolve({ id: 'screen-2', preview: 'data:image/jpeg;base64,Ag==' }));
    fireEvent.click(share());
    await act(async () => bridge.callsOf('capture_screen')[2].reject('Not found monitor'));
    // The capture attached before the failure still shows, and the failure once it is removed.
    expect(container.querySelector<HTMLImageElement>('.chat-shot img')?.src).toContain('Ag==');
    fireEvent.click(button("Don't send the screen")!);
    expect(container.querySelector('.chat-shot-error[role="alert"]')?.textContent).toBe('Not found monitor OK');
    fireEvent.click(button('OK')!);
    expect(strip()).toBeNull();

    fireEvent.click(share());
    await act(async () => bridge.callsOf('capture_screen')[3].resolve({ id: 'screen-3', preview: 'data:image/jpeg;base64,Aw==' }));
    type(input, '  ');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(bridge.callsOf('chatgpt_ask').map((c) => c.args.turns)).toEqual([
      [{ role: 'user', text: "Help me with what's on my screen.", screen: 'screen-3' }],
    ]);
    expect(strip()).toBeNull();
    const sentShot = container.querySelector<HTMLImageElement>('.chat-turn-shot');
    expect(sentShot?.alt).toBe('Your screen, sent with this question');
  });

  test('a capture that ends after the view has gone is attached nowhere', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    const first = show();
    fireEvent.click(first.button('Share your screen with the next question')!);
    first.unmount();
    await act(async () => bridge.callsOf('capture_screen')[0].resolve({ id: 'screen-1', preview: 'data:,' }));
    expect(show().container.querySelector('.chat-shot')).toBeNull();
  });
});
