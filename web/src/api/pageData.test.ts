import { describe, expect, test } from 'vitest';
import { defaultSettings } from './defaults';
import { PAGE_DATA_ID, readPageData, shortcutCommands, startSettings } from './pageData';

function documentWith(text: string | null): Document {
  const doc = document.implementation.createHTMLDocument('t');
  if (text !== null) {
    const block = doc.createElement('script');
    block.type = 'application/json';
    block.id = PAGE_DATA_ID;
    block.textContent = text;
    doc.head.append(block);
  }
  return doc;
}

describe('the data the document carries', () => {
  test.each([
    { name: 'no block', text: null, want: {} },
    { name: 'not JSON', text: '{layout', want: {} },
    { name: 'not an object', text: '[1,2]', want: {} },
    { name: 'an object', text: '{"layout":{"mode":"notch"}}', want: { layout: { mode: 'notch' } } },
  ])('$name', ({ text, want }) => {
    expect(readPageData(documentWith(text))).toEqual(want);
  });

  test('display values of the right type replace the defaults; others are left out', () => {
    const settings = startSettings({
      display: {
        scale: 1.2,
        topOffset: '8',
        compactIdle: false,
        monitor: 'DP-1',
        openOnHover: null,
        shortcut: 7,
        unknown: true,
      },
    });
    const want = defaultSettings();
    want.display = { ...want.display, scale: 1.2, compactIdle: false, monitor: 'DP-1' };
    expect(settings).toEqual(want);
    expect(startSettings({ display: { scale: Number.NaN, monitor: 3 } })).toEqual(defaultSettings());
    expect(startSettings({})).toEqual(defaultSettings());
  });
});

describe('the commands that stand for the shortcuts', () => {
  const both = { open: "'/opt/my apps/tovalo' --open", chatgpt: "'/opt/my apps/tovalo' --chatgpt" };
  test.each([
    { name: 'a desktop that takes keys', data: {}, want: null },
    { name: 'both commands', data: { shortcutCommands: both }, want: both },
    { name: 'one missing', data: { shortcutCommands: { open: both.open } }, want: null },
    { name: 'an empty one', data: { shortcutCommands: { ...both, chatgpt: '' } }, want: null },
    { name: 'not texts', data: { shortcutCommands: { open: 1, chatgpt: true } }, want: null },
    { name: 'not an object', data: { shortcutCommands: 'tovalo --open' }, want: null },
  ])('$name', ({ data, want }) => {
    expect(shortcutCommands(data)).toEqual(want);
  });
});
