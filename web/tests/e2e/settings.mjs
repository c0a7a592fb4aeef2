// The Settings page in Chromium at the Settings window's size: the built page with a stand-in
// host that keeps the settings as the real one does, and a screenshot of every tab.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { WEB, artifactsDir, buildPages, launch, serve } from './harness.mjs';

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

// Opens the page with the stand-in host (or none, for preview) and waits for the settings.
async function open({ host = {}, hosted = true, storage, context: given } = {}) {
  const context = given ?? (await browser.newContext({ viewport: WINDOW }));
  const page = await context.newPage();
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
});

let failed = 0;
const only = process.argv[2];
for (const { name, body } of tests) {
  if (only && !name.includes(only)) continue;
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
  }
}
await browser.close();
await server.close();
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
