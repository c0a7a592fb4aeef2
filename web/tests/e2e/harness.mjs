// Builds the pages into a temporary folder, serves them on 127.0.0.1 and opens them in
// Debian's Chromium; shared by the end-to-end run and the benchmarks.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const WEB = resolve(import.meta.dirname, '../..');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The bar window's size in CSS pixels.
export const VIEWPORT = { width: 720, height: 340 };

function run(cmd, args, env = {}) {
  const result = spawnSync(cmd, args, { cwd: WEB, env: { ...process.env, ...env }, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// The project's own build, exactly as the host embeds it; its own folder, so no project lock.
export function buildPages(dist = mkdtempSync(join(tmpdir(), 'tovalo-dist-'))) {
  run('npx', ['--no-install', 'vite', 'build', '--bypass-lock', '--logLevel', 'warn'], { TOVALO_DIST: dist });
  return dist;
}

export function assetOrder(dist) {
  const result = spawnSync('node', ['scripts/asset-order.mjs', dist], { cwd: WEB, encoding: 'utf8' });
  return { ok: result.status === 0, text: (result.stdout + result.stderr).trim() };
}

// The views that only the timer brings up, built from the same sources into their own folder.
export async function buildGallery(out = mkdtempSync(join(tmpdir(), 'tovalo-gallery-'))) {
  const { build } = await import('vite');
  const react = (await import('@vitejs/plugin-react')).default;
  await build({
    configFile: false,
    root: WEB,
    base: '/gallery/',
    logLevel: 'warn',
    plugins: [react()],
    build: {
      outDir: out,
      emptyOutDir: true,
      target: 'es2022',
      rollupOptions: { input: { gallery: join(WEB, 'tests/e2e/gallery.html') } },
    },
  });
  return out;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// Serves each folder under its prefix; everything else is 404.
export function serve(roots) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    for (const [prefix, root] of Object.entries(roots)) {
      if (!path.startsWith(prefix)) continue;
      let file = normalize(join(root, path.slice(prefix.length)));
      if (!file.startsWith(root)) break;
      if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
      if (!existsSync(file)) break;
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404).end();
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      done({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((c) => server.close(c)) });
    }),
  );
}

export function launch() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// How long a check waits for the page to reach a state: long enough for a busy machine; a
// passing check returns as soon as the state holds.
export const STATE_WAIT_MS = 60_000;

// Waits for `condition` (sync or async) to hold; fails with `message` (a text, or a function
// giving one, asked at the time of failure) once STATE_WAIT_MS have passed without it.
export async function until(condition, message, limitMs = STATE_WAIT_MS) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() >= deadline) {
      const text = typeof message === 'function' ? await message() : message;
      throw new Error(`${text} (waited ${Math.round(limitMs / 1000)} s)`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function artifactsDir() {
  const dir = process.env.TOVALO_ARTIFACTS || join(WEB, 'test-results');
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Runs the tests in order, one line each, then closes the browser and the server and ends the
// process with the outcome. With `only`, just the tests whose name holds it.
export async function runTests(tests, { browser, server, shots, only }) {
  let passed = 0;
  let failed = 0;
  for (const { name, body } of tests) {
    if (only && !name.includes(only)) continue;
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
}
