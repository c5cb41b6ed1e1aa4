// Browser check of the built client (client-dist) in Debian's Chromium, in browser mode:
// a tiny loopback stub serves the files and answers the calls the gate and the frame make.
// Screenshots go to e2e/reports/client-foundation/. Run: cd client && npm run build; cd ../e2e && node client-foundation.mjs
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, '../client-dist');
const reports = path.join(here, 'reports', 'client-foundation');
const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; connect-src 'self'; object-src 'none'";
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.woff2': 'font/woff2', '.txt': 'text/plain', '.webmanifest': 'application/manifest+json' };

// What the stub answers; each scenario sets it before loading the page.
let state = {};
const me = () => ({ signedIn: true, name: 'Ada Lovelace', email: 'ada@example.com', website: 'https://ostrel.example', budgets: [{ id: 'b1', name: 'Lovelace household', personal: false }, { id: 'p1', name: 'Ada', personal: true }] });
const budget = (id) => ({ id, name: id === 'p1' ? 'Ada' : 'Lovelace household', personal: id === 'p1', role: 'owner', can_manage: true, terms: state.terms, set_up: state.setUp, today: '2025-03-14', month: '2025-03', settings: {}, ai: true });

function api(method, url) {
  if (url === '/api/me') return state.signedOut ? [401, { error: 'Please sign in.' }] : [200, me()];
  const [, id, rest] = url.match(/^\/api\/b\/(\w+)(\/.*)?$/) || [];
  if (id && !rest) return [200, budget(id)];
  if (rest === '/accounts') return [200, { accounts: [] }];
  if (rest === '/categories') return [200, { categories: [], groups: [] }];
  if (rest === '/jobs') return [200, { working: true }];
  if (rest === '/review/count') return [200, { count: 120 }];
  return [404, { error: 'This check’s stub does not answer that.' }];
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname.startsWith('/api/')) {
    const [status, body] = api(req.method, url.pathname);
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
    return;
  }
  const file = path.join(dist, path.normalize(url.pathname === '/' ? '/index.html' : url.pathname));
  if (!file.startsWith(dist)) { res.writeHead(400); res.end(); return; }
  try {
    const bytes = await fs.readFile(file);
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Security-Policy': CSP });
    res.end(bytes);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

await fs.mkdir(reports, { recursive: true });
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

const problems = [];
const check = (ok, what) => { if (!ok) problems.push(what); console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`); };

async function open(name, { scheme = 'light', width = 1280, height = 800, hash = '', reducedMotion = 'no-preference' } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, colorScheme: scheme, reducedMotion });
  page.on('console', (m) => { if (m.type() === 'error' && !/404|401|stub/.test(m.text())) problems.push(`${name}: console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${name}: page error: ${e.message}`));
  // Open the household budget, as if the user had chosen it last time.
  await page.addInitScript(() => localStorage.setItem('ostrel-budget-current', 'b1'));
  await page.goto(origin + '/' + hash);
  await page.waitForFunction(() => !document.querySelector('#app > .boot'));
  await page.evaluate(() => document.fonts.ready);
  // The frame with its page drawn, or one of the screens before it.
  await page.waitForFunction(() => document.querySelector('#main > .page, #app > .signin'));
  await settled(page);
  return page;
}

/** Resolves once the page's transitions and animations have ended and a frame has been painted after them. */
const settled = (page) =>
  page.evaluate(async () => {
    // Endless ones (a busy indicator's pulse, say) are left running.
    const ending = document.getAnimations().filter((a) => Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });

/** Whether `test` holds within two seconds. */
const soon = (page, test) => page.waitForFunction(test, null, { timeout: 2000 }).then(() => true, () => false);

async function shot(page, name) {
  await page.screenshot({ path: path.join(reports, `${name}.png`) });
  await page.close();
}

for (const scheme of ['light', 'dark']) {
  state = { signedOut: true };
  let page = await open('signed out', { scheme });
  check((await page.textContent('h1')) === 'A budget that keeps itself on track', `${scheme}: signed-out screen`);
  const logos = await page.$$eval('.signin-card img.logo', (imgs) => imgs.filter((i) => getComputedStyle(i).display !== 'none').map((i) => i.className));
  check(logos.length === 1 && logos[0].includes(scheme === 'dark' ? 'dark-only' : 'light-only'), `${scheme}: exactly the ${scheme} wordmark shows`);
  check(await page.evaluate(() => document.fonts.check('16px "Atkinson Hyperlegible Next"') && document.fonts.check('700 20px "Bricolage Grotesque"')), `${scheme}: both fonts load`);
  await shot(page, `signed-out-${scheme}`);

  state = { terms: false, setUp: false };
  page = await open('terms', { scheme });
  check((await page.textContent('h1')) === 'Before you start: Lovelace household', `${scheme}: terms screen`);
  await shot(page, `terms-${scheme}`);

  state = { terms: true, setUp: false };
  page = await open('setup', { scheme });
  check((await page.textContent('h1')) === 'Set up your budget', `${scheme}: setup screen`);
  await shot(page, `setup-${scheme}`);

  state = { terms: true, setUp: true };
  page = await open('frame', { scheme, hash: '#/review' });
  await page.waitForSelector('.badge:not([hidden])');
  check((await page.textContent('.badge')) === '99+', `${scheme}: review badge shows 99+`);
  check(await page.isVisible('.ai-dot'), `${scheme}: AI-working sign shows`);
  await shot(page, `frame-${scheme}`);
}

for (const width of [760, 761]) {
  const page = await open(`frame ${width}`, { width, hash: '#/home' });
  const narrow = width <= 760;
  check((await page.isVisible('.topbar .only-narrow')) === narrow, `${width}px: menu button ${narrow ? 'shows' : 'hidden'}`);
  const sideLeft = await page.$eval('.side', (s) => s.getBoundingClientRect().right);
  check(narrow ? sideLeft <= 0 : sideLeft > 0, `${width}px: side navigation ${narrow ? 'off screen' : 'shown'}`);
  check((await page.isVisible('.logo-mark')) === narrow, `${width}px: app icon ${narrow ? 'replaces' : 'does not replace'} the wordmark`);
  await page.screenshot({ path: path.join(reports, `frame-${width}.png`) });
  if (narrow) {
    await page.click('.topbar .only-narrow');
    check(await soon(page, () => document.querySelector('.side').getBoundingClientRect().left === 0), '760px: menu button slides the navigation in');
    await page.screenshot({ path: path.join(reports, 'frame-760-nav-open.png') });
    await page.click('.scrim', { position: { x: 700, y: 400 } });
    check(!(await page.evaluate(() => document.body.classList.contains('nav-open'))), '760px: the shade closes the navigation');
  }
  await page.close();
}

{
  const page = await open('reduced motion', { hash: '#/home', reducedMotion: 'reduce' });
  check((await page.$eval('.ai-dot .icon', (i) => getComputedStyle(i).animationName)) === 'none', 'reduced motion: the AI sign does not pulse');
  await page.close();
  const menuPage = await open('menus', { hash: '#/home' });
  await menuPage.click('.avatar');
  await menuPage.screenshot({ path: path.join(reports, 'account-menu.png') });
  await menuPage.keyboard.press('Escape');
  await menuPage.click('.budget-btn');
  await menuPage.screenshot({ path: path.join(reports, 'budget-menu.png') });
  await menuPage.click('text=New household budget…');
  await menuPage.waitForSelector('dialog.dlg[open] input');
  check(await soon(menuPage, () => document.activeElement?.matches('dialog input')), 'the household name prompt focuses its input');
  await settled(menuPage);
  await menuPage.screenshot({ path: path.join(reports, 'prompt-dialog.png') });
  await menuPage.keyboard.press('Escape');
  check(await soon(menuPage, () => !document.querySelector('dialog')), 'Escape closes the prompt and removes it');
  await menuPage.close();
  // The shared component classes, drawn into the frame's main area, to see the style sheet's look.
  for (const scheme of ['light', 'dark']) {
    const g = await open('gallery', { scheme, hash: '#/home' });
    await g.evaluate(() => {
      const h = (tag, cls, ...kids) => { const n = document.createElement(tag); if (cls) n.className = cls; n.append(...kids); return n; };
      const meter = (state, pct) => { const m = h('div', 'meter ' + state); const f = h('div', 'meter-fill'); f.style.width = pct + '%'; m.append(f); return m; };
      const main = document.getElementById('main');
      main.replaceChildren(
        h('div', 'main-head', h('h1', 'view-title', 'Components'), h('div', 'head-actions', h('button', 'btn ghost sm', 'Ghost small'), h('button', 'btn', 'Primary'))),
        h('div', 'banner', 'The AI is waiting for 3 answers in Review.', h('a', 'chip warn', 'Open Review')),
        h('div', 'alerts', h('a', 'alert over', 'Eating out is £42.10 over budget.'), h('a', 'alert', 'Council tax is due tomorrow.')),
        h('section', 'hero card-box', h('div', 'hero-main', h('div', 'label', 'Left to spend this month'), h('div', 'hero-figure', '£1,234.56'), h('div', 'muted', 'About £41.15 a day')),
          h('div', 'stats', h('div', 'stat', 'Budgeted', h('div', 'stat-value', '£2,400.00')), h('div', 'stat', 'Spent', h('div', 'stat-value bad', '−£1,165.44')))),
        h('div', 'grid2',
          h('section', 'card-box', h('h2', null, 'Categories'), h('ul', 'cat-list',
            h('li', null, h('div', 'cat-row', h('span', 'strong', 'Groceries'), h('span', 'muted', '£80.00 left')), meter('', 60)),
            h('li', null, h('div', 'cat-row', h('span', 'strong', 'Fuel'), h('span', 'muted', '£5.00 left')), meter('near', 92)),
            h('li', null, h('div', 'cat-row', h('span', 'strong', 'Eating out'), h('span', 'bad', '£42.10 over')), meter('over', 100)))),
          h('section', 'card-box', h('h2', null, 'Accounts'), h('ul', 'plain', h('li', 'row', h('span', 'grow', 'Current account'), h('span', 'num', '£1,020.00')), h('li', 'row', h('span', 'grow', 'Credit card'), h('span', 'num bad', '-£320.00')), h('li', 'row total', h('span', 'grow', 'Total'), h('span', 'num', '£700.00'))),
            h('div', 'row-wrap', h('span', 'chip ai', 'AI · 92% sure'), h('span', 'chip good-chip', 'Paid'), h('span', 'chip', 'Transfer'), h('span', 'chip warn', 'Needs a look')))),
        h('ol', 'steps', h('li', 'step done', h('span', 'step-n', '1'), h('span', 'grow', 'Add an account')), h('li', 'step', h('span', 'step-n', '2'), h('span', 'grow', 'Import a statement'), h('button', 'btn sm', 'Import'))),
      );
    });
    await g.screenshot({ path: path.join(reports, `components-${scheme}.png`), fullPage: true });
    await g.close();
  }
  for (const scheme of ['light', 'dark']) {
    state = { signedOut: true };
    const cookies = await open('cookie settings', { scheme });
    check(!(await cookies.$('.ocn')), `${scheme}: the cookie notice stays quiet by itself`);
    await cookies.evaluate(() => window.OstrelCookies.open());
    await cookies.waitForSelector('.ocn-modal');
    await settled(cookies);
    await cookies.screenshot({ path: path.join(reports, `cookie-settings-${scheme}.png`) });
    await cookies.close();
  }
}

await browser.close();
server.close();
console.log(problems.length ? `\n${problems.length} problem(s):\n- ${problems.join('\n- ')}` : '\nall checks passed');
console.log(`screenshots in ${reports}`);
process.exit(problems.length ? 1 : 0);
