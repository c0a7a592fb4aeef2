// The page API layer: everything the pages use to reach the host.

export { hosted, isHosted, isLinux, linux } from './flags';
export { logFailure } from './log';
export * from './commands';
export { subscribe, type Subscription } from './events';
export {
  CLIENT_FIELD_SAVE_DELAY_MS,
  SLIDER_SAVE_DELAY_MS,
  defaultSettings,
  pageDefaults,
  signedOut,
  signedOutAccounts,
  sliderRanges,
  type SliderRange,
} from './defaults';
export {
  PAGE_DATA_ID,
  pageData,
  readPageData,
  shortcutCommands,
  startSettings,
  type PageData,
  type ShortcutCommands,
} from './pageData';
export { createSettingsState, useSettings, type SettingsState } from './settings';
export {
  createSettingsEditor,
  useSettingsEditor,
  type EditorView,
  type SettingsChange,
  type SettingsEditor,
  type SettingsEditorHandle,
} from './settingsEditor';
export { SIGN_IN_CANCELLED, createAccountsState, useAccounts, type AccountsState } from './accounts';
export type * from './types';
