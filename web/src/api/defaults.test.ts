import { afterEach, expect, test, vi } from 'vitest';

async function withAgent(agent: string) {
  Object.defineProperty(navigator, 'userAgent', { value: agent, configurable: true });
  vi.resetModules();
  return { flags: await import('./flags'), defaults: await import('./defaults') };
}

afterEach(() => {
  delete (navigator as { userAgent?: string }).userAgent;
});

test('the defaults in the host record order; allWorkspaces follows the platform', async () => {
  const { flags, defaults } = await withAgent('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
  expect(flags.linux).toBe(false);
  expect(JSON.stringify(defaults.pageDefaults)).toBe(
    '{"display":{"monitor":null,"topOffset":0,"scale":1,"openOnHover":false,"compactIdle":true,' +
      '"hideInFullscreen":true,"gnomeHelper":false,"reserveSpace":false,"allWorkspaces":false,' +
      '"shortcut":"Super+Alt+Space"},' +
      '"notifications":{"enabled":true,"durationSecs":4.5,"blockedApps":[]},' +
      '"media":{"enabled":true,"ignoredPlayers":[]},' +
      '"calendar":{"enabled":true,"reminderMinutes":5,"clientId":"","clientSecret":""},' +
      '"chatgpt":{"model":null,"shortcut":"Ctrl+Alt+G"},"updates":{"autoCheck":true}}',
  );

  const linux = await withAgent('Mozilla/5.0 (X11; Linux x86_64)');
  expect(linux.flags.linux).toBe(true);
  expect(linux.defaults.pageDefaults.display.allWorkspaces).toBe(true);
});

test('the defaults cannot be changed by accident', async () => {
  const { defaults } = await withAgent('x');
  expect(() => {
    (defaults.pageDefaults.display as { scale: number }).scale = 2;
  }).toThrow();
  expect(defaults.defaultSettings()).not.toBe(defaults.defaultSettings());
});

test('slider ranges', async () => {
  const { defaults } = await withAgent('x');
  expect(defaults.sliderRanges).toEqual({
    topOffset: { min: 0, max: 48, step: 1 },
    scale: { min: 0.8, max: 1.4, step: 0.05 },
    durationSecs: { min: 2, max: 15, step: 0.5 },
    reminderMinutes: { min: 0, max: 60, step: 1 },
  });
});
