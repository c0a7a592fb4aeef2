import { expect, test, vi } from 'vitest';
import { createChime } from './chime';

function fakeOutput() {
  const tones: { hz: number; start: number; stop: number; ramps: [number, number][] }[] = [];
  const output = {
    currentTime: 2,
    destination: {},
    resume: vi.fn(() => Promise.resolve()),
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
