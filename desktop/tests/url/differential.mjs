// Differential check of the desktop program's address parser against a second implementation of
// the WHATWG URL standard: Node's URL. Random addresses, built from parts and mutated from the
// absolute cases, go to both; whether each fails, and otherwise its host and serialization, must
// agree.
//
//   node differential.mjs --tool build/desktop/tests/ostrel-url-print [--count N] [--seed S]
//                         [--inputs FILE_OR_FOLDER ...] [--show K]
//
// --inputs adds every file of a folder (a fuzzing corpus, say) or every line of a file as one
// address each. Exits 1 when any address is parsed differently, printing the first K of them.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { domainToUnicode } from 'node:url';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const tool = option('--tool');
const count = Number(option('--count', '20000'));
const seed = Number(option('--seed', String(Date.now() % 1e9)));
const show = Number(option('--show', '20'));
if (!tool) {
  console.error('usage: node differential.mjs --tool PATH [--count N] [--seed S] [--inputs PATH ...] [--show K]');
  process.exit(2);
}

// mulberry32: small, seedable, enough for test inputs.
let state = seed >>> 0;
const random = () => {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const int = (n) => Math.floor(random() * n);
const pick = (list) => list[int(list.length)];
const maybe = (p, f) => (random() < p ? f() : '');

const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'File', 'sc', 'non-special', 'ostrel', 'data',
  'mailto', 'javascript', 'blob', 'about', 'a+b', 'x-1.2'];
const hexDigit = () => pick('0123456789abcdefABCDEF');
// Pieces that steer the parser into its corners: separators, escapes, numbers, brackets, and code
// points that the international-name conversion maps, drops or refuses.
const specials = ['%00', '%C2%AD', '%2e', '%2E', '%2F', '%3A', '%40', '%5B', '%5D', '%25', '%', '%zz', '%41', '%C3%BC',
  '%EF%BC%8E', '%FF', '%E3%80%82', '\u00AD', '\u00DF', '\u00FC', '\u00C9', '\u3002', '\uFF0E', '\uFF0F', '\uFF1A',
  '\uFF20', '\uFF10', '\uFF38', '\u200B', '\u200C', '\u200D', '\u2060', '\uFEFF', '\u0130', '\u03C2', '\u05D0', '\u0661',
  '\u0301', '\u{1F4A9}', '\u{1D400}', '\u2100', '\u00A0', '\u3000', 'xn--', 'XN--', 'xn--nxa', 'xn--zca', 'xn--a',
  'xn--ls8h', '0x', '0X', '0', '00', '07', '08', '09', '0x7f', '255', '256', '4294967295', '4294967296', '0xffffffff',
  '0x10000000000', '1e1', '::', ':', 'ffff:', '::ffff:', '1.2.3.4', '0177', '.', '..', '/', '//', '\\', '?', '#', '@',
  '[', ']', '|', '^', '<', '>', '`', '{', '}', '"', "'", ' ', '\t', '\n', '\r', '\u0001', '\u001F', '\u007F', '~', '!',
  '$', '&', '(', ')', '*', '+', ',', ';', '=', '-', '_', 'localhost', 'LOCALHOST', 'C:', 'C|', 'c:', 'x', 'a', 'Z'];

function label() {
  switch (int(8)) {
    case 0: return pick(['example', 'localhost', 'id', 'ostrel', 'evil', 'a', 'xn--nxa', 'xn--zca', 'M\u00FCnchen', 'fa\u00DF']);
    case 1: return String(int(300));
    case 2: return '0x' + Array.from({ length: int(12) }, hexDigit).join('');
    case 3: return '0' + Array.from({ length: int(5) }, () => pick('01234567')).join('');
    case 4: return Array.from({ length: 1 + int(3) }, () => pick(specials)).join('');
    case 5: return String(int(2 ** 32 + 10));
    case 6: return '';
    default: return Array.from({ length: 1 + int(6) }, () => pick('abcdefghijklmnopqrstuvwxyz0123456789-')).join('');
  }
}

function ipv6() {
  const pieces = Array.from({ length: 1 + int(8) }, () => pick(['', '0', '1', 'ffff', '7f00', hexDigit() + hexDigit(),
    '12345', 'g']));
  let text = pieces.join(':');
  if (random() < 0.3) text = pick(['::', '::ffff:', '1::', '']) + text;
  if (random() < 0.4) text += (text.endsWith(':') ? '' : ':') + Array.from({ length: 2 + int(4) }, () => pick(['127', '0', '1', '0177', '0x7f', '256', '01', '', '255'])).join('.') + maybe(0.2, () => '.');
  return '[' + text + ']';
}

function host() {
  switch (int(4)) {
    case 0: return ipv6();
    case 1: return Array.from({ length: 1 + int(4) }, () => pick(['0x7f', '127', '0', '1', '256', '0177', '09', '0x', '4294967295', '0x10000000000', '99999999999'])).join('.') + maybe(0.3, () => '.');
    default: return Array.from({ length: 1 + int(4) }, label).join('.');
  }
}

function built() {
  let out = pick(schemes) + ':' + pick(['//', '//', '//', '/', '', '///', '\\\\', '/\\']);
  out += maybe(0.25, () => pick(['user', '', 'a:b', ':', 'a@b', '%40', 'u\u00FC']) + '@');
  out += host();
  out += maybe(0.3, () => ':' + pick(['', '0', '80', '443', '00080', '65535', '65536', '99999999', 'x', String(int(70000))]));
  out += maybe(0.7, () => Array.from({ length: int(4) }, () => '/' + pick(['a', '.', '..', '%2e', '%2E%2e', 'C:', 'C|', 'x y', '', '\u00E9', '^', '`', '{}'])).join(''));
  out += maybe(0.3, () => '?' + pick(['', 'a=b', "'", 'x y', '#', '\u00E9']));
  out += maybe(0.2, () => '#' + pick(['', 'f', 'x y', '`', '\u0000']));
  return out;
}

function mutated(seeds) {
  const points = [...pick(seeds)];
  for (let n = 1 + int(4); n > 0; --n) {
    const at = int(points.length + 1);
    switch (int(4)) {
      case 0: points.splice(at, 0, ...pick(specials)); break;
      case 1: points.splice(at, 1, ...pick(specials)); break;
      case 2: points.splice(at, 1 + int(3)); break;
      default: points.splice(at, 0, ...[...pick(seeds)].slice(int(10), int(30)));
    }
  }
  return points.join('');
}

function fromFiles(paths) {
  const found = [];
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const add = (bytes, whole) => {
    let text;
    try { text = decoder.decode(bytes); } catch { return; }  // the parser takes valid UTF-8 only
    for (const line of whole ? [text] : text.split('\n')) if (!/[\uD800-\uDFFF]/.test(line)) found.push(line);
  };
  for (const path of paths) {
    if (statSync(path).isDirectory()) for (const name of readdirSync(path)) add(readFileSync(join(path, name)), true);
    else add(readFileSync(path), false);
  }
  return found;
}

const seeds = JSON.parse(readFileSync(new URL('absolute_cases.json', import.meta.url))).map((c) => c.input).filter(Boolean);
const inputs = [];
for (let i = 0; i < count; ++i) inputs.push(i % 2 ? built() : mutated(seeds));
const extra = [];
for (let i = 0; i < args.length; ++i) if (args[i] === '--inputs') extra.push(args[i + 1]);
inputs.push(...fromFiles(extra));

// The tool reads a batch at a time, so a long run by hand stays within memory.
const answers = [];
for (let from = 0; from < inputs.length; from += 50000) {
  const batch = inputs.slice(from, from + 50000);
  const run = spawnSync(tool, [], { input: batch.map((s) => JSON.stringify(s)).join('\n') + '\n', maxBuffer: 1 << 30 });
  if (run.status !== 0) {
    console.error(`${tool} ended with status ${run.status} ${run.signal ?? ''}\n${run.stderr}`);
    process.exit(1);
  }
  const lines = run.stdout.toString().split('\n').filter(Boolean);
  if (lines.length !== batch.length) {
    console.error(`${tool} answered ${lines.length} of ${batch.length} addresses`);
    process.exit(1);
  }
  for (const line of lines) answers.push(JSON.parse(line));
}

// Faults of the reference itself, each checked against the standard's text: these differences are
// counted and shown apart, never taken as ours.
const rtl = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const dotSegment = /(^|[/\\])(\.|%2e){1,2}([/\\?#]|$)/i;
const trimmed = (s) => s.replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, '').replace(/[\t\n\r]/g, '');
function referenceQuirk(input, kind, got, want) {
  // It does not apply the bidi rule: a name with right-to-left letters that breaks it is refused
  // by the standard's conversion (RFC 5893 through UTS #46 CheckBidi), not accepted.
  if (kind === 'refused, reference accepts' && got.failure === 'invalid international domain name' &&
      rtl.test(domainToUnicode(want.host))) return 'the reference skips the bidi rule';
  // It takes an "xn--" label whose punycode decodes to plain ASCII, which UTS #46 refuses.
  if (kind === 'refused, reference accepts' && got.failure === 'invalid international domain name' &&
      want.host.split('.').some((l) => /^xn--/i.test(l) && /^[\x00-\x7F]*$/.test(domainToUnicode(l))))
    return 'the reference takes an xn-- label of plain ASCII';
  // It decodes punycode that RFC 3492 refuses: a delimiter straight after "xn--", with no basic
  // code points before it, is read as a delimiter rather than refused as a digit.
  if (kind === 'refused, reference accepts' && got.failure === 'invalid international domain name' &&
      want.host.split('.').some((l) => /^xn---/i.test(l))) return 'the reference decodes an xn--- label';
  // Its path handling sometimes keeps a "." or ".." segment, or loses the empty last segment after
  // a "..", where the standard's path state removes or appends them: only ever the path differs.
  if (kind === 'another serialization' && dotSegment.test(trimmed(input)) && samePathless(got.href, want.href))
    return 'the reference mis-resolves a dot segment';
  return null;
}
// Two addresses that agree in everything but their paths.
function samePathless(a, b) {
  try {
    const x = new URL(a), y = new URL(b);
    return ['protocol', 'username', 'password', 'host', 'search', 'hash'].every((k) => x[k] === y[k]);
  } catch {
    return false;
  }
}
const quirks = {};
const quirkExamples = {};
const kinds = { 'accepted, reference refuses': 0, 'refused, reference accepts': 0, 'another host': 0, 'another serialization': 0 };
const examples = [];
let accepted = 0;
inputs.forEach((input, i) => {
  let want;
  try {
    const url = new URL(input);
    want = { href: url.href, host: url.hostname };
    ++accepted;
  } catch {
    want = null;
  }
  const got = answers[i];
  let kind = null;
  if (!want && !got.failure) kind = 'accepted, reference refuses';
  else if (want && got.failure) kind = 'refused, reference accepts';
  else if (want && got.host !== want.host) kind = 'another host';
  else if (want && got.href !== want.href) kind = 'another serialization';
  if (!kind) return;
  const quirk = referenceQuirk(input, kind, got, want);
  if (quirk) {
    quirks[quirk] = (quirks[quirk] ?? 0) + 1;
    if (quirkExamples[quirk] === undefined) quirkExamples[quirk] = `${JSON.stringify(input)}\n    ours: ${JSON.stringify(got)}\n    reference: ${JSON.stringify(want)}`;
    return;
  }
  ++kinds[kind];
  if (examples.length < show) examples.push(`${kind}: ${JSON.stringify(input)}\n    ours: ${JSON.stringify(got)}\n    reference: ${JSON.stringify(want)}`);
});
const differ = Object.values(kinds).reduce((a, b) => a + b, 0);
console.log(`seed ${seed}: ${inputs.length} addresses (${accepted} accepted by the reference), ${differ} parsed differently`);
for (const [kind, n] of Object.entries(kinds)) if (n) console.log(`  ${kind}: ${n}`);
for (const e of examples) console.log(e);
for (const [quirk, n] of Object.entries(quirks)) console.log(`  not counted, ${quirk}: ${n}, for example ${quirkExamples[quirk]}`);
process.exit(differ ? 1 : 0);
