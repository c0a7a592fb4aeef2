// Outside text as the permission card must show it: exactly what will run. Characters that
// draw nothing or reorder what follows (bidi and other format controls, control characters
// such as the escape of a terminal colour code, odd spaces) become visible marks, long blank
// runs and stacks of line breaks become a mark with their count, and a cut says how much it
// left out.

import { cutText } from '../state/textCut';

export type Piece =
  | { kind: 'text'; text: string }
  // A character shown by its code, as <U+202E>.
  | { kind: 'control'; text: string }
  // A run of blanks or line breaks shown by its count.
  | { kind: 'blank'; text: string };

export interface VisibleText {
  pieces: Piece[];
  // What the cut left out: a count of characters, 'unknown' when the sender cut the text
  // already, or null when nothing is missing.
  hidden: number | 'unknown' | null;
}

// Longer blank runs could push the rest of a line out of sight; shorter ones are indentation.
export const BLANK_RUN_LIMIT = 16;
// More line breaks in a row than this could push the rest below the visible part.
export const LINE_BREAK_LIMIT = 3;
// The sender cuts a command to this many characters and adds "…".
export const SENDER_CUT = 1500;

const numbers = new Intl.NumberFormat('en-US');
const count = (n: number, one: string, many: string) =>
  `${numbers.format(n)} ${n === 1 ? one : many}`;

// Blank runs (spaces, tabs, line breaks), then every other character that is invisible or
// changes the order of what follows: controls (C0, C1, a lone carriage return), format
// characters (bidi controls, zero-width characters, the byte order mark, tags), line and
// paragraph separators, spaces other than U+0020, and the Hangul fillers.
const SPECIAL =
  /((?:[ \t]|\r?\n)+)|([\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Zs}\u115f\u1160\u3164\uffa0])/gu;

function codeOf(char: string): string {
  const hex = char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');
  return `<U+${hex}>`;
}

function blankName(run: string): string {
  if (!run.includes('\t')) return count(run.length, 'space', 'spaces');
  if (!run.includes(' ')) return count(run.length, 'tab', 'tabs');
  return count(run.length, 'blank', 'blanks');
}

function horizontal(run: string, out: Piece[]) {
  if (run === '') return;
  if (run.length > BLANK_RUN_LIMIT) out.push({ kind: 'blank', text: blankName(run) });
  else push(out, run);
}

function push(out: Piece[], text: string) {
  const last = out.at(-1);
  if (last?.kind === 'text') last.text += text;
  else out.push({ kind: 'text', text });
}

function blankRun(run: string, out: Piece[]) {
  const lines = run.split(/\r?\n/);
  const breaks = lines.length - 1;
  if (breaks > LINE_BREAK_LIMIT) {
    // Blanks between the breaks say nothing; the last line's indentation is kept.
    out.push({ kind: 'blank', text: count(breaks, 'line break', 'line breaks') });
    push(out, '\n');
    horizontal(lines[breaks], out);
    return;
  }
  lines.forEach((line, i) => {
    if (i > 0) push(out, '\n');
    horizontal(line, out);
  });
}

export function visiblePieces(text: string): Piece[] {
  const out: Piece[] = [];
  let at = 0;
  for (const match of text.matchAll(SPECIAL)) {
    if (match.index > at) push(out, text.slice(at, match.index));
    if (match[1] !== undefined) blankRun(match[1], out);
    else out.push({ kind: 'control', text: codeOf(match[2]) });
    at = match.index + match[0].length;
  }
  if (at < text.length) push(out, text.slice(at));
  return out;
}

// The text cut to `limit` characters, then made visible. A text of exactly the sender's cut
// and its "…" was cut by the sender, which hid `sentHidden` characters (0: it didn't say).
export function visibleText(text: string, limit: number, sentHidden = 0): VisibleText {
  const { kept, hidden } = cutText(text, limit);
  if (hidden === 1 && limit === SENDER_CUT && kept.length > 0 && text.endsWith('…'))
    return { pieces: visiblePieces(kept), hidden: sentHidden > 0 ? sentHidden : 'unknown' };
  return { pieces: visiblePieces(kept), hidden: hidden === 0 ? null : hidden };
}

export function hiddenNote(hidden: number | 'unknown'): string {
  if (hidden === 'unknown') return '… more characters not shown';
  return `… ${count(hidden, 'more character', 'more characters')}`;
}
