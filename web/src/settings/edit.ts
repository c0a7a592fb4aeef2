// Small helpers for the tabs' edits: every change keeps the other keys and sections as they are.

import type { Settings, SettingsEditorHandle } from '../api';

export interface TabProps {
  settings: Settings;
  update: SettingsEditorHandle['update'];
}

type Section = Exclude<keyof Settings, never>;

export function setting<S extends Section, K extends keyof Settings[S]>(
  update: TabProps['update'],
  section: S,
  key: K,
  value: Settings[S][K],
  delayMs = 0,
): void {
  update((latest) => ({ ...latest, [section]: { ...latest[section], [key]: value } }), delayMs);
}

// Select values that stand for "nothing": the primary monitor, no shortcut, the plan's model.
export const PRIMARY = '__primary__';
export const NONE = '__none__';
export const AUTO = '__auto__';
