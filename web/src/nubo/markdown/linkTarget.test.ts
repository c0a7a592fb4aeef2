import { describe, expect, test } from 'vitest';
import { labelMisleads, shownTarget } from './linkTarget';

describe('a label that names an address', () => {
  test.each([
    ['https://good.example', 'https://evil.example/'],
    ['good.example', 'https://evil.example/login'],
    ['www.good.example/docs', 'https://good.example/other'],
    ['https://github.com/safe/repo', 'https://github.com/evil/repo'],
    ['https://good.example', 'https://good.example@evil.example/'],
    ['paypal.com', 'https://раураl.com/'],
    ['https://good.example', 'https://good.example:8443/'],
    ['python.org', 'https://docs.python.org/3/'],
    ['https://good .example', 'https://good.example/'],
  ])('%s opening %s misleads', (label, href) => {
    expect(labelMisleads(label, href)).toBe(true);
  });

  test.each([
    ['the docs', 'https://evil.example/'],
    ['Read **this**', 'https://evil.example/'],
    ['https://Good.Example/a', 'https://good.example/a'],
    ['good.example/a?b=1#c', 'https://good.example/a?b=1#c'],
    [' https://good.example ', 'https://good.example'],
    ['python.org', 'https://www.python.org/downloads/'],
    ['https://www.python.org', 'https://python.org/'],
  ])('%s opening %s is honest', (label, href) => {
    expect(labelMisleads(label, href)).toBe(false);
  });
});

test('the target is shown by the host it reaches, never by a user part', () => {
  expect(shownTarget('https://good.example@evil.example/login?x=1#y')).toBe('evil.example/login?x=1#y');
  expect(shownTarget('https://раураl.com')).toMatch(/^xn--[a-z0-9-]+\.com$/);
  expect(shownTarget('http://plain.example/')).toBe('http://plain.example');
});
