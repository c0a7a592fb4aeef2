import { describe, expect, test } from 'vitest';
import { durationPhrase, letterHue, letterOf, relativeAge } from './texts';

const S = 1000;
const M = 60 * S;
const H = 60 * M;

test.each([
  ['abc', 234],
  ['Discord', 292],
  ['Slack', 344],
  ['slack', 256],
  ['', 0],
])('the hue of %j is %i', (name, hue) => expect(letterHue(name)).toBe(hue));

test.each([
  ['slack', 'S'],
  ['', ''],
  ['😀 Party', '😀'],
])('the letter of %j is %j', (name, letter) => expect(letterOf(name)).toBe(letter));

describe('relativeAge', () => {
  test.each([
    [-5 * S, 'now'],
    [59 * S, 'now'],
    [60 * S, '1m'],
    [89 * S, '1m'],
    [90 * S, '2m'],
    [3569 * S, '59m'],
    [3570 * S, '1h'],
    [89 * M, '1h'],
    [90 * M, '2h'],
    [35 * H, '1d'],
    [36 * H, '2d'],
  ])('%i ms ago reads %s', (age, want) => expect(relativeAge(1e12 - age, 1e12)).toBe(want));
});

test.each([
  [300000, '5-minute'],
  [3600000, '1-hour'],
  [5400000, '1 h 30 min'],
  [36000000, '10-hour'],
  [89999, '1-minute'],
  [90000, '2-minute'],
])('durationPhrase(%i) is %s', (ms, want) => expect(durationPhrase(ms)).toBe(want));
