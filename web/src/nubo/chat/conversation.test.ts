import { afterEach, expect, test } from 'vitest';
import { installFakeBridge, removeFakeBridge, settle } from '../../api/fakeBridge';
import { createConversation } from './conversation';

afterEach(removeFakeBridge);

test('over the bridge: the ask, every piece in order, stop, and the end of listening', async () => {
  const bridge = installFakeBridge();
  let n = 0;
  const chat = createConversation(() => `id-${++n}`);
  chat.start();
  await settle();
  let notified = 0;
  chat.subscribe(() => notified++);

  chat.ask(' look ', { id: 'screen-2', preview: 'data:image/jpeg;base64,AA==' });
  expect(bridge.callsOf('chatgpt_ask').map((c) => c.args)).toEqual([
    { id: 'id-1', turns: [{ role: 'user', text: 'look', screen: 'screen-2' }] },
  ]);
  // Many pieces handled before any redraw each build on the one before.
  for (const text of ['a', 'b', 'c']) bridge.emit('nubo:chatgpt', { kind: 'delta', id: 'id-1', text });
  expect(chat.get()).toMatchObject({ busy: true, pending: { id: 'id-1', text: 'abc' } });
  expect(notified).toBe(4);

  chat.stop();
  expect(bridge.callsOf('chatgpt_stop').map((c) => c.args)).toEqual([{ id: 'id-1' }]);
  expect(chat.get().turns.at(-1)).toEqual({ role: 'assistant', text: 'abc' });
  bridge.emit('nubo:chatgpt', { kind: 'done', id: 'id-1' });
  expect(chat.get().turns).toHaveLength(2);

  chat.end();
  expect(bridge.listeners.filter((l) => l.event === 'nubo:chatgpt').map((l) => l.active)).toEqual([false]);
});

test('outside the host a question waits until stopped, and nothing is sent', () => {
  const chat = createConversation(() => 'x');
  chat.start();
  chat.ask('hello');
  expect(chat.get().busy).toBe(true);
  chat.stop();
  expect(chat.get()).toMatchObject({ busy: false, pending: null, turns: [{ role: 'user', text: 'hello' }] });
  chat.end();
});
