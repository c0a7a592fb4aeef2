import { expect, test, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../../api/fakeBridge';
import { createChime, pageChime } from './chime';

function fakeOutput() {
  const tones: { hz: number; start: number; stop: number; ramps: [number, number][] }[] = [];
  const output = {
    currentTime: 2,
    destination: {},
    resume: vi.fn(() => Promise.resolve()),
    close: vi.fn(() => Promise.resolve()),
    createOscillator() {
      const tone = { hz: 0, start: 0, stop: 0, ramps: [] as [number, number][] };
      tones.push(tone);
      return {
        type: '',
        frequency: { set value(v: number) { tone.hz = v; } },
        connect: () => {},
        start: (t: number) => (tone.start = t),
        stop: (t: number) => (tone.stop = t),
      };
    },
    createGain() {
      return {
        gain: {
          setValueAtTime: () => {},
          exponentialRampToValueAtTime: (v: number, t: number) => tones.at(-1)!.ramps.push([v, t]),
        },
        connect: () => {},
      };
    },
  };
  return { output, tones };
}

test('three rising tones 0.18 s apart, each a second long', () => {
  const { output, tones } = fakeOutput();
  const chime = createChime(() => output as never);
  chime.play();
  expect(tones).toHaveLength(0); // no output before the first start
  chime.ensure();
  chime.ensure();
  expect(output.resume).toHaveBeenCalledTimes(2);
  chime.play();
  expect(tones.map((t) => t.hz)).toEqual([880, 1108.73, 1318.51]);
  expect(tones.map((t) => +(t.start - 2).toFixed(2))).toEqual([0, 0.18, 0.36]);
  expect(tones[0]).toMatchObject({ stop: 3, ramps: [[0.18, 2.02], [0.0001, 2.9]] });
});

test('an output that cannot be made is given up silently', () => {
  const make = vi.fn(() => {
    throw new Error('no audio');
  });
  const chime = createChime(make);
  chime.ensure();
  chime.ensure();
  expect(() => chime.play()).not.toThrow();
  expect(make).toHaveBeenCalledTimes(1);
});

test('the output is closed once the chime has ended, and made anew at the next start', () => {
  const outputs: ReturnType<typeof fakeOutput>['output'][] = [];
  const pending: (() => void)[] = [];
  const chime = createChime(
    () => {
      outputs.push(fakeOutput().output);
      return outputs.at(-1) as never;
    },
    (run, ms) => {
      expect(ms).toBeGreaterThan(1360);
      pending.push(run);
    },
  );
  chime.ensure();
  chime.play();
  expect(outputs[0].close).not.toHaveBeenCalled();
  pending.shift()!();
  expect(outputs[0].close).toHaveBeenCalledTimes(1);
  chime.play(); // nothing to play on until the next start
  expect(pending).toHaveLength(0);
  chime.ensure();
  expect(outputs).toHaveLength(2);
});

test('in the host the host plays the chime, and the page opens no audio output', () => {
  const fake = installFakeBridge();
  const Ctor = vi.fn();
  vi.stubGlobal('AudioContext', Ctor);
  try {
    const chime = pageChime();
    chime.ensure();
    expect(fake.calls).toHaveLength(0); // nothing to prepare
    chime.play();
    expect(fake.callsOf('play_chime')).toHaveLength(1);
    expect(fake.calls[0].args).toEqual({});
    expect(Ctor).not.toHaveBeenCalled();
  } finally {
    vi.unstubAllGlobals();
    removeFakeBridge();
  }
});

test('in a plain browser the page plays it with its own audio', () => {
  const { output, tones } = fakeOutput();
  vi.stubGlobal('AudioContext', function () {
    return output;
  });
  try {
    const chime = pageChime();
    chime.ensure();
    chime.play();
    expect(tones.map((t) => t.hz)).toEqual([880, 1108.73, 1318.51]);
  } finally {
    vi.unstubAllGlobals();
  }
});
