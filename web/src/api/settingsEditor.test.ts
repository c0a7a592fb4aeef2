import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as defaults from './defaults';
import { installFakeBridge, removeFakeBridge, settle, type FakeBridge } from './fakeBridge';
import * as editorModule from './settingsEditor';
import type { Settings } from './types';

let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  fake = installFakeBridge();
});
// Editors left running would still hear the next test's page events.
const editors: editorModule.SettingsEditor[] = [];
function createEditor() {
  const editor = editorModule.createSettingsEditor();
  editors.push(editor);
  return editor;
}

afterEach(() => {
  for (const editor of editors.splice(0)) editor.stop();
  vi.useRealTimers();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const withScale = (scale: number) => (s: Settings) => ({ ...s, display: { ...s.display, scale } });
const withOffset = (topOffset: number) => (s: Settings) => ({
  ...s,
  display: { ...s.display, topOffset },
});

// An editor whose first load has been answered with the defaults.
async function loadedEditor() {
  const editor = createEditor();
  editor.start();
  fake.callsOf('get_settings')[0].resolve(defaults.defaultSettings());
  await settle();
  expect(editor.get().settings).not.toBeNull();
  return editor;
}

const saves = () => fake.callsOf('set_settings');
const saved = (i: number) => saves()[i].args.settings as Settings;

describe('load', () => {
  test('settings stay null until the first load, then show the reply', async () => {
    const editor = createEditor();
    editor.start();
    expect(editor.get()).toEqual({ settings: null, error: null });
    const reply = defaults.defaultSettings();
    fake.callsOf('get_settings')[0].resolve(reply);
    await settle();
    expect(editor.get().settings).toBe(reply);
  });

  test('a failed load leaves settings null and keeps the text', async () => {
    const editor = createEditor();
    editor.start();
    fake.callsOf('get_settings')[0].reject('settings are unreadable');
    await settle();
    expect(editor.get()).toEqual({ settings: null, error: 'settings are unreadable' });
  });

  test('an update before the load sends nothing', async () => {
    const editor = createEditor();
    editor.start();
    editor.update(withScale(1.2));
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(0);
    expect(editor.get().settings).toBeNull();
  });
});

describe('debounce', () => {
  test('slider moves under 150 ms apart make one save, 150 ms after the last, carrying all', async () => {
    const editor = await loadedEditor();
    editor.update(withOffset(10), 0);
    await vi.advanceTimersByTimeAsync(0);
    saves()[0].resolve(saved(0));
    await settle();

    for (const [i, scale] of [1.05, 1.1, 1.15, 1.2].entries()) {
      editor.update(withScale(scale), 150);
      if (i === 1) editor.update(withOffset(12), 150);
      await vi.advanceTimersByTimeAsync(149);
    }
    expect(saves()).toHaveLength(1);
    expect(editor.get().settings?.display).toMatchObject({ scale: 1.2, topOffset: 12 });
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(2);
    expect(saved(1).display).toMatchObject({ scale: 1.2, topOffset: 12 });
  });

  test('a change made while a save is out survives its reply; the newer reply then wins', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.1), 150);
    await vi.advanceTimersByTimeAsync(150);
    editor.update(withScale(1.3), 150);
    saves()[0].resolve({ ...saved(0), display: { ...saved(0).display, scale: 1.1 } });
    await settle();
    expect(editor.get().settings?.display.scale).toBe(1.3);

    await vi.advanceTimersByTimeAsync(150);
    const stored = { ...saved(1), display: { ...saved(1).display, scale: 1.3 } };
    saves()[1].resolve(stored);
    await settle();
    expect(editor.get().settings).toBe(stored);
  });

  test('the newer change wins even when its content equals the older save', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.1));
    await vi.advanceTimersByTimeAsync(0);
    editor.update(withScale(1.1), 150);
    const local = editor.get().settings;
    saves()[0].resolve({ ...saved(0), display: { ...saved(0).display, scale: 1 } });
    await settle();
    expect(editor.get().settings).toBe(local);
  });

  test('the normalised reply is shown when no newer change exists', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.234), 150);
    await vi.advanceTimersByTimeAsync(150);
    saves()[0].resolve({ ...saved(0), display: { ...saved(0).display, scale: 1.23 } });
    await settle();
    expect(editor.get().settings?.display.scale).toBe(1.23);
  });

  test('a failed save keeps the unsaved value and its text until a save succeeds', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.2));
    await vi.advanceTimersByTimeAsync(0);
    saves()[0].reject("can't save settings: disk full");
    await settle();
    expect(editor.get().settings?.display.scale).toBe(1.2);
    expect(editor.get().error).toBe("can't save settings: disk full");

    editor.update(withScale(1.25));
    await vi.advanceTimersByTimeAsync(0);
    saves()[1].resolve(saved(1));
    await settle();
    expect(editor.get().error).toBeNull();
  });
});

describe('announcements from the host', () => {
  const announced = (scale: number) => {
    const s = defaults.defaultSettings();
    s.display.scale = scale;
    return s;
  };

  test('taken when nothing waits and no save is out', async () => {
    const editor = await loadedEditor();
    fake.emit('settings:changed', announced(0.9));
    expect(editor.get().settings?.display.scale).toBe(0.9);
    editor.update(withOffset(5));
    await vi.advanceTimersByTimeAsync(0);
    expect(saved(0).display).toMatchObject({ scale: 0.9, topOffset: 5 });
  });

  test('dropped while a change waits or a save is out', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.2), 150);
    fake.emit('settings:changed', announced(0.9));
    expect(editor.get().settings?.display.scale).toBe(1.2);
    await vi.advanceTimersByTimeAsync(150);
    fake.emit('settings:changed', announced(0.9));
    expect(editor.get().settings?.display.scale).toBe(1.2);
    saves()[0].resolve(saved(0));
    await settle();
    fake.emit('settings:changed', announced(0.85));
    expect(editor.get().settings?.display.scale).toBe(0.85);
  });
});

describe('going away', () => {
  test('a waiting change is saved at once; replies afterwards change nothing', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.2), 400);
    const shown = editor.get();
    editor.stop();
    expect(saves()).toHaveLength(1);
    expect(saved(0).display.scale).toBe(1.2);
    saves()[0].resolve({ ...saved(0), display: { ...saved(0).display, scale: 1.0 } });
    await settle();
    expect(editor.get()).toBe(shown);
    expect(fake.listeners[0].unlistened).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(1);
  });

  test('a page being hidden saves a waiting change at once', async () => {
    const editor = await loadedEditor();
    editor.update(withScale(1.2), 400);
    window.dispatchEvent(new Event('pagehide'));
    expect(saves()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toHaveLength(1);
  });
});
