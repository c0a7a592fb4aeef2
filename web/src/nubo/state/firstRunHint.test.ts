import { expect, test } from 'vitest';
import { FIRST_RUN_HINT, HINT_STORAGE_KEY, firstRunHint } from './firstRunHint';

test('the hint comes once per page storage, and never where it could not be marked', () => {
  const data = new Map<string, string>();
  const storage = { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
  expect(firstRunHint(storage)).toBe(FIRST_RUN_HINT);
  expect(data.get(HINT_STORAGE_KEY)).toBe('1');
  expect(firstRunHint(storage)).toBeNull();
  const full = { getItem: () => null, setItem: () => { throw new Error('full'); } };
  expect(firstRunHint(full)).toBeNull();
  expect(firstRunHint(undefined)).toBeNull();
});
