// The nubo page's settings: read only, the defaults (with the display values the document
// carries) until the host's record arrives, then every change the host announces.

import { getSettings } from './commands';
import { startSettings } from './pageData';
import { createHostState, useHostState, type HostState } from './store';
import type { Settings } from './types';

export type SettingsState = HostState<Settings>;

export function createSettingsState(): SettingsState {
  return createHostState({
    initial: startSettings(),
    event: 'settings:changed',
    load: getSettings,
    command: 'get_settings',
  });
}

export function useSettings(): Settings {
  return useHostState(createSettingsState);
}
