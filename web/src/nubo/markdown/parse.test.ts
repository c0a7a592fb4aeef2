import { describe, expect, test } from 'vitest';
import { parseInline } from './inline';
import { parseMarkdown } from './parse';

describe('parseMarkdown', () => {
  test.each([
    {
      name: 'an unclosed fence runs to the end',
      text: 'a\n```diff\n- x\n  + y',
      want: [{ kind: 'p', lines: ['a'] }, { kind: 'code', lang: 'diff', text: '- x\n  + y' }],
    },
    {
      name: 'any fence closes, an indented one too, and code keeps its indentation',
      text: '  ```\n    x\n```js\nafter',
      want: [{ kind: 'code', lang: '', text: '    x' }, { kind: 'p', lines: ['after'] }],
    },
    {
      name: 'headings need a space and at most six marks',
      text: '#Title\n\n####### seven\n\n## Title ##',
      want: [
        { kind: 'p', lines: ['#Title'] },
        { kind: 'p', lines: ['####### seven'] },
        { kind: 'heading', text: 'Title ##' },
      ],
    },
    {
      name: 'rules, and spaced stars are a list',
      text: '***\n---\n___\n* * *',
      want: [
        { kind: 'rule' },
        { kind: 'rule' },
        { kind: 'rule' },
        { kind: 'list', ordered: false, start: 1, items: ['* *'] },
      ],
    },
    {
      name: 'no setext headings',
      text: 'Title\n===\n\nTitle\n---',
      want: [{ kind: 'p', lines: ['Title', '==='] }, { kind: 'p', lines: ['Title'] }, { kind: 'rule' }],
    },
    {
      name: 'a table ends at the first line without a bar',
      text: '| a | b |\n|:--|--:|\n| 1 | 2 | 3 |\n|4\nnext',
      want: [
        { kind: 'table', head: ['a', 'b'], rows: [['1', '2', '3'], ['4']] },
        { kind: 'p', lines: ['next'] },
      ],
    },
    {
      name: 'no table without a leading bar or with single hyphens',
      text: 'a | b\n--|--\n\n|a|b|\n|-|-|',
      want: [{ kind: 'p', lines: ['a | b', '--|--'] }, { kind: 'p', lines: ['|a|b|', '|-|-|'] }],
    },
    {
      name: 'lists split by kind and by blank lines; numbering starts where it says',
      text: '- a\n  - sub\n1. c\n\n3. x\n4) y\n\n0. z\n\n- p\n\n- q',
      want: [
        { kind: 'list', ordered: false, start: 1, items: ['a', 'sub'] },
        { kind: 'list', ordered: true, start: 1, items: ['c'] },
        { kind: 'list', ordered: true, start: 3, items: ['x', 'y'] },
        { kind: 'list', ordered: true, start: 1, items: ['z'] },
        { kind: 'list', ordered: false, start: 1, items: ['p'] },
        { kind: 'list', ordered: false, start: 1, items: ['q'] },
      ],
    },
    { name: 'carriage returns go, blank text gives nothing', text: '\r\n  \r\n\t', want: [] },
  ])('$name', ({ text, want }) => expect(parseMarkdown(text)).toEqual(want));
});

describe('parseInline', () => {
  test.each([
    { text: '**a `b` c**', want: [{ kind: 'bold', children: [{ kind: 'text', text: 'a ' }, { kind: 'code', text: 'b' }, { kind: 'text', text: ' c' }] }] },
    { text: '*a `b`*', want: [{ kind: 'italic', text: 'a `b`' }] },
    { text: '_x_', want: [{ kind: 'text', text: '_x_' }] },
    { text: '__x__', want: [{ kind: 'bold', children: [{ kind: 'text', text: 'x' }] }] },
    { text: '2 * 3 * 4', want: [{ kind: 'text', text: '2 * 3 * 4' }] },
    { text: 'a*b*c', want: [{ kind: 'text', text: 'a' }, { kind: 'italic', text: 'b' }, { kind: 'text', text: 'c' }] },
    { text: '[x](https://a.example/p?q=1)', want: [{ kind: 'link', label: 'x', href: 'https://a.example/p?q=1' }] },
    { text: '[x](ftp://a.example)', want: [{ kind: 'text', text: '[x](ftp://a.example)' }] },
    { text: '[x](javascript:alert(1))', want: [{ kind: 'text', text: '[x](javascript:alert(1))' }] },
    { text: '[x](https://a b)', want: [{ kind: 'text', text: '[x](https://a b)' }] },
    { text: '`**no**`', want: [{ kind: 'code', text: '**no**' }] },
  ])('$text', ({ text, want }) => expect(parseInline(text)).toEqual(want));
});
