// How long each page takes to draw in Chromium with a year of a household's statements: the time
// from the address changing to the page drawn and painted, and the long tasks (over 50 ms) on the
// way, at 1280 and 760 px wide. The real service (development sign-in) on a throw-away data
// folder serves the built client; the household comes in as statement files, as a user's would.
//
//   scripts/build && node bench/client/draw.mjs [--dist client-dist] [--runs 7] [--out file.json]
//
// --dist measures another build of the client (an older one, say) against the same service.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const require = createRequire(path.join(repo, 'e2e/package.json'));
const { chromium } = require('playwright-core');
const { freePort, serviceBinary } = await import(path.join(repo, 'e2e/lib.mjs'));

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);
const dist = path.resolve(args.dist ?? path.join(repo, 'client-dist'));
const RUNS = Number(args.runs ?? 7);
const PAGES = ['home', 'transactions', 'budget', 'plan', 'forecast', 'forecast?months=12', 'review', 'log', 'accounts'];
const WIDTHS = [1280, 760];

const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-bench-client-'));
const port = await freePort();
const origin = `http://127.0.0.1:${port}`;
let service;
let browser;

async function startService() {
  const proc = spawn(serviceBinary, ['--listen', `127.0.0.1:${port}`, '--data', path.join(scratch, 'data'), '--key-file', path.join(scratch, 'data.key'), '--dev-login', '--client-dist', dist], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  await new Promise((resolve, reject) => {
    proc.stderr.on('data', (c) => { log += c; if (log.includes('listening on')) resolve(); });
    proc.on('exit', (code) => reject(new Error(`the service ended (${code}): ${log}`)));
  });
  return proc;
}

async function call(token, method, url, body, type = 'application/json') {
  const res = await fetch(origin + url, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': type }) },
    body: body === undefined ? undefined : type === 'application/json' ? JSON.stringify(body) : body,
  });
  const data = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${url}: ${res.status} ${data.error ?? ''}`);
  return data;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const iso = (d) => d.toISOString().slice(0, 10);

/** A year of the household ending yesterday: accounts, statements, the plan and budget amounts. */
async function loadHousehold(token, budgetId) {
  const b = `/api/b/${budgetId}`;
  const start = new Date(Date.now() - 366 * 864e5);
  const out = path.join(scratch, 'household');
  execFileSync('node', [path.join(repo, 'bench/household/generate.mjs'), '--years', '1', '--start', iso(start), '--out', out], { stdio: 'ignore' });
  const truth = JSON.parse(await fs.readFile(path.join(out, 'truth.json'), 'utf8'));
  await call(token, 'POST', `${b}/terms`, { accept: true });
  await call(token, 'POST', `${b}/setup`, { month_start: 1, starter: true });
  const ids = {};
  for (const a of truth.accounts) {
    const kind = { credit_card: 'credit' }[a.kind] ?? a.kind;
    const made = await call(token, 'POST', `${b}/accounts`, { name: a.name, kind, bank: 'Bench Bank', opening_pence: a.opening_pence, opening_date: truth.start });
    ids[a.id] = made.id ?? made.account?.id;
  }
  const states = {};
  for (const f of truth.files) {
    const body = await fs.readFile(path.join(out, f.path));
    let imp = await call(token, 'POST', `${b}/imports?account=${ids[f.account]}&name=${encodeURIComponent(path.basename(f.path))}`, body, 'application/octet-stream');
    imp = imp.import ?? imp;
    for (let i = 0; i < 60 && imp.status === 'reading'; i++) {
      await sleep(250);
      imp = await call(token, 'GET', `${b}/imports/${imp.id}`);
      imp = imp.import ?? imp;
    }
    // A statement that does not add up waits for the user; the bench takes it as it is.
    if (imp.status === 'check') await call(token, 'POST', `${b}/imports/${imp.id}/accept`, {});
    states[imp.status] = (states[imp.status] ?? 0) + 1;
  }
  const { categories } = await call(token, 'GET', `${b}/categories`);
  const byName = new Map(categories.map((c) => [c.name, c.id]));
  for (const r of truth.regular_payments) {
    const last = r.amounts.at(-1);
    if (!last) continue;
    await call(token, 'POST', `${b}/planned`, {
      name: r.payee, amount: last.amount_pence, category_id: byName.get(r.category) ?? null, account_id: ids[r.account], match: '',
      tolerance_pct: 10, active: true,
      schedule: { freq: 'monthly', start: last.from, end: null, day: r.day_of_month > 28 ? -1 : r.day_of_month, last_working: false, shift: 'after' },
    });
  }
  const month = (await call(token, 'GET', b)).month;
  for (const c of categories.filter((x) => x.kind !== 'income')) {
    await call(token, 'PUT', `${b}/month/${month}/${c.id}`, { amount: 5000 + (c.name.length * 1733) % 30000 });
  }
  for (let i = 0; i < 240 && (await call(token, 'GET', `${b}/jobs`)).working; i++) await sleep(500);
  const { total } = await call(token, 'GET', `${b}/transactions?limit=1&offset=0`);
  return { total, states, files: truth.files.length };
}

/**
 * Watches long tasks from the page's start, and gives each step its end: the time, the long
 * tasks, and how much of the time was spent waiting for the service (its last answer's end).
 */
const WATCH = () => {
  window.__long = [];
  new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__long.push(e.duration); }).observe({ type: 'longtask', buffered: true });
  window.__done = (t0) => {
    const ms = performance.now() - t0;
    // The frame's status poll runs after each drawing: it is not the page's own wait.
    const answers = performance.getEntriesByType('resource')
      .filter((e) => e.startTime >= t0 && e.name.includes('/api/') && !/\/(jobs|review\/count)$/.test(e.name));
    const service = Math.max(0, ...answers.map((e) => e.responseEnd - t0));
    performance.clearResourceTimings();
    return { ms, service, long: window.__long.slice() };
  };
};

/** Runs `action` in the page and waits for a new page drawing and the paint after it. */
async function timed(page, action, arg) {
  if (arg && (await page.evaluate(() => location.hash)) === arg) throw new Error(`already at ${arg}: no redraw would come`);
  return page.evaluate(async ([source, arg]) => {
    window.__long = [];
    document.querySelector('#main > .page')?.setAttribute('data-old', '');
    const t0 = performance.now();
    await new Function('arg', source)(arg);
    await new Promise((resolve) => {
      const check = () => (document.querySelector('#main > .page:not([data-old])') && !document.querySelector('#main [aria-busy], #main .loading') ? resolve() : setTimeout(check, 1));
      check();
    });
    // Drawn: the frame after the one that holds the new page has been painted.
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return window.__done(t0);
  }, [action, arg]);
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
/** Medians of a step's runs: drawn, of which the client's own part (after the service's last answer), and long tasks. */
const summary = (width, what, runs) => ({
  width, what,
  ms: median(runs.map((r) => r.ms)),
  client: median(runs.map((r) => r.ms - r.service)),
  longest: median(runs.map((r) => Math.max(0, ...r.long))),
  long: median(runs.map((r) => r.long.length)),
});
const round = (n) => Math.round(n);

// Stopped from outside: the service and the browser go too.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    await browser?.close().catch(() => {});
    if (service?.exitCode === null) process.kill(service.pid, 'SIGTERM');
    await fs.rm(scratch, { recursive: true, force: true });
    process.exit(1);
  });
}

try {
  service = await startService();
  const login = await fetch(`${origin}/api/auth/app`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ as: 'dev', device: 'Bench' }) });
  const { token } = await login.json();
  const me = await call(token, 'GET', '/api/me');
  const budgetId = me.budgets.find((x) => x.personal).id;
  const loaded = await loadHousehold(token, budgetId);
  console.error(`household: ${loaded.total} transactions from ${loaded.files} files (${JSON.stringify(loaded.states)})`);

  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--lang=en-GB'] });
  const context = await browser.newContext({ locale: 'en-GB', timezoneId: 'Europe/London', viewport: { width: 1280, height: 800 } });
  // The browser session from the same development sign-in the client's button uses.
  const page = await context.newPage();
  await page.addInitScript(WATCH);
  await page.goto(origin + '/');
  await page.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
  await page.waitForURL(`${origin}/**`);
  await page.waitForSelector('#main > .page');
  const results = [];
  for (const width of WIDTHS) {
    await page.setViewportSize({ width, height: 800 });
    for (const route of PAGES) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) {
        // From another page each time, so every run is a full navigation.
        await timed(page, 'location.hash = arg', i % 2 ? '#/settings' : '#/rules');
        runs.push(await timed(page, 'location.hash = arg', `#/${route}`));
      }
      results.push(summary(width, `#/${route}`, runs));
    }
    // Transactions: a filter change redraws the list; "Show more" appends 200 rows.
    const tx = [];
    const more = [];
    for (let i = 0; i < RUNS; i++) {
      await timed(page, 'location.hash = arg', '#/rules');
      await timed(page, 'location.hash = arg', '#/transactions');
      tx.push(await page.evaluate(async () => {
        window.__long = [];
        const select = document.querySelector('.filters select');
        const before = document.querySelector('#main p.muted.small').textContent;
        const t0 = performance.now();
        select.value = select.options[1].value;
        select.dispatchEvent(new Event('change'));
        await new Promise((resolve) => { const check = () => (document.querySelector('#main p.muted.small').textContent !== before ? resolve() : setTimeout(check, 1)); check(); });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return window.__done(t0);
      }));
      await timed(page, 'location.hash = arg', '#/rules');
      await timed(page, 'location.hash = arg', '#/transactions');
      more.push(await page.evaluate(async () => {
        window.__long = [];
        const rows = () => document.querySelectorAll('.tx-list .tx').length;
        const n = rows();
        const t0 = performance.now();
        document.querySelector('.load-more').click();
        await new Promise((resolve) => { const check = () => (rows() > n ? resolve() : setTimeout(check, 1)); check(); });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return window.__done(t0);
      }));
    }
    for (const [what, runs] of [['transactions: account filter', tx], ['transactions: Show more', more]]) {
      results.push(summary(width, what, runs));
    }
  }
  console.log(`client: ${path.relative(repo, dist) || dist}; ${loaded.total} transactions; median of ${RUNS} runs`);
  console.log('width  what                            drawn ms  after the service ms  longest task ms  long tasks');
  for (const r of results) {
    console.log(`${String(r.width).padEnd(6)} ${r.what.padEnd(31)} ${String(round(r.ms)).padStart(8)}  ${String(round(r.client)).padStart(20)}  ${String(round(r.longest)).padStart(15)}  ${String(r.long).padStart(10)}`);
  }
  if (args.out) await fs.writeFile(args.out, JSON.stringify({ dist, total: loaded.total, results }, null, 1));
} finally {
  await browser?.close().catch(() => {});
  if (service && service.exitCode === null) {
    const ended = new Promise((r) => service.once('exit', r));
    process.kill(service.pid, 'SIGTERM');
    await ended;
  }
  await fs.rm(scratch, { recursive: true, force: true });
}
