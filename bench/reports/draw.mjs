// How long the Reports page takes to draw with three years of history, in Debian's Chromium
// against the real service (the build in build/ and the client in client-dist/): from the
// address change to the page drawn and painted, service answers included. Each round goes to
// Home first, so every draw starts from another page. Beside the wall time it reports the
// renderer's own time in script, style and layout over each draw (Chromium's performance
// metrics), which a loaded machine stretches less.
//
//   node bench/reports/draw.mjs [--rounds N] [--shots DIR]     (after scripts/build)
//
// With --shots, it also saves the drawn page in both themes at 1280, 760 and 390 px wide.
import path from 'node:path';
import os from 'node:os';
import fs from 'node:fs/promises';
import { createRequire } from 'node:module';
import { Service, repo } from '../../e2e/lib.mjs';

const { chromium } = createRequire(path.join(repo, 'e2e', 'package.json'))('playwright-core');
const arg = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const rounds = Number(arg('--rounds')) || 30;
const shots = arg('--shots');

const service = await new Service().start();
const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-reports-draw-'));
let context;
try {
  const token = await service.token('dev');
  const call = async (method, url, body) => {
    const a = await service.call(token, method, url, body);
    if (a.status >= 400) throw new Error(`${method} ${url}: ${a.status} ${JSON.stringify(a.body)}`);
    return a.body;
  };
  const id = (await call('GET', '/api/me')).budgets.find((b) => b.personal).id;
  const b = `/api/b/${id}`;
  await call('POST', `${b}/terms`, { accept: true });
  await call('POST', `${b}/setup`, { month_start: 25, starter: true });
  const account = (await call('POST', `${b}/accounts`, { name: 'Current', kind: 'current', bank: '', opening_pence: 150000, opening_date: '2020-01-01' })).id;
  const { categories } = await call('GET', `${b}/categories`);
  const spend = categories.filter((c) => c.kind === 'expense').slice(0, 12);
  const income = categories.find((c) => c.kind === 'income');

  // Three years of a household: a salary each month, and about 45 payments a month over twelve
  // categories (1,600 or so transactions).
  const today = Date.parse(`${(await call('GET', b)).today}T12:00:00Z`);
  let n = 0;
  for (let day = 3 * 365; day >= 0; day--) {
    const date = new Date(today - day * 86400000).toISOString().slice(0, 10);
    const add = (amount, category) => call('POST', `${b}/transactions`, { account_id: account, date, amount, payee: `Shop ${n++ % 97}`, category_id: category });
    if (date.endsWith('-25')) await add(240000, income.id);
    if (day % 2 === 0) await add(-(500 + ((day * 7919) % 6000)), spend[day % spend.length].id);
    if (day % 3 === 0) await add(-(300 + ((day * 104729) % 2500)), spend[(day * 5) % spend.length].id);
  }
  console.log(`seeded ${n} transactions over three years`);

  context = await chromium.launchPersistentContext(scratch, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--lang=en-GB'],
    viewport: { width: 1280, height: 800 },
    locale: 'en-GB',
  });
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(`${service.origin}/`);
  await page.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
  await page.waitForSelector('#main > .page');

  const { month, today: todayKey } = await call('GET', b);
  const back = (key, n) => {
    const i = Number(key.slice(0, 4)) * 12 + Number(key.slice(5, 7)) - 1 - n;
    return `${Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`;
  };
  await page.evaluate(([from, to, t]) => Object.assign(window, { __from: from, __to: to, __today: t }), [back(month, 11), month, todayKey]);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const WORK = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'];
  const work = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return WORK.map((name) => metrics.find((m) => m.name === name)?.value ?? 0);
  };
  const times = [];
  /** @type {number[][]} per draw: script, style, layout, in ms */
  const spent = [];
  for (let r = -3; r < rounds; r++) {
    await page.evaluate(() => { location.hash = '#/home'; });
    await page.waitForSelector('#main > .page h1');
    const before = await work();
    const ms = await page.evaluate(async (hash) => {
      document.querySelector('#main > .page')?.setAttribute('data-old', '');
      const t0 = performance.now();
      location.hash = hash;
      await new Promise((resolve) => {
        const drawn = () => document.querySelector('#main > .page:not([data-old]) #rep-changed');
        const check = () => (drawn() ? resolve(undefined) : requestAnimationFrame(check));
        check();
      });
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - t0;
    }, `#/reports?months=12&r=${r}`);
    const after = await work();
    if (r >= 0) {
      times.push(ms);
      spent.push(after.map((v, k) => (v - before[k]) * 1000));
    }
  }
  // The same two answers fetched alone, to tell the service's part from the drawing's.
  const fetched = [];
  for (let r = 0; r < rounds; r++) {
    fetched.push(
      await page.evaluate(async (base) => {
        const t0 = performance.now();
        const months = await (await fetch(`${base}/reports/months?from=${'FROM'}&to=${'TO'}`.replace('FROM', window.__from).replace('TO', window.__to))).json();
        await (await fetch(`${base}/reports/balances?from=${months.months.at(-12).from}&to=${window.__today}`)).json();
        return performance.now() - t0;
      }, b),
    );
  }
  fetched.sort((x, y) => x - y);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  if (shots) {
    await fs.mkdir(shots, { recursive: true });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const width of [1280, 760, 390]) {
        await page.setViewportSize({ width, height: 800 });
        const tall = await page.evaluate(() => document.querySelector('#main').scrollHeight);
        await page.setViewportSize({ width, height: Math.min(tall + 80, 5000) });
        await page.waitForTimeout(100);
        await page.screenshot({ path: path.join(shots, `reports-${scheme}-${width}.png`), fullPage: true });
      }
    }
  }
  console.log(`Reports, 12 months shown, ${rounds} draws: p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`);
  console.log(`of which the two answers, fetched alone: p50 ${fetched[Math.floor(rounds / 2)].toFixed(1)} ms`);
  const median = (/** @type {number[]} */ xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const parts = WORK.map((_, k) => median(spent.map((s) => s[k])));
  console.log(`the renderer's own work per draw, p50: script ${parts[0].toFixed(1)} ms, style ${parts[1].toFixed(1)} ms, layout ${parts[2].toFixed(1)} ms`);
} finally {
  await context?.close().catch(() => {});
  await service.remove();
  await fs.rm(scratch, { recursive: true, force: true });
}
