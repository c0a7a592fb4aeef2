// The small Markdown subset that answers are shown in, parsed into blocks in one pass over the
// lines. Anything that matches no rule stays plain text.

export type Block =
  | { kind: 'p'; lines: string[] }
  | { kind: 'heading'; text: string }
  | { kind: 'code'; lang: string; text: string }
  | { kind: 'rule' }
  | { kind: 'table'; head: string[]; rows: string[][] }
  | { kind: 'list'; ordered: boolean; start: number; items: string[] };

const FENCE = /^\s*```/;
const HEADING = /^\s*#{1,6}\s+(.*)$/;
const RULE = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/;
const LIST = /^\s*([-*+]|(\d+)[.)])\s+(.*)$/;
const SEPARATOR = /^\s*\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?\s*$/;

const isBlank = (line: string) => line.trim() === '';
const startsWithBar = (line: string) => line.trim().startsWith('|');

interface ListLine {
  ordered: boolean;
  number: number;
  item: string;
}

function listLine(line: string): ListLine | null {
  const match = LIST.exec(line);
  if (!match) return null;
  const digits = match[2];
  return { ordered: digits !== undefined, number: digits ? Number(digits) : 1, item: match[3] };
}

export function tableCells(line: string): string[] {
  let inner = line.trim();
  if (inner.startsWith('|')) inner = inner.slice(1);
  if (inner.endsWith('|')) inner = inner.slice(0, -1);
  return inner.split('|').map((cell) => cell.trim());
}

function isTableStart(lines: string[], i: number): boolean {
  return startsWithBar(lines[i]) && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]);
}

function isBlockStart(lines: string[], i: number): boolean {
  const line = lines[i];
  return (
    FENCE.test(line) ||
    HEADING.test(line) ||
    RULE.test(line) ||
    LIST.test(line) ||
    isTableStart(lines, i)
  );
}

export function parseMarkdown(source: string): Block[] {
  const lines = source.replace(/\r/g, '').split('\n');
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) {
      i++;
      continue;
    }
    if (FENCE.test(line)) {
      const lang = line.trim().slice(3).trim();
      const code: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) code.push(lines[i++]);
      i++; // the closing fence, whatever follows its backticks
      blocks.push({ kind: 'code', lang, text: code.join('\n') });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', text: heading[1] });
      i++;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: 'rule' });
      i++;
      continue;
    }
    if (isTableStart(lines, i)) {
      const head = tableCells(line);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && startsWithBar(lines[i])) rows.push(tableCells(lines[i++]));
      blocks.push({ kind: 'table', head, rows });
      continue;
    }
    const first = listLine(line);
    if (first) {
      const items = [first.item];
      i++;
      while (i < lines.length) {
        const next = listLine(lines[i]);
        if (!next || next.ordered !== first.ordered) break;
        items.push(next.item);
        i++;
      }
      const start = first.ordered && first.number !== 0 ? first.number : 1;
      blocks.push({ kind: 'list', ordered: first.ordered, start, items });
      continue;
    }
    const paragraph = [line];
    i++;
    while (i < lines.length && !isBlank(lines[i]) && !isBlockStart(lines, i))
      paragraph.push(lines[i++]);
    blocks.push({ kind: 'p', lines: paragraph });
  }
  return blocks;
}
