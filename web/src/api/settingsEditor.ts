// The Settings page's editable settings: a change shows at once and is saved after its delay.
// Changes made within one delay share a single save, and while a change waits or a save is out
// the page's own value wins over the host's announcements; the last save's reply brings the
// page back to what the host stored.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { getSettings, setSettings } from './commands';
import { subscribe } from './events';
import { createStore } from './store';
import type { Settings } from './types';

export type SettingsChange = (latest: Settings) => Settings;

export interface EditorView {
  // Null until the first load succeeds.
  settings: Settings | null;
  // The text of the last failure, cleared by a successful save.
  error: string | null;
}

export interface SettingsEditor {
  get(): EditorView;
  subscribe(listener: () => void): () => void;
  update(change: SettingsChange, delayMs?: number): void;
  start(): void;
  stop(): void;
}

export function createSettingsEditor(): SettingsEditor {
  const view = createStore<EditorView>({ settings: null, error: null });
  let latest: Settings | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pendingSave: (() => void) | undefined;
  let waiting = false;
  let inFlight = 0;
  let session: { off(): void } | undefined;
  // Each start begins a generation; replies from an earlier one change nothing.
  let generation = 0;

  const show = (changes: Partial<EditorView>) => view.set({ ...view.get(), ...changes });

  const save = (next: Settings) => {
    const mine = generation;
    timer = undefined;
    pendingSave = undefined;
    waiting = false;
    inFlight += 1;
    setSettings(next).then(
      (stored) => {
        if (mine !== generation) return;
        inFlight -= 1;
        show({ error: null });
        // Compared by identity: a newer change, even with equal content, keeps its value.
        if (latest === next) {
          latest = stored;
          show({ settings: stored });
        }
      },
      (error: unknown) => {
        if (mine !== generation) return;
        inFlight -= 1;
        show({ error: String(error) });
      },
    );
  };

  // A change still waiting when the page goes away is saved at once rather than lost.
  const flush = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    pendingSave?.();
  };

  return {
    get: view.get,
    subscribe: view.subscribe,
    update(change, delayMs = 0) {
      if (latest === null) return;
      const next = change(latest);
      latest = next;
      show({ settings: next });
      if (timer !== undefined) clearTimeout(timer);
      waiting = true;
      pendingSave = () => save(next);
      timer = setTimeout(pendingSave, delayMs);
    },
    start() {
      if (session) return;
      const mine = ++generation;
      latest = null;
      waiting = false;
      inFlight = 0;
      view.set({ settings: null, error: null });
      const events = subscribe('settings:changed', (settings) => {
        if (waiting || inFlight > 0) return;
        latest = settings;
        show({ settings });
      });
      window.addEventListener('pagehide', flush);
      session = {
        off() {
          events.off();
          window.removeEventListener('pagehide', flush);
        },
      };
      getSettings().then(
        (settings) => {
          if (mine !== generation) return;
          latest = settings;
          show({ settings });
        },
        (error: unknown) => {
          if (mine === generation) show({ error: String(error) });
        },
      );
    },
    stop() {
      flush();
      session?.off();
      session = undefined;
      generation += 1;
      latest = null;
    },
  };
}

export interface SettingsEditorHandle extends EditorView {
  update(change: SettingsChange, delayMs?: number): void;
}

export function useSettingsEditor(): SettingsEditorHandle {
  const [editor] = useState(createSettingsEditor);
  useEffect(() => {
    editor.start();
    return () => editor.stop();
  }, [editor]);
  const view = useSyncExternalStore(editor.subscribe, editor.get);
  return { ...view, update: editor.update };
}
