// Inline Markdown of one piece of text: code spans, bold, italics and web links, found
// together from left to right. The earliest match wins, and at one position the first kind.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'bold'; children: Inline[] }
  | { kind: 'italic'; text: string }
  | { kind: 'link'; label: string; href: string };

const PATTERN =
  /`([^`]+)`|\*\*([^*]+)\*\*|__([^_]+)__|\*([^*\s][^*]*)\*|\[([^\]]+)\]\((https?:\/\/[^)\s]+)\)/g;

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let last = 0;
  for (const match of text.matchAll(PATTERN)) {
    const at = match.index;
    if (at > last) out.push({ kind: 'text', text: text.slice(last, at) });
    const [, code, starBold, underBold, italic, label, href] = match;
    if (code !== undefined) out.push({ kind: 'code', text: code });
    else if (starBold !== undefined) out.push({ kind: 'bold', children: parseInline(starBold) });
    else if (underBold !== undefined)
      out.push({ kind: 'bold', children: parseInline(underBold) });
    else if (italic !== undefined) out.push({ kind: 'italic', text: italic });
    else out.push({ kind: 'link', label, href });
    last = at + match[0].length;
  }
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}
