// A stand-in for the host behind the Settings page, injected before the page's scripts. It keeps
// the settings as the host would (a save stores the record, trims the client fields, replies
// with what it stored and announces it), records every command, and lets a test change any
// reply, make a command fail, hold a reply until it says so, and send events.
(() => {
  const options = window.__settingsHostOptions ?? {};
  const clone = (v) => JSON.parse(JSON.stringify(v));
  const calls = [];
  const listeners = new Map();
  const held = [];
  let nextId = 1;
  const settings = {
    display: {
      monitor: null, topOffset: 0, scale: 1, openOnHover: false, compactIdle: true,
      hideInFullscreen: true, gnomeHelper: false, reserveSpace: false, allWorkspaces: true,
      shortcut: 'Super+Alt+Space',
    },
    notifications: { enabled: true, durationSecs: 4.5, blockedApps: [], mode: 'mirror' },
    media: { enabled: true, ignoredPlayers: [] },
    calendar: { enabled: true, reminderMinutes: 5, clientId: '', clientSecret: '' },
    chatgpt: { model: null, shortcut: 'Ctrl+Alt+G' },
    updates: { autoCheck: true },
  };
  for (const [section, values] of Object.entries(options.settings ?? {})) Object.assign(settings[section], values);
  const signedOut = { connected: false, email: null, busy: false, error: null, planUsage: false };
  const state = {
    settings,
    autostart: options.autostart ?? false,
    hook: options.hook ?? false,
    accounts: options.accounts ?? { google: { ...signedOut }, chatgpt: { ...signedOut } },
  };

  const host = {
    calls,
    state,
    // Commands that fail with the given text, and commands whose reply waits for release().
    errors: { ...(options.errors ?? {}) },
    hold: new Set(options.hold ?? []),
    replies: {
      get_settings: () => state.settings,
      set_settings: ({ settings: next }) => {
        const stored = clone(next);
        stored.calendar.clientId = stored.calendar.clientId.trim();
        stored.calendar.clientSecret = stored.calendar.clientSecret.trim();
        state.settings = stored;
        setTimeout(() => host.emit('settings:changed', clone(stored)), 0);
        return stored;
      },
      get_autostart: () => state.autostart,
      set_autostart: ({ enabled }) => (state.autostart = enabled),
      claude_hook_installed: () => state.hook,
      set_claude_hook: ({ installed }) => (state.hook = installed),
      check_for_updates: () => null,
      quit_app: () => null,
      list_monitors: () => [
        { name: 'DP-1', label: 'DP-1 — 2560×1440 (primary)', primary: true },
        { name: 'HDMI-1', label: 'HDMI-1 — 1920×1080', primary: false },
      ],
      recent_notification_apps: () => ['Discord', 'Slack'],
      notifying_apps: () => ['Brave', 'Discord', 'Thunderbird'],
      notification_service: () => ({ holder: 'other', server: 'dunst', startsOnDemand: false }),
      media_players: () => [
        { id: 'spotify', label: 'Spotify' },
        { id: 'firefox', label: 'Firefox' },
      ],
      accounts_status: () => state.accounts,
      // As the host does: the account is forgotten and both pages are told.
      google_disconnect: () => host.setAccounts({ ...state.accounts, google: { ...signedOut } }),
      chatgpt_disconnect: () => host.setAccounts({ ...state.accounts, chatgpt: { ...signedOut } }),
      chatgpt_models: () => [
        { id: 'gpt-a', label: 'Model A' },
        { id: 'gpt-b', label: 'Model B' },
      ],
      ...(options.replies ?? {}),
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, id: nextId++, payload });
    },
    setAccounts(accounts) {
      state.accounts = clone(accounts);
      host.emit('accounts:changed', clone(accounts));
    },
    // Settles the oldest held call of a command: with its normal reply, or failing with a text.
    release(cmd, error) {
      const at = held.findIndex((h) => h.cmd === cmd);
      if (at < 0) throw new Error(`no held ${cmd}`);
      const [h] = held.splice(at, 1);
      if (error !== undefined) h.reject(error);
      else h.resolve(h.answer());
    },
    heldCount: (cmd) => held.filter((h) => h.cmd === cmd).length,
  };
  window.__settingsHost = host;

  window.__TOVALO__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: clone(args) });
      const answer = () => {
        const reply = host.replies[cmd];
        return reply ? clone(reply(clone(args)) ?? null) : null;
      };
      return new Promise((resolve, reject) => {
        if (host.hold.has(cmd)) {
          held.push({ cmd, answer, resolve, reject });
          return;
        }
        setTimeout(() => {
          if (cmd in host.errors) reject(host.errors[cmd]);
          else resolve(answer());
        }, 0);
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      return new Promise((resolve) =>
        setTimeout(() => {
          listeners.get(event).add(handler);
          resolve(() => listeners.get(event).delete(handler));
        }, 5),
      );
    },
    appVersion: () => Promise.resolve('0.4.1'),
  };
})();
