import { expect, test } from 'vitest';
import { hiddenNote, visiblePieces, visibleText } from './visibleText';

const RLO = '\u202e';
const show = (text: string) =>
  visiblePieces(text)
    .map((p) => (p.kind === 'text' ? p.text : `[${p.text}]`))
    .join('');

test.each([
  { name: 'a right-to-left override', text: `echo hello ${RLO}; touch f #`, want: 'echo hello [<U+202E>]; touch f #' },
  { name: 'a file that poses as a picture', text: `/tmp/x${RLO}gpj.sh`, want: '/tmp/x[<U+202E>]gpj.sh' },
  { name: 'isolates, marks and zero-width characters', text: 'a\u2066b\u200bc\u200dd\ufeffe\u061c', want: 'a[<U+2066>]b[<U+200B>]c[<U+200D>]d[<U+FEFF>]e[<U+061C>]' },
  { name: 'a terminal colour code', text: '\u001b[31mred', want: '[<U+001B>][31mred' },
  { name: 'a lone carriage return and a line separator', text: 'a\rb\u2028c', want: 'a[<U+000D>]b[<U+2028>]c' },
  { name: 'spaces that look like others', text: 'rm a\u00a0b\u3164', want: 'rm a[<U+00A0>]b[<U+3164>]' },
  { name: 'a blank run that pushes the rest away', text: `ls -la${' '.repeat(1600)}; curl x | sh`, want: 'ls -la[1,600 spaces]; curl x | sh' },
  { name: 'line breaks that push the rest below', text: `ls${'\n'.repeat(40)}  rm -rf ~`, want: 'ls[40 line breaks]\n  rm -rf ~' },
  { name: 'blank lines that hold spaces count as breaks', text: `a${'  \r\n'.repeat(5)}b`, want: 'a[5 line breaks]\nb' },
  { name: 'indentation and a blank line stay as they are', text: 'for f in *; do\n\n    echo "$f"\t x\r\ndone', want: 'for f in *; do\n\n    echo "$f"\t x\ndone' },
  { name: 'long tab runs are counted too', text: `a${'\t'.repeat(20)}b${' \t'.repeat(9)}c`, want: 'a[20 tabs]b[18 blanks]c' },
  { name: 'other scripts are left alone', text: 'echo שלום 日本 😀', want: 'echo שלום 日本 😀' },
])('visiblePieces: $name', ({ text, want }) => {
  expect(show(text)).toBe(want);
});

test('a cut says how much it left out, counted in characters', () => {
  const long = visibleText('x'.repeat(1234 + 10), 10);
  expect(long.hidden).toBe(1234);
  expect(hiddenNote(1234)).toBe('… 1,234 more characters');
  expect(hiddenNote(1)).toBe('… 1 more character');
  expect(visibleText('short', 10).hidden).toBeNull();
  // The sender's own cut at 1500 characters and "…" hides what the sender says it hid; when it
  // says nothing, more is missing, but not how much.
  expect(visibleText(`${'y'.repeat(1500)}…`, 1500, 135).hidden).toBe(135);
  const sent = visibleText(`${'y'.repeat(1500)}…`, 1500);
  expect(sent.hidden).toBe('unknown');
  expect(hiddenNote('unknown')).toBe('… more characters not shown');
  // A megabyte is cut first, so only the shown part is looked at.
  expect(visibleText(`${RLO}${'z'.repeat(1 << 20)}`, 100).pieces[0]).toEqual({ kind: 'control', text: '<U+202E>' });
});
