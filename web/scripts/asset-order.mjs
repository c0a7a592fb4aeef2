// Prints the built files of dist/ as request paths, in the order the host stores them, and
// fails unless the build made exactly the seven files the host expects.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

const dist = process.argv[2];
const files = ['/settings.html', '/index.html', ...readdirSync(join(dist, 'assets')).map((f) => `/assets/${f}`)];
const order = [
  /^\/settings\.html$/,
  /^\/assets\/settings-[\w-]+\.css$/,
  /^\/assets\/useAccounts-[\w-]+\.js$/,
  /^\/index\.html$/,
  /^\/assets\/settings-[\w-]+\.js$/,
  /^\/assets\/main-[\w-]+\.js$/,
  /^\/assets\/main-[\w-]+\.css$/,
];
const ranked = order.map((re) => files.filter((f) => re.test(f)));
const unexpected = files.filter((f) => !order.some((re) => re.test(f)));
if (unexpected.length || ranked.some((r) => r.length !== 1)) {
  console.error(`asset-order: the build must make exactly seven files; got ${files.join(' ')}`);
  process.exit(1);
}
console.log(ranked.flat().join('\n'));
