import { expect, test, vi } from 'vitest';
import { createAccentCache, extractAccent } from './accent';

const solid = (r: number, g: number, b: number, n = 576) =>
  Array.from({ length: n }, () => [r, g, b, 255]).flat();

test.each([
  { name: 'dark red is brightened', pixels: solid(100, 0, 0), want: '200 0 0' },
  { name: 'grey keeps its hue', pixels: solid(128, 128, 128), want: '200 200 200' },
  { name: 'a bright colour is left alone', pixels: solid(255, 0, 0), want: '255 0 0' },
  { name: 'black gives a dim grey floor', pixels: solid(0, 0, 0), want: '0 0 0' },
  { name: 'saturated pixels outweigh grey ones', pixels: [...solid(0, 0, 255, 10), ...solid(128, 128, 128, 566)], want: '13 13 242' },
  { name: 'no pixels gives none', pixels: [], want: null },
])('$name', ({ pixels, want }) => {
  expect(extractAccent(pixels)).toBe(want);
});

test('each artwork is read once, failures included', async () => {
  const load = vi.fn(async (url: string) => (url === 'bad' ? null : solid(100, 0, 0)));
  const cache = createAccentCache(load);
  expect(await cache.get('art')).toBe('200 0 0');
  expect(await cache.get('art')).toBe('200 0 0');
  expect(await cache.get('bad')).toBeNull();
  expect(await cache.get('bad')).toBeNull();
  expect(load).toHaveBeenCalledTimes(2);
  expect(cache.peek('bad')).toBeNull();
  expect(cache.peek('never')).toBeUndefined();
});
