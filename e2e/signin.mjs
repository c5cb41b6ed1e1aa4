// Sign-in for real, in browser mode: the service is its own provider. A first person creates
// their account on the provider's pages and lands in the client signed in; signs out and in
// again with the password; makes a household budget and an invitation; a second person opens
// the invitation, creates an account and joins. Screenshots: e2e/reports/signin/.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { Service, Steps, expect, reports } from './lib.mjs';

const shotsDir = path.join(reports, 'signin');
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--lang=en-GB'];

await fs.rm(shotsDir, { recursive: true, force: true });
await fs.mkdir(shotsDir, { recursive: true });
const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-e2e-signin-'));
const service = await new Service({ devLogin: false }).start();
const steps = new Steps('signin');
const contexts = [];
let shots = 0;

async function newBrowser(name) {
  const context = await chromium.launchPersistentContext(path.join(scratch, `profile-${name}`), {
    executablePath: '/usr/bin/chromium', headless: true, args: ARGS,
    viewport: { width: 1000, height: 800 }, locale: 'en-GB', timezoneId: 'Europe/London',
  });
  contexts.push(context);
  const page = context.pages()[0] || (await context.newPage());
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  // The provider's pages run no script; its policy must not be broken by anything on them.
  page.violations = [];
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) page.violations.push(m.text()); });
  return page;
}

async function shoot(page, name) {
  const n = String(++shots).padStart(2, '0');
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: path.join(shotsDir, `${n}-${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

const h1 = (page) => page.locator('h1').first().innerText();

process.once('SIGTERM', async () => {
  await service.remove().catch(() => {});
  for (const c of contexts) await c.close().catch(() => {});
  process.exit(1);
});

const sam = await newBrowser('sam');
const alex = await newBrowser('alex');
const state = {};

try {
  await steps.run('create an account on the service\'s own pages and arrive signed in', async () => {
    await sam.goto(service.origin + '/');
    await sam.getByRole('button', { name: 'Create a free Ostrel ID' }).click();
    await sam.waitForURL(/\/id\/authorize/);
    expect((await h1(sam)) === 'Create your account', `provider page: ${await h1(sam)}`);
    await shoot(sam, 'create-account');
    // A weak password is refused with a sentence, and what was typed stays.
    await sam.getByLabel('Your name').fill('Sam Taylor');
    await sam.getByLabel('E-mail address').fill('sam@example.com');
    await sam.getByLabel('Password').fill('qwertyuiop');
    await sam.getByRole('button', { name: 'Create your account' }).click();
    await sam.locator('.error').waitFor();
    expect((await sam.locator('.error').innerText()).includes('commonest'), await sam.locator('.error').innerText());
    expect((await sam.getByLabel('E-mail address').inputValue()) === 'sam@example.com', 'the e-mail address was lost');
    await shoot(sam, 'create-account-refused');
    await sam.getByLabel('Password').fill('four words make a budget');
    await sam.getByRole('button', { name: 'Create your account' }).click();
    await sam.getByRole('heading', { name: 'Before you start' }).waitFor({ timeout: 20000 });
    expect(sam.url().startsWith(service.origin + '/'), sam.url());
    expect(sam.violations.length === 0, sam.violations.join('\n'));
    expect(sam.errors.length === 0, sam.errors.join('\n'));
  });

  await steps.run('sign out, then sign in again with the password', async () => {
    const out = await sam.evaluate(async () => (await fetch('/auth/logout', { method: 'POST' })).json());
    expect(out.redirect === '/', JSON.stringify(out));
    await sam.goto(service.origin + '/');
    await sam.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
    await sam.waitForURL(/\/id\/authorize/);
    expect((await h1(sam)) === 'Sign in', `provider page after signing out: ${await h1(sam)}`);
    await sam.getByLabel('E-mail address').fill('sam@example.com');
    await sam.getByLabel('Password').fill('not my password');
    await sam.getByRole('button', { name: 'Sign in' }).click();
    await sam.locator('.error').waitFor();
    await shoot(sam, 'sign-in-refused');
    await sam.getByLabel('Password').fill('four words make a budget');
    await sam.getByRole('button', { name: 'Sign in' }).click();
    await sam.getByRole('heading', { name: 'Before you start' }).waitFor({ timeout: 20000 });
  });

  await steps.run('a household budget, its people page and an invitation', async () => {
    const made = await sam.evaluate(async () => {
      const res = await fetch('/api/households', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'The Taylors' }) });
      return { status: res.status, body: await res.json() };
    });
    expect(made.status === 201, JSON.stringify(made));
    state.household = made.body.id;
    const budget = await sam.evaluate(async (id) => (await fetch(`/api/b/${id}`)).json(), state.household);
    expect(budget.manage_url === `${service.origin}/id/people/${state.household}`, JSON.stringify(budget));
    await sam.goto(budget.manage_url);
    expect((await h1(sam)) === 'People', await h1(sam));
    await sam.getByRole('button', { name: 'Make an invitation link' }).click();
    state.link = (await sam.locator('.code').innerText()).trim();
    expect(state.link.startsWith(`${service.origin}/id/join/`), state.link);
    await shoot(sam, 'people-invitation');
  });

  await steps.run('the invited person creates an account and joins', async () => {
    await alex.goto(state.link);
    expect((await h1(alex)) === 'Join The Taylors', await h1(alex));
    await alex.getByRole('link', { name: 'Create an account' }).click();
    await alex.getByLabel('Your name').fill('Alex Taylor');
    await alex.getByLabel('E-mail address').fill('alex@example.com');
    await alex.getByLabel('Password').fill('another long passphrase');
    await alex.getByRole('button', { name: 'Create your account' }).click();
    await alex.getByRole('button', { name: 'Join The Taylors' }).click();
    expect((await h1(alex)) === "You've joined", await h1(alex));
    // The same link again is refused and changes nothing.
    await alex.goto(state.link);
    expect((await h1(alex)) === 'Invitation not valid', await h1(alex));
    // The provider's pages allow no fetch at all: the browser's own cookies ask instead.
    const members = await (await sam.request.get(`${service.origin}/api/b/${state.household}/members`)).json();
    const names = members.members.map((m) => `${m.name}:${m.role}`).sort();
    expect(JSON.stringify(names) === JSON.stringify(['Alex Taylor:member', 'Sam Taylor:owner']), JSON.stringify(names));
    await sam.reload();
    await shoot(sam, 'people-two');
  });
} finally {
  for (const c of contexts) await c.close().catch(() => {});
  await service.remove();
  await fs.rm(scratch, { recursive: true, force: true });
}
process.exit(steps.failed ? 1 : 0);
