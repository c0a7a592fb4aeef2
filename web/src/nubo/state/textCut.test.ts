import { expect, test } from 'vitest';
import { boundText, cutText } from './textCut';

test.each([
  { name: 'fits', text: 'abc', max: 3, kept: 'abc', hidden: 0 },
  { name: 'cut with the count of the rest', text: 'abcdef', max: 2, kept: 'ab', hidden: 4 },
  // Four UTF-16 units, but two characters: not cut.
  { name: 'characters, not units', text: '😀😀', max: 2, kept: '😀😀', hidden: 0 },
  { name: 'never half a pair', text: 'a😀b😀', max: 2, kept: 'a😀', hidden: 2 },
  { name: 'a lone surrogate counts once', text: '\ud800xyz', max: 1, kept: '\ud800', hidden: 3 },
])('cutText: $name', ({ text, max, kept, hidden }) => {
  expect(cutText(text, max)).toEqual({ kept, hidden });
});

test('boundText marks a cut with an ellipsis', () => {
  expect(boundText('abc', 3)).toBe('abc');
  expect(boundText('abcd', 3)).toBe('abc…');
});
