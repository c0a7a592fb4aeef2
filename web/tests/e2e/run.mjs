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
  serve,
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

async function open(path = '/', { host } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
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
  await page.waitForTimeout(SETTLE_MS);
  check((await mode(page)) !== 'permission', 'card stayed after Approve');

  await page.keyboard.press('o');
  check((await mode(page)) === 'expanded', 'did not open');
  await shot(page, 'expanded');
  await page.keyboard.press('o');
  await page.waitForTimeout(SETTLE_MS);
  check((await mode(page)) !== 'expanded', 'did not close');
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
  check((await page.$$('script')).length === 1, 'command became markup');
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
  await page.waitForTimeout(SETTLE_MS);
  check((await page.$eval('.notch', (el) => el.dataset.layout)) === 'drag', 'no drag');
  await shot(page, 'drag-bubble');
  await page.mouse.up();
  await page.keyboard.up('Control');
  const ends = await page.evaluate(() => window.__fakeHost.callsOf('end_drag'));
  check(ends.length >= 1, 'end_drag not sent');
  await page.evaluate(() =>
    window.__fakeHost.emit('nubo:dock', { layout: { mode: 'docked', edge: 'left', x: 0, y: 170 }, shift: [0, 0] }),
  );
  await page.waitForTimeout(SETTLE_MS);
  check((await page.$eval('.notch', (el) => el.dataset.layout)) === 'docked', 'drop not taken');
  await done(page);
});

let passed = 0;
let failed = 0;
for (const { name, body } of tests) {
  try {
    await body();
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split('\n').join('\n  ')}`);
  }
}
await browser.close();
await server.close();
console.log(`screenshots in ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
