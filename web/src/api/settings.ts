// The nubo page's settings: read only, the defaults until the host's record arrives, then every
// change the host announces.

import { getSettings } from './commands';
import { defaultSettings } from './defaults';
import { createHostState, useHostState, type HostState } from './store';
import type { Settings } from './types';

export type SettingsState = HostState<Settings>;

export function createSettingsState(): SettingsState {
  return createHostState({
    initial: defaultSettings(),
    event: 'settings:changed',
    load: getSettings,
    command: 'get_settings',
  });
}

export function useSettings(): Settings {
  return useHostState(createSettingsState);
}
