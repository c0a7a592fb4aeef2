// The page's own copy of the default settings, the slider ranges and the save delays.

import { isLinux } from './flags';
import type { AccountStatus, Accounts, Settings } from './types';

type DeepReadonly<T> = { readonly [K in keyof T]: T[K] extends object ? DeepReadonly<T[K]> : T[K] };

function deepFreeze<T>(value: T): DeepReadonly<T> {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value as DeepReadonly<T>;
}

// Same sections, keys and key order as the host's record; only allWorkspaces differs, following
// the platform here.
export function settingsDefaults(linux: boolean = isLinux()): DeepReadonly<Settings> {
  return deepFreeze<Settings>({
    display: {
      monitor: null,
      topOffset: 0,
      scale: 1,
      openOnHover: false,
      compactIdle: true,
      hideInFullscreen: true,
      gnomeHelper: false,
      reserveSpace: false,
      allWorkspaces: linux,
      shortcut: 'Super+Alt+Space',
    },
    notifications: { enabled: true, durationSecs: 4.5, blockedApps: [], mode: 'mirror' },
    media: { enabled: true, ignoredPlayers: [] },
    calendar: { enabled: true, reminderMinutes: 5, clientId: '', clientSecret: '' },
    chatgpt: { model: null, shortcut: 'Ctrl+Alt+G' },
    updates: { autoCheck: true },
  });
}

export const pageDefaults = settingsDefaults();

// A fresh, changeable copy of the defaults.
export function defaultSettings(): Settings {
  return structuredClone(pageDefaults) as Settings;
}

export interface SliderRange {
  min: number;
  max: number;
  step: number;
}

// The host clamps stored values to the same ranges.
export const sliderRanges = Object.freeze({
  topOffset: Object.freeze({ min: 0, max: 48, step: 1 }),
  scale: Object.freeze({ min: 0.8, max: 1.4, step: 0.05 }),
  durationSecs: Object.freeze({ min: 2, max: 15, step: 0.5 }),
  reminderMinutes: Object.freeze({ min: 0, max: 60, step: 1 }),
}) satisfies Record<string, SliderRange>;

// How long the settings editor waits after a change before saving it: a dragged slider or a
// typed client field saves once it comes to rest; everything else saves at once.
export const SLIDER_SAVE_DELAY_MS = 150;
export const CLIENT_FIELD_SAVE_DELAY_MS = 400;

export function signedOut(): AccountStatus {
  return { connected: false, busy: false, planUsage: false };
}

export function signedOutAccounts(): Accounts {
  return { google: signedOut(), chatgpt: signedOut() };
}
