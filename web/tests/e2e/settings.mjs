// The Settings page in Chromium at the Settings window's size: the built page with a stand-in
// host that keeps the settings as the real one does, and a screenshot of every tab.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { WEB, artifactsDir, buildPages, launch, runTests, serve, until as waitUntil } from './harness.mjs';

const HOST = readFileSync(join(WEB, 'tests/e2e/settings-host.js'), 'utf8');
const WINDOW = { width: 720, height: 540 };
const shots = artifactsDir();

const dist = buildPages();
const server = await serve({ '/': dist });
const browser = await launch();

const tests = [];
const test = (name, body) => tests.push({ name, body });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// Polls a condition; the failure shows what `show` returns last.
const until = (condition, show) => waitUntil(condition, async () => `still ${JSON.stringify(await show())}`);

// Opens the page with the stand-in host (or none, for preview) and waits for the settings.
async function open({ host = {}, hosted = true, storage, context: given, clock = false } = {}) {
  const context = given ?? (await browser.newContext({ viewport: WINDOW }));
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (storage !== undefined)
    await page.addInitScript(`try { localStorage.setItem('tovalo.settings.tab', ${JSON.stringify(storage)}); } catch {}`);
  if (hosted) {
    await page.addInitScript(`window.__settingsHostOptions = ${JSON.stringify(host)};`);
    await page.addInitScript(HOST);
  }
  await page.goto(`${server.origin}/settings.html`);
  await page.waitForSelector('.panel .section');
  page.errors = errors;
  return page;
}

async function done(page) {
  check(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
  await page.context().close();
}

const calls = (page, cmd) => page.evaluate((c) => window.__settingsHost.callsOf(c), cmd);
const stored = (page) => page.evaluate(() => window.__settingsHost.state.settings);
const selectedTab = (page) => page.$eval('[role="tab"][aria-selected="true"]', (el) => el.textContent);
const tab = (page, name) => page.click(`role=tab[name="${name}"]`);
const rowText = (page, title) =>
  page.$eval(`.row:has(.row-title:text-is("${title}")) .row-description`, (el) => el.textContent);
const wait = (page, ms) => page.waitForTimeout(ms);
// Runs `gesture` with the page's clock standing still, then lets the page's timers run: what a
// debounce makes of the gesture doesn't depend on how fast this machine plays it.
async function withTimeStill(page, gesture) {
  await page.clock.pauseAt(Date.now() + 1_000);
  await gesture();
  await page.clock.runFor(2_000);
  await page.clock.resume();
}

test('every tab, drawn at the window size', async () => {
  const page = await open({
    host: {
      settings: { calendar: { clientId: '1234567890-abcdefghij.apps.googleusercontent.com' } },
      accounts: {
        google: { connected: true, email: 'ada@example.com', busy: false, error: null, planUsage: false },
        chatgpt: { connected: true, email: 'ada@example.com', busy: false, error: null, planUsage: true },
      },
    },
  });
  for (const name of ['General', 'Display', 'Notifications', 'Media', 'Accounts']) {
    await tab(page, name);
    await wait(page, 300);
    await page.screenshot({ path: join(shots, `settings-${name.toLowerCase()}.png`), fullPage: false });
    const panel = await page.$eval('.panel', (el) => el.scrollHeight);
    await page.setViewportSize({ width: WINDOW.width, height: Math.max(WINDOW.height, panel + 130) });
    await page.screenshot({ path: join(shots, `settings-${name.toLowerCase()}-whole.png`) });
    await page.setViewportSize(WINDOW);
  }
  await done(page);
  const dark = await open({ context: await browser.newContext({ viewport: WINDOW, colorScheme: 'dark' }) });
  const background = await dark.$eval('body', (el) => getComputedStyle(el).backgroundColor);
  check(background === 'rgb(27, 27, 29)', `dark page background ${background}`);
  await dark.screenshot({ path: join(shots, 'settings-general-dark.png') });
  await done(dark);
});


const saves = (page) => page.evaluate(() => window.__settingsHost.callsOf('set_settings').map((a) => a.settings));

// Waits for the next save after `count` saves and returns the record it sent.
async function nextSave(page, count) {
  await page.waitForFunction((n) => window.__settingsHost.callsOf('set_settings').length > n, count, { timeout: 3000 });
  return (await saves(page))[count];
}

const sw = (title) => `role=switch[name="${title}"]`;
const slider = (title) => `.row:has(.row-title:text-is("${title}")) input[type="range"]`;
const select = (title) => `.row:has(.row-title:text-is("${title}")) select`;
const field = (title) => `input[aria-label="${title}"]`;

test('every control saves the whole record with just its own change', async () => {
  const page = await open({
    host: {
      accounts: {
        google: { connected: false, busy: false, planUsage: false },
        chatgpt: { connected: true, email: 'ada@example.com', busy: false, planUsage: true },
      },
    },
  });
  let expected = await stored(page);
  const at = (section, key, value) => (s) => ({ ...s, [section]: { ...s[section], [key]: value } });
  const steps = [
    ['General', (p) => p.click(sw('Check for updates automatically')), at('updates', 'autoCheck', false)],
    ['Display', (p) => p.selectOption(select('Monitor'), 'HDMI-1'), at('display', 'monitor', 'HDMI-1')],
    ['Display', (p) => p.selectOption(select('Monitor'), { label: 'Primary monitor' }), at('display', 'monitor', null)],
    ['Display', async (p) => { await p.focus(slider('Distance from top')); await p.keyboard.press('End'); }, at('display', 'topOffset', 48)],
    ['Display', (p) => p.click(sw('Open when the pointer rests on the notch')), at('display', 'openOnHover', true)],
    ['Display', (p) => p.selectOption(select('Shortcut to open'), { label: 'Off' }), at('display', 'shortcut', '')],
    ['Display', (p) => p.selectOption(select('Shortcut to open'), { label: 'Ctrl + Alt + H' }), at('display', 'shortcut', 'Ctrl+Alt+H')],
    ['Display', (p) => p.click(sw('Shrink when nothing is happening')), at('display', 'compactIdle', false)],
    ['Display', (p) => p.click(sw('Hide during fullscreen apps')), at('display', 'hideInFullscreen', false)],
    ['Display', (p) => p.click(sw('GNOME Shell helper for Wayland fullscreen')), at('display', 'gnomeHelper', true)],
    ['Display', (p) => p.click(sw('Show on every workspace')), at('display', 'allWorkspaces', false)],
    ['Display', async (p) => { await p.focus(slider('Nubo size')); await p.keyboard.press('ArrowRight'); }, at('display', 'scale', 1.05)],
    ['Display', (p) => p.click('role=button[name="Reset display settings"]'), (s) => ({
      ...s,
      display: { monitor: null, topOffset: 0, scale: 1, openOnHover: false, compactIdle: true, hideInFullscreen: true,
        gnomeHelper: false, reserveSpace: false, allWorkspaces: true, shortcut: 'Super+Alt+Space' },
    })],
    ['Notifications', (p) => p.click(sw('Show notifications in the nubo')), at('notifications', 'enabled', false)],
    ['Notifications', async (p) => { await p.focus(slider('Show each notification for')); await p.keyboard.press('ArrowLeft'); }, at('notifications', 'durationSecs', 4)],
    ['Notifications', (p) => p.selectOption(select('Desktop notifications'), { label: 'Show notifications only in the nubo' }), at('notifications', 'mode', 'barOnly')],
    ['Notifications', (p) => p.click(sw('Show Discord')), at('notifications', 'blockedApps', ['Discord'])],
    ['Notifications', (p) => p.click(sw('Show Thunderbird')), at('notifications', 'blockedApps', ['Discord', 'Thunderbird'])],
    ['Notifications', (p) => p.click(sw('Show Discord')), at('notifications', 'blockedApps', ['Thunderbird'])],
    ['Media', (p) => p.click(sw('Show media in the nubo')), at('media', 'enabled', false)],
    ['Media', (p) => p.click(sw('Show Firefox')), at('media', 'ignoredPlayers', ['firefox'])],
    ['Media', (p) => p.click(sw('Show Firefox')), at('media', 'ignoredPlayers', [])],
    ['Accounts', (p) => p.click(sw('Show events in the notch')), at('calendar', 'enabled', false)],
    ['Accounts', async (p) => { await p.focus(slider('Remind me before events')); await p.keyboard.press('Home'); }, at('calendar', 'reminderMinutes', 0)],
    ['Accounts', (p) => p.fill(field('Client ID'), '42-abc.apps.googleusercontent.com'), at('calendar', 'clientId', '42-abc.apps.googleusercontent.com')],
    ['Accounts', (p) => p.fill(field('Client secret'), 's3cret'), at('calendar', 'clientSecret', 's3cret')],
    ['Accounts', (p) => p.selectOption(select('Model'), 'gpt-b'), at('chatgpt', 'model', 'gpt-b')],
    ['Accounts', (p) => p.selectOption(select('Model'), { label: 'Default for your plan' }), at('chatgpt', 'model', null)],
    ['Accounts', (p) => p.selectOption(select('Shortcut'), { label: 'Alt + Space' }), at('chatgpt', 'shortcut', 'Alt+Space')],
    ['Accounts', (p) => p.selectOption(select('Shortcut'), { label: 'Off' }), at('chatgpt', 'shortcut', '')],
  ];
  let count = 0;
  let current = 'General';
  for (const [tabName, act, change] of steps) {
    if (tabName !== current) {
      await tab(page, tabName);
      await page.waitForSelector('.panel .section');
      current = tabName;
    }
    await act(page);
    const sent = await nextSave(page, count);
    count += 1;
    expected = change(expected);
    check(same(sent, expected), `${tabName} step ${count}: sent ${JSON.stringify(sent)}\n  wanted ${JSON.stringify(expected)}`);
  }
  await wait(page, 500);
  check((await saves(page)).length === count, 'a control saved more than once');
  await done(page);
});

test('a slider dragged through ten values saves once, after it comes to rest', async () => {
  const page = await open({ clock: true });
  await tab(page, 'Display');
  const input = await page.$(slider('Distance from top'));
  const box = await input.boundingBox();
  const y = box.y + box.height / 2;
  const seen = new Set();
  await withTimeStill(page, async () => {
    await page.mouse.move(box.x + 9, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) {
      await page.mouse.move(box.x + 9 + (i * (box.width - 18)) / 48, y);
      seen.add(await page.$eval(slider('Distance from top'), (el) => el.getAttribute('aria-valuetext')));
    }
    await page.mouse.up();
  });
  check(seen.size === 10 && seen.has('1 px') && seen.has('10 px'), `shown while dragging: ${[...seen]}`);
  check((await rowText(page, 'Distance from top')) !== null, 'row lost');
  await until(async () => (await saves(page)).length > 0, () => saves(page));
  const sent = await saves(page);
  check(sent.length === 1 && sent[0].display.topOffset === 10, `saves ${JSON.stringify(sent.map((s) => s.display.topOffset))}`);
  check((await page.textContent('.row:has(.row-title:text-is("Distance from top")) .slider-value')) === '10 px', 'value text');
  await done(page);
});

test('the tab bar: keys wrap and move the focus, the last tab comes back after a reload', async () => {
  const page = await open({});
  check((await selectedTab(page)) === 'General', 'did not start on General');
  await tab(page, 'Accounts');
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  const keys = [['ArrowRight', 'General'], ['ArrowLeft', 'Accounts'], ['Home', 'General'], ['ArrowRight', 'Display'], ['End', 'Accounts']];
  for (const [key, want] of keys) {
    await page.keyboard.press(key);
    check((await selectedTab(page)) === want && (await focused()) === want, `${key} gave ${await selectedTab(page)}`);
  }
  const inOrder = await page.$$eval('[role="tab"]', (els) => els.filter((e) => e.tabIndex === 0).map((e) => e.textContent));
  check(same(inOrder, ['Accounts']), `focus order holds ${inOrder}`);
  const panel = await page.$eval('[role="tabpanel"]', (el) => document.getElementById(el.getAttribute('aria-labelledby')).textContent);
  check(panel === 'Accounts', `panel labelled by ${panel}`);
  await tab(page, 'Media');
  await page.reload();
  await page.waitForSelector('.panel .section');
  check((await selectedTab(page)) === 'Media', 'Media not restored');
  await done(page);
  for (const value of ['bogus', '']) {
    const other = await open({ storage: value });
    check((await selectedTab(other)) === 'General', `stored ${value} did not give General`);
    await done(other);
  }
});

test('General: start at login, the Claude hook, the update check and the version', async () => {
  const page = await open({ host: { hold: ['get_autostart', 'check_for_updates'] } });
  check(await page.isDisabled(sw('Start at login')), 'switch live before the state came');
  await page.evaluate(() => window.__settingsHost.release('get_autostart'));
  await page.click(sw('Start at login'));
  await page.waitForSelector(`${sw('Start at login')}[checked=true]`);
  check(same(await calls(page, 'set_autostart'), [{ enabled: true }]), 'set_autostart args');
  // A failure shows the error and reads the real state again.
  await page.evaluate(() => { window.__settingsHost.errors.set_autostart = 'Could not write the autostart entry'; });
  await page.click(sw('Start at login'));
  await page.waitForFunction(() => window.__settingsHost.heldCount('get_autostart') === 1);
  check((await rowText(page, 'Start at login')) === 'Could not write the autostart entry', 'autostart error not shown');
  await page.evaluate(() => window.__settingsHost.release('get_autostart'));
  await page.waitForSelector(`${sw('Start at login')}[checked=true]`);

  check((await rowText(page, 'Permission requests in the notch')).startsWith('Off. Claude Code asks in the terminal.'), 'hook off text');
  await page.click('role=button[name="Turn on"]');
  await page.waitForSelector('role=button[name="Turn off"]');
  check((await rowText(page, 'Permission requests in the notch')).startsWith('On. Claude Code asks here'), 'hook on text');
  await page.evaluate(() => { window.__settingsHost.errors.set_claude_hook = 'settings.json is not valid JSON'; });
  await page.click('role=button[name="Turn off"]');
  await page.waitForFunction(() => document.body.textContent.includes('settings.json is not valid JSON'));
  check(await page.isVisible('role=button[name="Turn off"]'), 'a failed change moved the hook state');
  check(same(await calls(page, 'set_claude_hook'), [{ installed: true }, { installed: false }]), 'set_claude_hook args');

  const button = 'role=button[name="Check for updates"]';
  const checks = [
    [() => {}, 'You have the latest version.'],
    [() => { window.__settingsHost.replies.check_for_updates = () => '0.5.0'; }, 'Tovalo 0.5.0 is ready: restart from the card in the notch.'],
    [() => { window.__settingsHost.errors.check_for_updates = 'the release signature does not match'; }, "Couldn't check: the release signature does not match"],
  ];
  for (const [arrange, text] of checks) {
    await page.evaluate(arrange);
    await page.click(button);
    check((await rowText(page, 'Check now')) === 'Checking…' && (await page.isDisabled(button)), 'no Checking… while it runs');
    await page.evaluate(() => {
      const h = window.__settingsHost;
      const error = h.errors.check_for_updates;
      delete h.errors.check_for_updates;
      h.release('check_for_updates', error);
    });
    await page.waitForFunction((t) => document.body.textContent.includes(t), text);
    check(!(await page.isDisabled(button)), 'button stayed disabled');
  }
  check((await page.textContent('.about-name')) === 'Tovalo v0.4.1', 'version line');
  await done(page);
});

test('General: start at login follows a change from the tray, Quit, and each tab starts at its top', async () => {
  const page = await open();
  await page.waitForSelector(`${sw('Start at login')}[checked=false][disabled=false]`);
  // The tray's check item changed it while the window was behind: coming back shows it.
  await page.evaluate(() => {
    window.__settingsHost.state.autostart = true;
    window.dispatchEvent(new Event('focus'));
  });
  await page.waitForSelector(`${sw('Start at login')}[checked=true]`);
  await page.click('role=button[name="Quit"]');
  await until(async () => (await calls(page, 'quit_app')).length === 1, () => calls(page, 'quit_app'));

  await page.setViewportSize({ width: WINDOW.width, height: 300 });
  await page.$eval('.panel', (el) => el.scrollTo(0, el.scrollHeight));
  check((await page.$eval('.panel', (el) => el.scrollTop)) > 0, 'General does not scroll at this height');
  await tab(page, 'Notifications');
  check((await page.$eval('.panel', (el) => el.scrollTop)) === 0, 'Notifications opened at the last tab\'s offset');
  await done(page);
});

test('Display: monitors, a disconnected monitor, and the Windows-only row', async () => {
  const page = await open({ host: { settings: { display: { monitor: 'DP-9', shortcut: '', scale: 1.05 } }, hold: ['list_monitors'] } });
  await tab(page, 'Display');
  const options = () => page.$$eval(`${select('Monitor')} option`, (els) => els.map((e) => e.textContent));
  check(same(await options(), ['Primary monitor', 'Disconnected monitor (using primary)']), `before the list: ${await options()}`);
  await page.evaluate(() => window.__settingsHost.release('list_monitors'));
  await page.waitForFunction(() => document.querySelectorAll('select option').length > 2);
  check(same(await options(), ['Primary monitor', 'DP-1 — 2560×1440 (primary)', 'HDMI-1 — 1920×1080', 'Disconnected monitor (using primary)']), `${await options()}`);
  check((await page.$eval(select('Monitor'), (el) => el.value)) === 'DP-9', 'stored monitor not selected');
  check((await page.$eval(select('Shortcut to open'), (el) => el.selectedOptions[0].textContent)) === 'Off', 'empty shortcut not Off');
  check((await page.getAttribute(slider('Nubo size'), 'aria-valuetext')) === '105%', 'scale text');
  check(await page.isDisabled(sw('Keep windows below the notch')), 'reserve switch live off Windows');
  check((await rowText(page, 'Keep windows below the notch')) === 'Only available on Windows for now.', 'reserve text');
  await done(page);

  const context = await browser.newContext({ viewport: WINDOW, userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/140' });
  const win = await open({ context });
  await tab(win, 'Display');
  check(!(await win.isDisabled(sw('Keep windows below the notch'))), 'reserve switch off on Windows');
  check(!(await win.$(sw('Show on every workspace'))) && !(await win.$(sw('GNOME Shell helper for Wayland fullscreen'))), 'Linux rows on Windows');
  // The host's web view names Windows in its user agent, yet runs on a Linux desktop: Super.
  check((await win.$eval(`${select('Shortcut to open')} option`, (el) => el.textContent)) === 'Super + Alt + Space', 'the host named the Super key Win');
  await done(win);
});

test('where the desktop takes no keys, the commands to bind stand in both shortcut rows', async () => {
  const commands = { open: "'/opt/my apps/tovalo' --open", chatgpt: "'/opt/my apps/tovalo' --chatgpt" };
  const context = await browser.newContext({ viewport: WINDOW });
  // As the host serves the page on such a desktop: the document carries the two commands.
  await context.route('**/settings.html', async (route) => {
    const response = await route.fetch();
    const block = `<script type="application/json" id="__TOVALO_PAGE_DATA__">${JSON.stringify({ shortcutCommands: commands })}</script>`;
    await route.fulfill({ response, body: (await response.text()).replace('</head>', `${block}</head>`) });
  });
  const chatgpt = { connected: true, email: null, busy: false, error: null, planUsage: true };
  const signedOut = { connected: false, email: null, busy: false, error: null, planUsage: false };
  const page = await open({ context, host: { accounts: { google: signedOut, chatgpt }, replies: { copy_text: () => null } } });
  const command = (title) => page.$eval(`.row:has(.row-title:text-is("${title}")) .command`, (el) => el.textContent);

  await tab(page, 'Display');
  check(!(await page.$(select('Shortcut to open'))), 'a shortcut choice that cannot work');
  check((await command('Shortcut to open')) === commands.open, `open: ${await command('Shortcut to open')}`);
  await page.click('.row:has(.row-title:text-is("Shortcut to open")) button');
  await until(async () => same(await calls(page, 'copy_text'), [{ text: commands.open }]), () => calls(page, 'copy_text'));
  await page.waitForSelector('.row:has(.row-title:text-is("Shortcut to open")) button:text-is("Copied")');

  await tab(page, 'Accounts');
  await page.waitForSelector('.row:has(.row-title:text-is("Shortcut")) .command');
  check(!(await page.$(select('Shortcut'))), 'a ChatGPT shortcut choice that cannot work');
  check((await command('Shortcut')) === commands.chatgpt, `chatgpt: ${await command('Shortcut')}`);
  await page.locator('.row:has(.row-title:text-is("Shortcut")) .command').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, 'settings-shortcut-commands.png') });
  check(same(await calls(page, 'set_settings'), []), 'showing the commands saved something');
  await done(page);
});

test('Notifications and Media: the app lists, case-blind blocking and the polls', async () => {
  const page = await open({
    host: {
      settings: { notifications: { blockedApps: ['slack', 'Gone'], enabled: false }, media: { ignoredPlayers: ['firefox'] } },
      hold: ['notifying_apps'],
    },
  });
  await tab(page, 'Notifications');
  const list = (n) =>
    page.$$eval(`.section:nth-of-type(${n}) .toggle-item`, (els) =>
      els.map((e) => `${e.querySelector('.toggle-label').textContent}:${e.querySelector('[role="switch"]').getAttribute('aria-checked')}`),
    );
  await page.waitForSelector('.toggle-item');
  check(await page.isVisible('text=Looking up the other apps on this PC that can send notifications…'), 'no lookup note');
  await page.evaluate(() => window.__settingsHost.release('notifying_apps'));
  await page.waitForSelector('text=Other apps that can send notifications');
  check(same(await list(2), ['Discord:true', 'Slack:false', 'Gone:false']), `first list ${await list(2)}`);
  check(same(await list(3), ['Brave:true', 'Thunderbird:true']), `second list ${await list(3)}`);
  check(await page.isVisible('text=Notifications are off, so these app choices have no effect right now.'), 'no off note');
  check(await page.isVisible('text=On: the nubo mirrors what “dunst” shows.'), 'no word on who shows notifications');
  await page.click(sw('Show Slack'));
  const sent = await nextSave(page, 0);
  check(same(sent.notifications.blockedApps, ['Gone']), `blocked ${sent.notifications.blockedApps}`);
  // The poll brings a new app within its three seconds.
  await page.evaluate(() => { window.__settingsHost.replies.recent_notification_apps = () => ['Signal', 'Discord', 'Slack']; });
  await page.waitForSelector(sw('Show Signal'), { timeout: 4000 });
  const asked = (await calls(page, 'recent_notification_apps')).length;
  check(asked >= 2, `recent apps asked ${asked} times`);

  await tab(page, 'Media');
  await page.waitForSelector('.toggle-item');
  check(same(await list(2), ['Spotify:true', 'Firefox:false']), `players ${await list(2)}`);
  await wait(page, 3300);
  const afterLeaving = (await calls(page, 'recent_notification_apps')).length;
  await wait(page, 3300);
  check((await calls(page, 'recent_notification_apps')).length === afterLeaving, 'the notifications poll ran on after leaving');
  check((await calls(page, 'media_players')).length >= 2, 'players not polled');
  await page.evaluate(() => { window.__settingsHost.replies.media_players = () => []; });
  await page.waitForSelector("text=Players show up here while they're open.", { timeout: 4000 });
  await done(page);
});

test('Accounts: connect and disconnect go busy, then follow the host; failures show', async () => {
  const page = await open({
    host: { hold: ['google_connect', 'chatgpt_connect'], settings: { chatgpt: { model: 'gpt-old' } } },
  });
  await tab(page, 'Accounts');
  const host = (fn, arg) => page.evaluate(fn, arg);
  const out = { connected: false, email: null, busy: false, error: null, planUsage: false };

  await page.click('role=button[name="Connect"]');
  check(same(await calls(page, 'google_connect'), [{}]), 'google_connect not sent');
  await host((a) => window.__settingsHost.setAccounts({ google: { ...a, busy: true }, chatgpt: a }), out);
  await page.waitForSelector('role=button[name="Cancel"]');
  check((await rowText(page, 'Google Calendar')) === 'Waiting for the browser…', 'busy text');
  await host((a) => window.__settingsHost.setAccounts({ google: { ...a, connected: true, email: 'ada@example.com' }, chatgpt: a }), out);
  await host(() => window.__settingsHost.release('google_connect'));
  await page.waitForSelector('role=button[name="Disconnect"]');
  check((await rowText(page, 'Google Calendar')).startsWith('Connected as ada@example.com. Events come'), 'connected text');

  await host(() => { window.__settingsHost.errors.google_disconnect = 'Google did not answer'; });
  await page.click('role=button[name="Disconnect"]');
  await page.waitForSelector('.banner:text-is("Google did not answer")');

  // A second action clears the banner; a refused sign-in puts the host's text back.
  await page.click('role=button[name="Sign in with ChatGPT"]');
  check(!(await page.$('.banner')), 'banner not cleared by the next action');
  check(same(await calls(page, 'chatgpt_connect'), [{ reconsent: false }]), 'chatgpt_connect args');
  await host(() => window.__settingsHost.release('chatgpt_connect', 'A sign-in is already waiting for the browser'));
  await page.waitForSelector('.banner:text-is("A sign-in is already waiting for the browser")');

  // Signed in without plan usage: no model rows, and the link asks again with reconsent.
  await host((a) => window.__settingsHost.setAccounts({ google: { ...a, connected: true }, chatgpt: { ...a, connected: true } }), out);
  await page.waitForSelector('role=button[name="Allow plan usage"]');
  check(!(await page.$(select('Model'))) && !(await page.$('role=button[name="See usage"]')), 'model rows without plan usage');
  await page.click('role=button[name="Allow plan usage"]');
  check(same((await calls(page, 'chatgpt_connect')).at(-1), { reconsent: true }), 'reconsent not asked');

  // Usable: the models arrive, and the stored one the plan no longer offers stays, marked.
  await host(() => { window.__settingsHost.hold.add('chatgpt_models'); });
  await host((a) => window.__settingsHost.setAccounts({ google: { ...a, connected: true }, chatgpt: { ...a, connected: true, planUsage: true, email: 'ada@example.com' } }), out);
  await page.waitForSelector(select('Model'));
  const models = () => page.$$eval(`${select('Model')} option`, (els) => els.map((e) => e.textContent));
  check(same(await models(), ['Default for your plan']), `before the list: ${await models()}`);
  await host(() => window.__settingsHost.release('chatgpt_models'));
  await until(async () => same(await models(), ['Default for your plan', 'Model A', 'Model B', 'gpt-old (not offered now)']), models);
  check((await page.$eval(select('Model'), (el) => el.value)) === 'gpt-old', 'stored model not selected');
  await page.click('role=button[name="See usage"]');
  check((await calls(page, 'chatgpt_open_usage')).length === 1, 'chatgpt_open_usage not sent');

  // A failed model list leaves the default and the stored model.
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: { ...a, connected: true, planUsage: false } }), out);
  await page.waitForSelector('role=button[name="Allow plan usage"]');
  await host(() => { window.__settingsHost.errors.chatgpt_models = 'the plan could not be read'; });
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: { ...a, connected: true, planUsage: true } }), out);
  await host(() => window.__settingsHost.release('chatgpt_models', 'the plan could not be read'));
  await until(async () => same(await models(), ['Default for your plan', 'gpt-old (not offered now)']), models);

  // An error the host keeps on an account shows in its row, in the danger colour.
  await host((a) => window.__settingsHost.setAccounts({ google: { ...a, connected: true, error: 'Google refused the token' }, chatgpt: a }), out);
  await page.waitForSelector('.row-description.is-danger:text-is("Google refused the token")');
  check(await page.isVisible('role=button[name="Disconnect"]'), 'button does not follow connected under an error');
  await page.screenshot({ path: join(shots, 'settings-accounts-states.png') });

  // While the host can't save sign-ins (a locked keyring) the tab says so, until it can.
  const notKept = ".banner:has-text(\"sign-ins won't be kept\")";
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: a, kept: false }), out);
  await page.waitForSelector(notKept);
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: a }), out);
  await page.waitForSelector(notKept, { state: 'detached' });

  // While the host is still opening the stored accounts, neither row offers a sign-in yet.
  const loading = 'role=button[name="Loading…"]';
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: a, loading: true }), out);
  await page.waitForSelector(loading);
  const waiting = await page.$$(loading);
  check(waiting.length === 2, `${waiting.length} rows loading`);
  for (const button of waiting) check(await button.isDisabled(), 'a loading row can be pressed');
  check((await page.$$('.row-description:text-is("Opening your saved account…")')).length === 2, 'no loading text');
  check(!(await page.$('role=button[name="Connect"]')), 'Connect offered while loading');
  await host((a) => window.__settingsHost.setAccounts({ google: a, chatgpt: a }), out);
  await page.waitForSelector('role=button[name="Connect"]');
  await done(page);
});

test('Accounts: the ChatGPT shortcut can be changed or turned off while signed out', async () => {
  const page = await open();
  await tab(page, 'Accounts');
  await page.selectOption(select('Shortcut'), { label: 'Off' });
  await until(async () => (await stored(page)).chatgpt.shortcut === '', async () => (await stored(page)).chatgpt);
  check(!(await page.$(select('Model'))), 'the model row shown while signed out');
  await done(page);
});

test('Accounts: each account goes from signed out through busy to connected and back, in its own row', async () => {
  const accounts = [
    {
      title: 'Google Calendar',
      key: 'google',
      connect: ['google_connect', {}],
      cancel: 'google_cancel_sign_in',
      disconnect: 'google_disconnect',
      label: 'Connect',
      idle: "See your next event on the notch's Home, with a reminder before it starts. Tovalo only reads your calendars.",
      status: { email: 'ada@example.com', planUsage: false },
      connected: 'Connected as ada@example.com. Events come from the calendars you show in Google Calendar.',
    },
    {
      title: 'ChatGPT',
      key: 'chatgpt',
      connect: ['chatgpt_connect', { reconsent: false }],
      cancel: 'chatgpt_cancel_sign_in',
      disconnect: 'chatgpt_disconnect',
      label: 'Sign in with ChatGPT',
      idle: 'Sign in with your ChatGPT account to ask questions from the notch. Uses your Plus or Pro plan; no API key needed.',
      status: { email: null, planUsage: true },
      connected: "Signed in. Questions in the notch's ChatGPT tab use your plan's included usage.",
    },
  ];
  const out = { connected: false, email: null, busy: false, error: null, planUsage: false };
  for (const a of accounts) {
    const page = await open({ host: { hold: [a.connect[0]] } });
    await tab(page, 'Accounts');
    const row = `.row:has(> .row-text .row-title:text-is("${a.title}"))`;
    const button = (name) => `${row} >> role=button[name="${name}"]`;
    const set = (status) =>
      page.evaluate(([key, s]) => window.__settingsHost.setAccounts({ ...window.__settingsHost.state.accounts, [key]: s }), [a.key, status]);
    const shows = async (text, name) => {
      await page.waitForSelector(button(name));
      const shown = await rowText(page, a.title);
      check(shown === text, `${a.title}: shows ${shown}`);
    };

    await shows(a.idle, a.label);
    check(await page.$eval(button(a.label), (el) => el.classList.contains('is-primary')), `${a.label} is not the primary button`);
    await page.click(button(a.label));
    check(same(await calls(page, a.connect[0]), [a.connect[1]]), `${a.connect[0]} args`);
    // Waiting: the one-time address to copy, then what happened when no browser could be
    // started, and Cancel, after which the host's refusal of the connect is no failure to show.
    await set({ ...out, busy: true });
    await shows('Waiting for the browser…', 'Cancel');
    const url = 'http://127.0.0.1:1455/sign-in/Zm9v';
    await set({ ...out, busy: true, signIn: { url, browserError: null } });
    await shows(`Finish signing in in your browser, then come back here. The sign-in page is at ${url} Copy`, 'Cancel');
    await page.click(button('Copy the sign-in address'));
    await until(async () => same(await calls(page, 'copy_text'), [{ text: url }]), () => calls(page, 'copy_text'));
    await page.waitForSelector(`${row} button:text-is("Copied")`);
    await set({ ...out, busy: true, signIn: { url, browserError: "couldn't open the browser" } });
    await shows(`Tovalo couldn't open a browser. Open this address in one to sign in, then come back here: ${url} Copied`, 'Cancel');
    check(await page.$(`${row} .row-description.is-danger`), 'no browser is not told in the danger colour');
    await page.screenshot({ path: join(shots, `settings-accounts-${a.key}-no-browser.png`) });
    await page.click(button('Cancel'));
    check(same(await calls(page, a.cancel), [{}]), `${a.cancel} not sent`);
    await set(out);
    await page.evaluate((cmd) => window.__settingsHost.release(cmd, 'Sign-in cancelled.'), a.connect[0]);
    await shows(a.idle, a.label);
    check(!(await page.$('.banner')), 'a cancelled sign-in showed a banner');

    await page.click(button(a.label));
    await set({ ...out, busy: true });
    await set({ ...out, ...a.status, connected: true });
    await page.evaluate((cmd) => window.__settingsHost.release(cmd), a.connect[0]);
    await shows(a.connected, 'Disconnect');

    // A refused disconnect leaves the account as it was, with the host's text in the banner.
    await page.evaluate((cmd) => { window.__settingsHost.errors[cmd] = 'the account could not be removed'; }, a.disconnect);
    await page.click(button('Disconnect'));
    await page.waitForSelector('.banner:text-is("the account could not be removed")');
    await shows(a.connected, 'Disconnect');
    await page.evaluate((cmd) => { delete window.__settingsHost.errors[cmd]; }, a.disconnect);
    await page.click(button('Disconnect'));
    await shows(a.idle, a.label);
    check(!(await page.$('.banner')), 'the banner stayed after a disconnect that worked');
    check(same(await calls(page, a.disconnect), [{}, {}]), `${a.disconnect} args`);
    await done(page);
  }
});

test('Accounts: the client form, its trimmed save and its return to the summary', async () => {
  const page = await open({ clock: true });
  await tab(page, 'Accounts');
  check(await page.isVisible(field('Client ID')), 'no form for an empty client id');
  check((await page.getAttribute(field('Client secret'), 'type')) === 'password', 'secret shown');
  check((await page.getAttribute(field('Client ID'), 'spellcheck')) === 'false', 'spell checking on');
  await page.click(field('Client ID'));
  await withTimeStill(page, async () => {
    await page.keyboard.type('short-id  ', { delay: 30 });
    check((await page.inputValue(field('Client ID'))) === 'short-id  ', 'typed text changed while typing');
  });
  await until(async () => (await page.inputValue(field('Client ID'))) === 'short-id', () => page.inputValue(field('Client ID')));
  check((await saves(page)).length === 1, `typing saved ${(await saves(page)).length} times`);
  await page.click('role=button[name="Google Cloud Console"]');
  check(same(await calls(page, 'open_link'), [{ url: 'https://console.cloud.google.com/apis/credentials' }]), 'console link');
  await tab(page, 'General');
  await tab(page, 'Accounts');
  check((await rowText(page, 'Client')) === 'Using client short-id…', `summary ${await rowText(page, 'Client')}`);
  await page.click('role=button[name="Change"]');
  check((await page.inputValue(field('Client ID'))) === 'short-id', 'form lost the stored id');
  await done(page);
});

test('a failed save shows the banner on every tab until a save succeeds', async () => {
  const page = await open({ host: { errors: { set_settings: 'settings.json could not be written: disk full' } } });
  await page.click(sw('Check for updates automatically'));
  const banner = "Couldn't save: settings.json could not be written: disk full";
  await page.waitForSelector(`.banner:text-is("${banner}")`);
  check((await page.getAttribute(sw('Check for updates automatically'), 'aria-checked')) === 'false', 'the value went back');
  await tab(page, 'Media');
  check(await page.isVisible(`.banner:text-is("${banner}")`), 'banner gone on another tab');
  await page.evaluate(() => { delete window.__settingsHost.errors.set_settings; });
  await page.click(sw('Show media in the nubo'));
  await page.waitForFunction(() => !document.querySelector('.banner'));
  await done(page);
});

test('preview: outside the host the page runs on its sample answers', async () => {
  const page = await open({ hosted: false });
  check((await page.textContent('.about-name')) === 'Tovalo', 'a version outside the host');
  await tab(page, 'Notifications');
  await page.waitForSelector(sw('Show WhatsApp'));
  await tab(page, 'Accounts');
  await page.click('role=button[name="Connect"]');
  await done(page);
});

// `node settings.mjs <words>` runs only the tests whose name holds the words.
const only = process.argv[2];
await runTests(tests, { browser, server, shots, only });
