// Measures the built pages: stored (Brotli) and served sizes of the embedded files, frame
// times while the bar springs open and closed in Chromium, and what still runs while idle.
//   node bench/nubo-bench.mjs
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { VIEWPORT, buildPages, launch, serve } from '../tests/e2e/harness.mjs';

const FRAME_BUDGET_MS = 1000 / 60;
const SPRING_WINDOW_MS = 900; // the spring settles well within this
const IDLE_WINDOW_MS = 3000;

const dist = buildPages();

// ---- sizes ----
const files = ['index.html', 'settings.html', ...readdirSync(join(dist, 'assets')).map((f) => `assets/${f}`)];
let stored = 0;
let served = 0;
console.log('file'.padEnd(40), 'stored'.padStart(9), 'served'.padStart(9));
for (const file of files) {
  const bytes = readFileSync(join(dist, file));
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
  stored += packed.length;
  served += bytes.length;
  console.log(`/${file}`.padEnd(40), String(packed.length).padStart(9), String(bytes.length).padStart(9));
}
console.log('total'.padEnd(40), String(stored).padStart(9), String(served).padStart(9), `(${files.length} files)`);

// ---- frames and idle work ----
// Counts what the page itself schedules; the recorder keeps the browser's own functions.
const INSTRUMENT = `(() => {
  const counts = { timeout: 0, interval: 0, raf: 0 };
  const raf = window.requestAnimationFrame.bind(window);
  const setT = window.setTimeout.bind(window);
  const setI = window.setInterval.bind(window);
  window.setTimeout = (...a) => (counts.timeout++, setT(...a));
  window.setInterval = (...a) => (counts.interval++, setI(...a));
  window.requestAnimationFrame = (cb) => (counts.raf++, raf(cb));
  window.__bench = {
    counts,
    reset() { counts.timeout = counts.interval = counts.raf = 0; },
    frames(ms) {
      return new Promise((done) => {
        const stamps = [];
        const start = performance.now();
        const step = (t) => { stamps.push(t); if (t - start < ms) raf(step); else done(stamps); };
        raf(step);
      });
    },
  };
})();`;

const server = await serve({ '/': dist });
const browser = await launch();
const page = await (await browser.newContext({ viewport: VIEWPORT })).newPage();
await page.addInitScript(INSTRUMENT);
const longFrames = [];
await page.exposeFunction('__reportLong', (d) => longFrames.push(d));
await page.addInitScript(() => {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      window.__reportLong({
        at: e.startTime,
        duration: Math.round(e.duration),
        script: Math.round(e.scripts.reduce((sum, s) => sum + s.duration, 0)),
        layout: Math.round(e.startTime + e.duration - e.styleAndLayoutStart),
      });
  }).observe({ type: 'long-animation-frame', buffered: true });
});
await page.goto(server.origin + '/');
await page.waitForSelector('.notch');
await page.mouse.move(5, VIEWPORT.height - 5);
await page.waitForTimeout(1000);

const deltas = [];
const springStart = await page.evaluate(() => performance.now());
for (let round = 0; round < 5; round++) {
  for (const key of ['o', 'o']) {
    const recording = page.evaluate((ms) => window.__bench.frames(ms), SPRING_WINDOW_MS);
    await page.keyboard.press(key);
    const stamps = await recording;
    for (let i = 1; i < stamps.length; i++) deltas.push(stamps[i] - stamps[i - 1]);
  }
}
deltas.sort((a, b) => a - b);
const springLong = longFrames.filter((f) => f.at >= springStart);
const pct = (p) => deltas[Math.min(deltas.length - 1, Math.floor(p * deltas.length))].toFixed(2);
const over = deltas.filter((d) => d > FRAME_BUDGET_MS + 1).length;
console.log(
  `\nspring open/close, ${deltas.length} frames: median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, ` +
    `max ${deltas.at(-1).toFixed(2)} ms; ${over} frames over ${FRAME_BUDGET_MS.toFixed(1)} ms (+1 ms jitter); ` +
    `long animation frames (over 50 ms) while springing: ${springLong.length} ${JSON.stringify(springLong.slice(0, 6))}`,
);

// Idle: the bar closed, nothing playing; the page should schedule nothing at all.
await page.waitForTimeout(1000);
await page.evaluate(() => window.__bench.reset());
await page.waitForTimeout(IDLE_WINDOW_MS);
const idle = await page.evaluate(() => ({
  ...window.__bench.counts,
  animations: document.getAnimations().length,
  mode: document.querySelector('.notch').dataset.mode,
}));
console.log(`idle for ${IDLE_WINDOW_MS} ms (${idle.mode}): ${JSON.stringify(idle)}`);

await browser.close();
await server.close();
