// Frame times of the Chat tab while a long answer streams in: 2,000 pieces of Markdown, one
// `nubo:chatgpt` event each, sent by a stand-in host faster than a real stream comes. Reports
// the frame intervals the page saw, and the page's own main-thread work per frame as CPU time
// from a trace (intervals also count whatever else the machine is busy with; CPU time not).
//   node bench/chat-bench.mjs [pieces] [gap-ms]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { VIEWPORT, WEB, buildPages, launch, serve } from '../tests/e2e/harness.mjs';

const FRAME_BUDGET_MS = 1000 / 60;
const PIECES = Number(process.argv[2] ?? 2000);
const GAP_MS = Number(process.argv[3] ?? 2);

// An answer the way they come: paragraphs with inline marks, lists, code blocks and a table,
// cut into pieces of a few characters like the model's tokens.
function answerPieces(count) {
  const section = (n) =>
    [
      `## Step ${n}\n\n`,
      `First, look at the **configuration** in \`settings.json\` and check the *values* it holds; `,
      `the [reference](https://example.com/ref/${n}) lists each one with its default.\n\n`,
      '- open the file\n- change `topOffset`\n- save and watch the bar move\n\n',
      '```ts\n',
      `const step${n} = await load('settings.json');\nif (step${n}.display.topOffset > 0) float();\n`,
      '```\n\n',
      '| key | default |\n|---|---|\n| `scale` | 1 |\n| `openOnHover` | false |\n\n',
    ].join('');
  let text = '';
  for (let n = 1; text.length < count * 9; n++) text += section(n);
  const pieces = [];
  for (let i = 0, at = 0; i < count; i++) {
    const size = 2 + ((i * 5) % 7);
    pieces.push(text.slice(at, at + size));
    at += size;
  }
  return pieces;
}

// The page's own work between two animation frames, as CPU time (what the page costs, whatever
// else the machine is doing) and as wall time, from the renderer's main thread in the trace.
function frameWork(events) {
  const mains = new Set(
    events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  const on = (e) => mains.has(`${e.pid}:${e.tid}`);
  const byThread = new Map();
  for (const e of events)
    if (on(e) && e.name === 'FireAnimationFrame') byThread.set(`${e.pid}:${e.tid}`, (byThread.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
  const main = [...byThread.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
  const mine = (e) => `${e.pid}:${e.tid}` === main;
  // Every callback of one frame fires within a few milliseconds; those are one frame.
  const frames = [];
  for (const ts of events.filter((e) => mine(e) && e.name === 'FireAnimationFrame').map((e) => e.ts).sort((a, b) => a - b))
    if (frames.length === 0 || ts - frames.at(-1) > 4000) frames.push(ts);
  const tasks = events.filter((e) => mine(e) && e.name === 'RunTask' && e.ph === 'X').sort((a, b) => a.ts - b.ts);
  const cpu = [];
  const wall = [];
  let t = 0;
  for (let f = 1; f < frames.length; f++) {
    let c = 0;
    let w = 0;
    while (t < tasks.length && tasks[t].ts < frames[f]) {
      if (tasks[t].ts >= frames[f - 1]) {
        c += (tasks[t].tdur ?? tasks[t].dur) / 1000;
        w += tasks[t].dur / 1000;
      }
      t++;
    }
    cpu.push(c);
    wall.push(w);
  }
  const sorted = [...cpu].sort((a, b) => a - b);
  // Whether the cost grows with the answer: mean and heaviest frame by tenth of the stream.
  const tenth = Math.ceil(cpu.length / 10);
  const trend = [];
  for (let d = 0; d < cpu.length; d += tenth) {
    const part = cpu.slice(d, d + tenth);
    trend.push(`${(part.reduce((a, b) => a + b, 0) / part.length).toFixed(1)}/${Math.max(...part).toFixed(1)}`);
  }
  return {
    frames: cpu.length,
    maxCpu: sorted.at(-1) ?? 0,
    p95Cpu: sorted[Math.floor(0.95 * sorted.length)] ?? 0,
    maxWall: Math.max(0, ...wall),
    longestCpu: Math.max(0, ...tasks.map((e) => (e.tdur ?? e.dur) / 1000)),
    overCpu: cpu.filter((c) => c > FRAME_BUDGET_MS).length,
    trend: trend.join(' '),
  };
}

const FAKE_HOST = readFileSync(join(WEB, 'tests/e2e/fake-host.js'), 'utf8');
const dist = buildPages();
const server = await serve({ '/': dist });
const browser = await launch();
const page = await (await browser.newContext({ viewport: VIEWPORT })).newPage();
const longFrames = [];
await page.exposeFunction('__reportLong', (d) => longFrames.push(d));
await page.addInitScript(() => {
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      window.__reportLong({
        at: Math.round(e.startTime),
        duration: Math.round(e.duration),
        script: Math.round(e.scripts.reduce((sum, s) => sum + s.duration, 0)),
      });
  }).observe({ type: 'long-animation-frame', buffered: true });
});
await page.addInitScript(`window.__fakeHostOptions = ${JSON.stringify({ chatgpt: { connected: true, busy: false, planUsage: true } })};`);
await page.addInitScript(FAKE_HOST);
await page.goto(server.origin + '/');
await page.waitForFunction(() => window.__fakeHost?.callsOf('nubo_ready').length > 0);
// The ChatGPT shortcut: the bar opens on the tab.
await page.evaluate(() => window.__fakeHost.emit('nubo:ask', null));
await page.waitForSelector('textarea');
await page.waitForTimeout(800);
await page.fill('textarea', 'Walk me through the settings, step by step.');
await page.press('textarea', 'Enter');
await page.waitForTimeout(500);
const id = await page.evaluate(() => window.__fakeHost.callsOf('chatgpt_ask')[0].id);

const pieces = answerPieces(PIECES);
const since = await page.evaluate(() => performance.now());
await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel'] });
const result = await page.evaluate(
  ([id, pieces, gap]) =>
    new Promise((finish) => {
      const stamps = [];
      let streaming = true;
      const frame = (t) => {
        stamps.push(t);
        if (streaming) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      let i = 0;
      const start = performance.now();
      const next = () => {
        window.__fakeHost.emit('nubo:chatgpt', { kind: 'delta', id, text: pieces[i++] });
        if (i < pieces.length) return void setTimeout(next, gap);
        // Two frames more, so the last piece is drawn inside the measurement.
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            streaming = false;
            const shown = document.querySelector('.chat-turn.is-assistant .md').textContent;
            finish({ stamps, ms: performance.now() - start, shown });
          }),
        );
      };
      next();
    }),
  [id, pieces, GAP_MS],
);

const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
const work = frameWork(trace.traceEvents ?? trace);

const total = pieces.join('');
const deltas = [];
for (let i = 1; i < result.stamps.length; i++) deltas.push(result.stamps[i] - result.stamps[i - 1]);
deltas.sort((a, b) => a - b);
const pct = (p) => deltas[Math.min(deltas.length - 1, Math.floor(p * deltas.length))].toFixed(2);
const over = deltas.filter((d) => d > FRAME_BUDGET_MS + 1).length;
const long = longFrames.filter((f) => f.at >= since);
console.log(
  `${PIECES} pieces (${total.length} characters, one every ${GAP_MS} ms) in ${(result.ms / 1000).toFixed(2)} s, ` +
    `${deltas.length} frames: median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, max ${deltas.at(-1).toFixed(2)} ms; ` +
    `${over} frames over ${FRAME_BUDGET_MS.toFixed(1)} ms (+1 ms jitter); long animation frames: ${long.length} ` +
    `${JSON.stringify(long.slice(0, 6))}`,
);
console.log(
  `main-thread work per frame, from the trace (${work.frames} frames): ` +
    `max ${work.maxCpu.toFixed(2)} ms of CPU (${work.maxWall.toFixed(2)} ms wall), p95 ${work.p95Cpu.toFixed(2)} ms of CPU; ` +
    `longest task ${work.longestCpu.toFixed(2)} ms of CPU; frames whose own work passed ${FRAME_BUDGET_MS.toFixed(1)} ms: ${work.overCpu}; ` +
    `mean/max by tenth of the stream: ${work.trend}`,
);
await page.evaluate(() => window.__fakeHost.emit('nubo:chatgpt', { kind: 'done', id: window.__fakeHost.callsOf('chatgpt_ask')[0].id }));
await page.waitForTimeout(300);
const final = await page.$eval('.chat-turn.is-assistant .md', (el) => el.textContent);
if (result.shown !== final) console.log(`the last pieces were not drawn two frames after they came`);

await browser.close();
await server.close();
