import { describe, expect, test } from 'vitest';
import type { ChatGptEvent } from '../../api';
import {
  SCREEN_QUESTION,
  chatStep,
  emptyChat,
  isBusy,
  type ChatAction,
  type ChatState,
  type ChatTurn,
} from './chatModel';

const shot = { id: 'screen-4', preview: 'data:image/jpeg;base64,AA==' };
const ask = (text: string, capture: typeof shot | null = null, id = 'a2'): ChatAction => ({
  type: 'ask',
  text,
  capture,
  id,
});
const ev = (event: ChatGptEvent): ChatAction => ({ type: 'event', event });
const delta = (text: string, id = 'a1') => ev({ kind: 'delta', id, text });
const done = (id = 'a1') => ev({ kind: 'done', id });
const fail = (usage: boolean, id = 'a1') => ev({ kind: 'error', id, message: 'You hit your limit.', usage });

const q: ChatTurn = { role: 'user', text: 'why?' };
const waiting: ChatState = { turns: [q], pending: { id: 'a1', text: '' } };
const streaming: ChatState = { turns: [q], pending: { id: 'a1', text: 'Because ' } };
const failed: ChatState = { turns: [q], pending: { id: 'a1', text: 'Part', error: 'Oops', usage: false } };

function run(state: ChatState, ...actions: ChatAction[]) {
  const commands = [];
  for (const action of actions) {
    const step = chatStep(state, action);
    state = step.state;
    if (step.command) commands.push(step.command);
  }
  return { state, commands };
}

describe('asking', () => {
  test.each([
    { name: 'spaces alone ask nothing', from: emptyChat, action: ask('  \n '), turn: null },
    {
      name: 'spaces with a capture ask about the screen',
      from: emptyChat,
      action: ask('  ', shot),
      turn: { role: 'user', text: SCREEN_QUESTION, screen: 'screen-4', preview: shot.preview },
    },
    { name: 'the question is trimmed', from: emptyChat, action: ask('  hi\nthere \n'), turn: { role: 'user', text: 'hi\nthere' } },
    { name: 'ignored while an answer streams', from: streaming, action: ask('again'), turn: null },
    { name: 'ignored while waiting for the first piece', from: waiting, action: ask('again'), turn: null },
    { name: 'accepted after a failure', from: failed, action: ask('again'), turn: { role: 'user', text: 'again' } },
  ])('$name', ({ from, action, turn }) => {
    const { state, commands } = run(from, action);
    if (turn === null) {
      expect(state).toBe(from);
      expect(commands).toEqual([]);
      return;
    }
    expect(state.turns).toEqual([...from.turns, turn]);
    // The failed answer and its partial text are gone; a fresh one waits.
    expect(state.pending).toEqual({ id: 'a2', text: '' });
    expect(isBusy(state)).toBe(true);
    expect(commands).toHaveLength(1);
    expect(commands[0]).toMatchObject({ cmd: 'chatgpt_ask', id: 'a2' });
  });

  test('the eight newest turns go out, the new question last, previews never', () => {
    const turns: ChatTurn[] = Array.from({ length: 12 }, (_, i) =>
      i === 7
        ? { role: 'user', text: 't8', screen: 'screen-1', preview: 'data:image/jpeg;base64,AA==' }
        : { role: i % 2 ? 'assistant' : 'user', text: `t${i + 1}` },
    );
    const { commands } = run({ turns, pending: null }, ask('t13'));
    expect(commands).toEqual([
      {
        cmd: 'chatgpt_ask',
        id: 'a2',
        turns: [
          { role: 'assistant', text: 't6' },
          { role: 'user', text: 't7' },
          { role: 'user', text: 't8', screen: 'screen-1' },
          { role: 'user', text: 't9' },
          { role: 'assistant', text: 't10' },
          { role: 'user', text: 't11' },
          { role: 'assistant', text: 't12' },
          { role: 'user', text: 't13' },
        ],
      },
    ]);
  });
});

describe('following the answer', () => {
  test.each([
    {
      name: 'two pieces and done make one answer turn',
      actions: [delta('Because '), delta('**reasons**'), done()],
      turns: [q, { role: 'assistant', text: 'Because **reasons**' }],
      pending: null,
    },
    { name: 'done with nothing received adds no turn', actions: [done()], turns: [q], pending: null },
    {
      name: 'an error keeps the text and ends busy',
      actions: [delta('Part'), fail(true)],
      turns: [q],
      pending: { id: 'a1', text: 'Part', error: 'You hit your limit.', usage: true },
    },
    {
      name: 'events of another answer change nothing',
      actions: [delta('x', 'old'), done('old'), fail(false, 'old')],
      turns: [q],
      pending: { id: 'a1', text: '' },
    },
    {
      name: 'a failed answer stays failed until the user acts',
      actions: [fail(false), delta('late'), done()],
      turns: [q],
      pending: { id: 'a1', text: '', error: 'You hit your limit.', usage: false },
    },
  ])('$name', ({ actions, turns, pending }) => {
    const { state, commands } = run(waiting, ...actions);
    expect(state.turns).toEqual(turns);
    expect(state.pending).toEqual(pending);
    expect(commands).toEqual([]);
  });

  test('with no answer pending every event is dropped', () => {
    const idle: ChatState = { turns: [q], pending: null };
    expect(run(idle, delta('x'), done(), fail(true)).state).toBe(idle);
  });
});

describe('stopping and clearing', () => {
  test.each([
    {
      name: 'stop after pieces keeps them as an answer',
      from: streaming,
      action: { type: 'stop' } as const,
      turns: [q, { role: 'assistant', text: 'Because ' }],
      stop: true,
    },
    { name: 'stop before any piece leaves no answer', from: waiting, action: { type: 'stop' } as const, turns: [q], stop: true },
    {
      name: 'stop after a failure still tells the host and keeps the partial text',
      from: failed,
      action: { type: 'stop' } as const,
      turns: [q, { role: 'assistant', text: 'Part' }],
      stop: true,
    },
    { name: 'stop with nothing pending does nothing', from: { turns: [q], pending: null }, action: { type: 'stop' } as const, turns: [q], stop: false },
    { name: 'clear while waiting stops the answer', from: streaming, action: { type: 'clear' } as const, turns: [], stop: true },
    { name: 'clear after a failure tells the host nothing', from: failed, action: { type: 'clear' } as const, turns: [], stop: false },
  ])('$name', ({ from, action, turns, stop }) => {
    const { state, commands } = run(from, action);
    expect(state.turns).toEqual(turns);
    expect(state.pending).toBeNull();
    expect(commands).toEqual(stop ? [{ cmd: 'chatgpt_stop', id: 'a1' }] : []);
  });

  test('the host ending a stopped answer changes nothing', () => {
    const stopped = run(streaming, { type: 'stop' }).state;
    expect(run(stopped, delta('more'), done()).state).toBe(stopped);
  });

  test('two questions in a row after a stop both go out with the next', () => {
    const { commands } = run(waiting, { type: 'stop' }, ask('second'), done('a2'), ask('third', null, 'a3'));
    expect(commands.at(-1)).toEqual({
      cmd: 'chatgpt_ask',
      id: 'a3',
      turns: [q, { role: 'user', text: 'second' }, { role: 'user', text: 'third' }],
    });
  });
});
