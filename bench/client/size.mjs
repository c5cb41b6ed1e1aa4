// Sizes of the built client: script and style sheet raw, gzip and Brotli, against the
// targets for the finished client (entry script under 80 KB and style sheet under 22 KB raw).
// Run after a build: cd client && npm run build && node ../bench/client/size.mjs
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../client-dist');
const TARGETS = { script: 80 * 1024, 'style sheet': 22 * 1024 };

const sizes = (bytes) => ({
  raw: bytes.length,
  gzip: zlib.gzipSync(bytes, { level: 9 }).length,
  brotli: zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
});

function walk(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]));
}

if (!fs.existsSync(path.join(dist, 'index.html'))) {
  console.error(`No build at ${dist}: run npm run build in client/ first.`);
  process.exit(1);
}

// The start page names the entry script and style sheet; everything else under assets/ is loaded on demand.
const html = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = (re) => path.join(dist, html.match(re)[1]);
const rows = [
  ['script', entry(/<script type="module"[^>]*src="\.\/([^"]+)"/)],
  ['style sheet', entry(/<link rel="stylesheet"[^>]*href="\.\/([^"]+)"/)],
];
const entries = new Set(rows.map(([, file]) => file));
for (const file of fs.readdirSync(path.join(dist, 'assets')).map((f) => path.join(dist, 'assets', f))) {
  if (!entries.has(file) && file.endsWith('.js')) rows.push(['on demand', file]);
}
rows.push(['cookie notice', path.join(dist, 'cookie-notice/cookie-notice.js')], ['cookie notice', path.join(dist, 'cookie-notice/cookie-notice.css')]);

const kb = (n) => (n / 1024).toFixed(1).padStart(7);
console.log('what           file                                   raw KB  gzip KB  brotli KB  target');
let failed = false;
for (const [what, file] of rows) {
  const s = sizes(fs.readFileSync(file));
  const target = TARGETS[what];
  const verdict = target ? (s.raw < target ? `< ${target / 1024} KB ok` : `>= ${target / 1024} KB OVER`) : '';
  if (target && s.raw >= target) failed = true;
  console.log(`${what.padEnd(14)} ${path.relative(dist, file).padEnd(38)} ${kb(s.raw)} ${kb(s.gzip)}  ${kb(s.brotli)}    ${verdict}`);
}
const all = walk(dist).map((f) => sizes(fs.readFileSync(f)));
const sum = (k) => all.reduce((t, s) => t + s[k], 0);
console.log(`\nclient-dist: ${all.length} files, ${sum('raw')} bytes raw, ${sum('brotli')} bytes with Brotli (each file on its own, as the asset store keeps them)`);
process.exit(failed ? 1 : 0);
