// A stand-in for the host's bridge, injected before the page's scripts: it records every
// command, answers from a small table and lets the test send events.
(() => {
  const options = window.__fakeHostOptions ?? {};
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const settings = {
    display: {
      monitor: null, topOffset: 0, scale: 1, openOnHover: false, compactIdle: true,
      hideInFullscreen: true, gnomeHelper: false, reserveSpace: false, allWorkspaces: false,
      shortcut: 'Super+Alt+Space',
    },
    notifications: { enabled: true, durationSecs: 4.5, blockedApps: [], mode: 'mirror' },
    media: { enabled: true, ignoredPlayers: [] },
    calendar: { enabled: true, reminderMinutes: 5, clientId: '', clientSecret: '' },
    chatgpt: { model: null, shortcut: 'Ctrl+Alt+G' },
    updates: { autoCheck: true },
  };
  Object.assign(settings.display, options.display ?? {});
  const replies = {
    dock_layout: () => options.layout ?? { mode: 'notch' },
    get_settings: () => settings,
    current_media: () => options.media ?? null,
    calendar_events: () => options.calendar ?? [],
    capture_screen: () =>
      options.capture ? Promise.resolve(options.capture) : Promise.reject('Not found monitor'),
    accounts_status: () => ({
      google: { connected: false, busy: false, planUsage: false },
      chatgpt: { connected: false, busy: false, planUsage: false, ...options.chatgpt },
    }),
  };
  window.__fakeHost = {
    calls,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    listening: () => [...listeners.entries()].filter(([, set]) => set.size > 0).map(([name]) => name),
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler({ event, id: nextId++, payload });
    },
  };
  window.__TOVALO__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)), at: performance.now() });
      // A refusal comes as the bare text, as the real bridge's page layer hands it on.
      if (options.errors && cmd in options.errors) return Promise.reject(options.errors[cmd]);
      // A command named in `hold` is never answered, as from a host that is slow to reply.
      if (options.hold?.includes(cmd)) return new Promise(() => {});
      const reply = replies[cmd];
      return Promise.resolve(reply ? reply(args) : null);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      // Confirmed a little later, as over the real bridge.
      return new Promise((resolve) =>
        setTimeout(() => {
          listeners.get(event).add(handler);
          calls.push({ cmd: 'listen', args: { event }, at: performance.now() });
          resolve(() => listeners.get(event).delete(handler));
        }, 5),
      );
    },
    appVersion: () => Promise.resolve('0.4.1'),
  };
  // The bar watcher's rule for a shape with controls: open while the pointer is on the last
  // reported rectangle, widened by 4 px on every side.
  if (options.watcher) {
    let open = false;
    window.__fakeHost.hovers = [];
    window.addEventListener('pointermove', (e) => {
      const hit = calls.filter((c) => c.cmd === 'set_hit_rect').at(-1)?.args;
      const r = hit?.rect;
      const inside =
        !!r && e.clientX >= r.x - 4 && e.clientX <= r.x + r.width + 4 &&
        e.clientY >= r.y - 4 && e.clientY <= r.y + r.height + 4;
      const hover = !!hit?.interactive && inside;
      if (hover !== open) {
        open = hover;
        window.__fakeHost.hovers.push(hover);
        window.__fakeHost.emit('nubo:hover', hover);
      }
    }, true);
  }
})();
