import { afterEach, expect, test } from 'vitest';
import * as defaults from './defaults';
import * as flags from './flags';

function withAgent(agent: string) {
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  return { isLinux: flags.isLinux(), defaults: defaults.settingsDefaults() };
}

afterEach(() => {
  delete (navigator as { userAgent?: string }).userAgent;
});

test('the defaults in the host record order; allWorkspaces follows the platform', () => {
  const windows = withAgent('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
  expect(windows.isLinux).toBe(false);
  expect(JSON.stringify(windows.defaults)).toBe(
    '{"display":{"monitor":null,"topOffset":0,"scale":1,"openOnHover":false,"compactIdle":true,' +
      '"hideInFullscreen":true,"gnomeHelper":false,"reserveSpace":false,"allWorkspaces":false,' +
      '"shortcut":"Super+Alt+Space"},' +
      '"notifications":{"enabled":true,"durationSecs":4.5,"blockedApps":[],"mode":"mirror"},' +
      '"media":{"enabled":true,"ignoredPlayers":[]},' +
      '"calendar":{"enabled":true,"reminderMinutes":5,"clientId":"","clientSecret":""},' +
      '"chatgpt":{"model":null,"shortcut":"Ctrl+Alt+G"},"updates":{"autoCheck":true}}',
  );

  const linux = withAgent('Mozilla/5.0 (X11; Linux x86_64)');
  expect(linux.isLinux).toBe(true);
  expect(linux.defaults.display.allWorkspaces).toBe(true);
});

test('the defaults cannot be changed by accident', () => {
  expect(() => {
    (defaults.pageDefaults.display as { scale: number }).scale = 2;
  }).toThrow();
  expect(defaults.defaultSettings()).not.toBe(defaults.defaultSettings());
});

test('slider ranges', () => {
  expect(defaults.sliderRanges).toEqual({
    topOffset: { min: 0, max: 48, step: 1 },
    scale: { min: 0.8, max: 1.4, step: 0.05 },
    durationSecs: { min: 2, max: 15, step: 0.5 },
    reminderMinutes: { min: 0, max: 60, step: 1 },
  });
});
