// Cutting outside text to what a view can show, by whole characters (code points), so a cut
// never splits a surrogate pair.

export interface Cut {
  kept: string;
  // Characters left out after `kept`.
  hidden: number;
}

export function cutText(text: string, max: number): Cut {
  // A UTF-16 length within the limit is within it in characters too; the common case stays
  // one comparison however large the limit.
  if (text.length <= max) return { kept: text, hidden: 0 };
  let end = 0;
  for (let n = 0; n < max && end < text.length; n++) end += isPairAt(text, end) ? 2 : 1;
  if (end >= text.length) return { kept: text, hidden: 0 };
  let hidden = 0;
  for (let i = end; i < text.length; i += isPairAt(text, i) ? 2 : 1) hidden++;
  return { kept: text.slice(0, end), hidden };
}

// The text itself when it fits, otherwise its first `max` characters and "…".
export function boundText(text: string, max: number): string {
  const { kept, hidden } = cutText(text, max);
  return hidden === 0 ? kept : `${kept}…`;
}

function isPairAt(text: string, i: number): boolean {
  const high = text.charCodeAt(i);
  if (high < 0xd800 || high > 0xdbff) return false;
  const low = text.charCodeAt(i + 1);
  return low >= 0xdc00 && low <= 0xdfff;
}
