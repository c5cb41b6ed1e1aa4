// Browser mode end to end: the real service serves the built client to Debian's Chromium.
// One walk per step; a walk whose service routes are missing fails, naming them.
// Screenshots of every screen (light and dark, 1280 and 760 wide): e2e/reports/browser/.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { Service, Steps, expect, fixtures, reports, sleep } from './lib.mjs';

const shotsDir = path.join(reports, 'browser');
const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--lang=en-GB'];
const MINUS = '\u2212';

await fs.rm(shotsDir, { recursive: true, force: true });
await fs.mkdir(shotsDir, { recursive: true });
const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-e2e-browser-'));
const service = await new Service().start();
const steps = new Steps('browser');
/** @type {import('playwright-core').BrowserContext[]} */
const contexts = [];
let shotCount = 0;

/** A browser of its own (a new empty profile), so each user has their own cookies. */
async function newBrowser(name) {
  const context = await chromium.launchPersistentContext(path.join(scratch, `profile-${name}`), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ARGS,
    viewport: { width: 1280, height: 800 },
    locale: 'en-GB',
    timezoneId: 'Europe/London',
    acceptDownloads: true,
  });
  contexts.push(context);
  const page = context.pages()[0] || (await context.newPage());
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  return page;
}

/** Every look of the current screen: both themes, wide and narrow. */
async function shoot(page, name) {
  const n = String(++shotCount).padStart(2, '0');
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1280, 760]) {
      await page.setViewportSize({ width, height: 800 });
      // The frame scrolls inside its main area, so the window grows to show all of it.
      const tall = await page.evaluate(() => {
        const main = document.querySelector('#main');
        return main ? main.scrollHeight - main.clientHeight : 0;
      });
      if (tall > 0) await page.setViewportSize({ width, height: Math.min(800 + tall, 4000) });
      await painted(page);
      await page.screenshot({ path: path.join(shotsDir, `${n}-${name}-${scheme}-${width}.png`), fullPage: true, animations: 'disabled' });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1280, height: 800 });
}

/** The current screen on a phone-sized window, both themes, the whole page. */
async function shootPhone(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 390, height: 800 });
    const tall = await page.evaluate(() => document.querySelector('#main').scrollHeight);
    await page.setViewportSize({ width: 390, height: Math.min(tall + 80, 6000) });
    await painted(page);
    await page.screenshot({ path: path.join(shotsDir, `${String(shotCount).padStart(2, '0')}-${name}-${scheme}-390.png`), fullPage: true, animations: 'disabled' });
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize({ width: 1280, height: 800 });
}

/** Waits until the start sequence has replaced the boot placeholder. */
const booted = (page) => page.waitForFunction(() => document.querySelector('#app') && !document.querySelector('#app > .boot'));

async function load(page, hash = '') {
  // A new document each time: going to the same address with another fragment would not reload.
  await page.goto('about:blank');
  await page.goto(`${service.origin}/${hash}`);
  await booted(page);
}

const h1 = (page) => page.locator('h1').first().textContent();

/** Runs `action` and waits for the frame to draw its page afresh (every change redraws whole). */
async function redrawn(page, action) {
  await page.evaluate(() => document.querySelector('#main > .page')?.setAttribute('data-e2e-old', ''));
  await action();
  await page.waitForSelector('#main > .page:not([data-e2e-old])');
}

const visit = (page, hash) => redrawn(page, () => page.evaluate((h) => { location.hash = h; }, hash));

/** The control of the form field whose caption is exactly `caption`. */
const field = (scope, caption) =>
  scope.locator(`label.field:has(> span:text-is(${JSON.stringify(caption)}))`).locator('input, select, textarea').first();

const toastSeen = (page, text) => page.locator('.toasts').getByText(text).first().waitFor();

const noPageErrors = (page) => {
  const errors = page.errors.splice(0);
  expect(errors.length === 0, `script errors on the page: ${errors.join('; ')}`);
};

// What the walks learn and hand on.
const state = { token: '', personal: '', household: '', current: '', card: '', today: '' };

/** Fails the walk, naming them, when the service does not offer the routes it walks. */
async function needs(...routes) {
  const gone = await service.missing(state.token, state.personal, routes);
  expect(gone.length === 0, `the service does not answer ${gone.join(', ')} (404)`);
}

/** Resolves once the page has painted a frame after whatever was just done to it. */
const painted = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));

// Ended from outside (a time limit): stop what was started here before going.
process.once('SIGTERM', async () => {
  await service.remove().catch(() => {});
  for (const c of contexts) await c.close().catch(() => {});
  process.exit(1);
});

const dev = await newBrowser('dev');

try {
  await steps.run('signed-out screen', async () => {
    await load(dev);
    expect((await h1(dev)) === 'A budget that keeps itself on track', `first screen: ${await h1(dev)}`);
    await dev.getByRole('button', { name: 'Create a free Ostrel ID' }).waitFor();
    await shoot(dev, 'signed-out');
    noPageErrors(dev);
  });

  await steps.run('sign in with the development sign-in, then the terms', async () => {
    await dev.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
    // Development sign-in asks for a press of its own page's button.
    await dev.getByRole('button', { name: 'Sign in as the development user' }).click();
    await dev.waitForURL(`${service.origin}/**`);
    await booted(dev);
    await dev.getByRole('heading', { name: 'Before you start' }).waitFor();
    await shoot(dev, 'terms');
    state.token = await service.token('dev');
    const me = (await service.call(state.token, 'GET', '/api/me')).body;
    state.personal = me.budgets.find((b) => b.personal)?.id;
    expect(state.personal, `no personal budget in ${JSON.stringify(me)}`);
    // Continuing without the tick is refused in the error line, and the screen stays.
    await dev.getByRole('button', { name: 'Continue' }).click();
    await dev.locator('.signin-card [role=alert]').filter({ hasText: /\S/ }).waitFor();
    expect((await h1(dev)) === 'Before you start', 'the terms screen went away without the tick');
    await dev.getByLabel('I accept the Ostrel Budget terms for this budget.').check();
    await dev.getByRole('button', { name: 'Continue' }).click();
    await dev.getByRole('heading', { name: 'Set up your budget' }).waitFor();
    noPageErrors(dev);
  });

  await steps.run('setup opens Accounts with the add form', async () => {
    await shoot(dev, 'setup');
    await dev.getByLabel('Your budget month starts on').selectOption('25');
    await dev.getByRole('button', { name: 'Create my budget' }).click();
    await dev.locator('dialog[open]').getByText('Add an account').waitFor();
    expect(dev.url().endsWith('#/accounts'), `address after setup: ${dev.url()}`);
    const budget = (await service.call(state.token, 'GET', `/api/b/${state.personal}`)).body;
    expect(budget.set_up && budget.terms && budget.settings.month_start === 25, `budget after setup: ${JSON.stringify(budget)}`);
    state.today = budget.today;
    await shoot(dev, 'accounts-add-form');
    noPageErrors(dev);
  });

  await steps.run('add a current account and a credit card; a bad balance is refused', async () => {
    const form = dev.locator('dialog[open]');
    await form.getByLabel('Name').fill('Everyday current');
    await form.getByLabel('Bank').fill('Test Bank');
    await form.getByLabel('Balance (£)').fill('12.3.4');
    await form.getByRole('button', { name: 'Add', exact: true }).click();
    await form.getByText('Balance: enter an amount like 12.50.').waitFor();
    await shoot(dev, 'accounts-bad-balance');
    const none = (await service.call(state.token, 'GET', `/api/b/${state.personal}/accounts`)).body;
    expect(none.accounts.length === 0, 'a refused form still added an account');

    await form.getByLabel('Balance (£)').fill('1,250.00');
    await redrawn(dev, () => form.getByRole('button', { name: 'Add', exact: true }).click());
    await toastSeen(dev, 'Added. Next: import a statement for it.');

    await redrawn(dev, () => dev.getByRole('button', { name: 'Add an account' }).click().then(async () => {
      const card = dev.locator('dialog[open]');
      await card.getByLabel('Name').fill('Travel card');
      await card.getByLabel('Type').selectOption('credit');
      await card.getByLabel('Balance (£)').fill(`${MINUS}300`);
      await card.getByRole('button', { name: 'Add', exact: true }).click();
    }));
    const rows = dev.locator('li.acct');
    expect((await rows.count()) === 2, `account rows: ${await rows.count()}`);
    const text = await dev.locator('#main').innerText();
    for (const want of ['Everyday current', 'Current account · Test Bank · 0 transactions', 'Travel card', 'Credit card', '£1,250.00', '-£300.00', '£950.00']) {
      expect(text.includes(want), `Accounts lacks “${want}”:\n${text}`);
    }
    const { accounts } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/accounts`)).body;
    state.current = accounts.find((a) => a.kind === 'current').id;
    state.card = accounts.find((a) => a.kind === 'credit').id;
    await shoot(dev, 'accounts');
    noPageErrors(dev);
  });

  await steps.run('settings saved by a manager; a bad amount is refused', async () => {
    await visit(dev, '#/settings');
    await shoot(dev, 'settings');
    const unexpected = dev.getByLabel('Point out unplanned spending of at least (£)');
    await unexpected.fill('lots');
    await dev.getByRole('button', { name: 'Save settings' }).click();
    await dev.getByText('Unplanned spending: enter an amount like 50.').waitFor();
    await unexpected.fill('75');
    await dev.getByLabel('Flag a planned payment as late after (days)').fill('5');
    // Everything the AI does waits in Review from here on, so the Review walk has categories to answer.
    await dev.getByLabel("Let the AI make changes itself when it's sure enough (otherwise everything waits in Review)").uncheck();
    await redrawn(dev, () => dev.getByRole('button', { name: 'Save settings' }).click());
    await toastSeen(dev, 'Saved.');
    const { settings } = (await service.call(state.token, 'GET', `/api/b/${state.personal}`)).body;
    expect(settings.unexpected_pence === 7500 && settings.late_days === 5 && settings.ai_auto === false, `settings kept: ${JSON.stringify(settings)}`);
    noPageErrors(dev);
  });

  await steps.run('a household budget with a second user as a member', async () => {
    await dev.getByRole('button', { name: 'Switch budget' }).click();
    await dev.getByText('New household budget…').click();
    await dev.getByLabel('Name of the household budget').fill('Test household');
    await dev.locator('dialog[open]').getByRole('button', { name: 'Create' }).click();
    await dev.getByRole('heading', { name: 'Before you start: Test household' }).waitFor();
    await shoot(dev, 'household-terms');
    await dev.getByLabel('I accept the Ostrel Budget terms for this budget.').check();
    await dev.getByRole('button', { name: 'Continue' }).click();
    await dev.getByRole('button', { name: 'Create my budget' }).click();
    await dev.locator('dialog[open]').getByText('Add an account').waitFor();
    await dev.keyboard.press('Escape');
    const me = (await service.call(state.token, 'GET', '/api/me')).body;
    state.household = me.budgets.find((b) => !b.personal)?.id;
    expect(state.household, 'the household is not among the budgets');

    // The service offers no way to add someone (people join through the identity provider's
    // organisation), so the second user is made a member in the service's own store.
    const bobToken = await service.token('bob');
    await service.sql(`INSERT INTO members (budget_id, user_id, role, joined_at)
      SELECT b.id, u.id, 'member', strftime('%Y-%m-%dT%H:%M:%SZ', 'now') FROM budgets b, users u
      WHERE b.name = 'Test household' AND b.personal = 0 AND u.subject = 'dev|bob'`);
    const seen = await service.call(bobToken, 'GET', `/api/b/${state.household}`);
    expect(seen.status === 200 && seen.body.role === 'member' && !seen.body.can_manage, `bob's view: ${JSON.stringify(seen.body)}`);
    // What a member may not do, as the service enforces it.
    const put = await service.call(bobToken, 'PUT', `/api/b/${state.household}/settings`, { late_days: 1 });
    expect(put.status === 403, `a member changing settings: ${put.status}`);
    const add = await service.call(bobToken, 'POST', `/api/b/${state.household}/accounts`, { name: 'Mine', kind: 'current', opening_pence: 0, opening_date: state.today });
    expect(add.status === 403, `a member adding an account: ${add.status}`);

    // An account the owner adds, so the member has somewhere to put a transaction.
    const joint = await service.call(state.token, 'POST', `/api/b/${state.household}/accounts`, { name: 'Joint current', kind: 'current', bank: '', opening_pence: 0, opening_date: state.today });
    expect(joint.status < 300, `the owner adding an account: ${joint.status} ${JSON.stringify(joint.body)}`);

    const bob = await newBrowser('bob');
    await bob.context().addCookies([{ name: 'budget_session', value: bobToken, url: service.origin }]);
    await bob.addInitScript((id) => { if (location.protocol === 'http:') localStorage.setItem('ostrel-budget-current', id); }, state.household);
    await load(bob, '#/settings');
    await bob.waitForSelector('#main > .page');
    await bob.getByText("Only this budget's owners and admins can change settings.").waitFor();
    expect((await bob.getByRole('button', { name: 'Save settings' }).count()) === 0, 'a member sees “Save settings”');
    expect(await bob.getByLabel('Flag a planned payment as late after (days)').isDisabled(), 'a member can edit a setting');
    expect((await bob.locator('.side-foot').innerText()).includes('Household · member'), 'the side foot does not say member');
    await shoot(bob, 'member-settings');
    await visit(bob, '#/accounts?new=1');
    await bob.getByRole('heading', { name: 'Accounts', exact: true }).waitFor();
    await painted(bob);
    expect((await bob.getByRole('button', { name: 'Add an account' }).count()) === 0, 'a member sees “Add an account”');
    expect((await bob.locator('dialog[open]').count()) === 0, '#/accounts?new=1 opened the form for a member');
    await shoot(bob, 'member-accounts');

    // The budget's amounts and the plan are the managers': read-only for a member.
    await visit(bob, '#/budget');
    const amounts = bob.locator('input.money-in');
    await amounts.first().waitFor();
    const editable = await amounts.evaluateAll((boxes) => boxes.filter((b) => !b.disabled).length);
    expect(editable === 0, `a member can type ${editable} of the month's amounts`);
    expect((await bob.getByRole('button', { name: 'Suggest amounts' }).count()) === 0, 'a member sees “Suggest amounts”');
    await shoot(bob, 'member-budget');
    await visit(bob, '#/plan');
    expect((await bob.locator('#main').getByRole('button', { name: 'Add', exact: true }).count()) === 0, 'a member sees the plan’s “Add”');

    // Members add transactions: the entry form refuses a bad amount, then adds a good one.
    await visit(bob, '#/transactions');
    await bob.locator('#main').getByRole('button', { name: 'Add', exact: true }).click();
    const entry = bob.locator('dialog[open]');
    await field(entry, 'Payee').fill('Corner shop');
    await field(entry, 'Amount (£)').fill('4.5.6');
    await entry.getByRole('button', { name: 'Add', exact: true }).click();
    await entry.getByText('Amount: enter an amount like 12.50.').waitFor();
    await shoot(bob, 'member-add-transaction-bad-amount');
    const listed = async () => (await service.call(bobToken, 'GET', `/api/b/${state.household}/transactions`)).body.transactions ?? [];
    expect((await listed()).length === 0, 'a refused entry still added a transaction');
    await field(entry, 'Amount (£)').fill('4.50');
    await entry.getByRole('button', { name: 'Add', exact: true }).click();
    await bob.locator('.tx-list').getByText('Corner shop').waitFor();
    const added = await listed();
    expect(added.length === 1 && added[0].amount === -450, `the member's transaction: ${JSON.stringify(added)}`);
    noPageErrors(bob);
    await bob.context().close();

    // Back to the personal budget for the statement walks.
    await dev.evaluate((id) => localStorage.setItem('ostrel-budget-current', id), state.personal);
    await load(dev, '#/accounts');
    await dev.waitForSelector('#main > .page');
    noPageErrors(dev);
  });

  // The road of one statement. Each walk starts from the personal budget's frame.
  const onPersonal = async (hash) => {
    if ((await dev.evaluate(() => localStorage.getItem('ostrel-budget-current'))) !== state.personal) {
      await dev.evaluate((id) => localStorage.setItem('ostrel-budget-current', id), state.personal);
    }
    await load(dev, hash);
    await dev.waitForSelector('#main > .page');
  };

  /** Picks the account and the file, presses Import, and waits for the import's detail. */
  async function importFile(account, file) {
    await field(dev, 'Account').selectOption(account);
    await field(dev, 'Statement file').setInputFiles(file);
    await redrawn(dev, () => dev.locator('#main').getByRole('button', { name: 'Import', exact: true }).click());
  }

  /** Waits until the service says the AI has finished, so the AI's pages are settled. */
  async function aiSettled() {
    for (let i = 0; i < 120; i++) {
      const { body } = await service.call(state.token, 'GET', `/api/b/${state.personal}/jobs`);
      if (!body.working) return;
      await sleep(250);
    }
    throw new Error('the AI was still working after 30 s');
  }

  await steps.run('import a CSV that needs its columns mapped', async () => {
    await needs('GET /imports');
    await onPersonal('#/import');
    await shoot(dev, 'import');
    await importFile(state.current, path.join(fixtures, 'no-headings.csv'));
    const detail = dev.locator('#main section').filter({ hasText: 'no-headings.csv' }).first();
    await detail.getByText('Needs its columns').waitFor();
    expect(await field(dev, 'Date').inputValue() === '0', 'the suggested date column is not the first');
    await shoot(dev, 'import-mapping');
    await redrawn(dev, () => dev.getByRole('button', { name: 'Use these columns' }).click());
    await toastSeen(dev, /added\. This layout is remembered for next time\./);
    await dev.getByText('6 in the file: 6 added, 0 already in your budget').waitFor();
    await shoot(dev, 'import-result-csv');

    // Undone after a confirmation: its rows leave the budget and the import says so.
    await dev.getByRole('button', { name: 'Undo import' }).click();
    const ask = dev.locator('dialog[open]', { hasText: 'Undo this import? The 6 transactions it added are removed, with anything the AI did to them.' });
    await redrawn(dev, () => ask.getByRole('button', { name: 'Undo import' }).click());
    await toastSeen(dev, '6 removed.');
    await dev.locator('#main .chip', { hasText: 'Undone' }).first().waitFor();
    const left = (await service.call(state.token, 'GET', `/api/b/${state.personal}/accounts`)).body.accounts.find((a) => a.id === state.current);
    expect(left.count === 0, `the undone import left ${left.count} transactions`);
    await shoot(dev, 'import-undone');

    // The same file again: its layout is remembered, so it goes straight in.
    await onPersonal('#/import');
    await importFile(state.current, path.join(fixtures, 'no-headings.csv'));
    await dev.getByText('6 in the file: 6 added, 0 already in your budget').waitFor();
    noPageErrors(dev);
  });

  await steps.run('a CSV signed in words: the "Money in or out" select carries the sign', async () => {
    await needs('GET /imports');
    await onPersonal('#/import');
    await importFile(state.current, path.join(fixtures, 'signed-in-words.csv'));
    await dev.locator('#main section').filter({ hasText: 'signed-in-words.csv' }).first().getByText('Needs its columns').waitFor();
    const direction = field(dev, 'Money in or out');
    expect(await direction.inputValue() === '3', 'the CR/DR column is not suggested as money in or out');
    const labels = await direction.locator('option').allTextContents();
    expect(labels.join('|') === 'None|Column 1|Column 2|Column 3|Column 4', `the direction choices: ${labels}`);
    await shoot(dev, 'import-mapping-direction');
    // Without it the unsigned amounts would all be money in; with it, DR rows go out.
    await redrawn(dev, () => dev.getByRole('button', { name: 'Use these columns' }).click());
    await dev.getByText('3 in the file: 3 added').waitFor();
    const { body } = await service.call(state.token, 'GET', `/api/b/${state.personal}/transactions?account=${state.current}&limit=1000`);
    const amounts = body.transactions.filter((t) => /HARBOUR|FELLSIDE|ORCHARD/.test(t.description)).map((t) => t.amount).sort((a, b) => a - b);
    expect(amounts.join() === '-4500,999,150000', `the signs read from the words: ${amounts}`);
    noPageErrors(dev);
  });

  await steps.run('import an OFX file; a file that cannot be read is refused', async () => {
    await needs('GET /imports');
    await onPersonal('#/import');
    await importFile(state.current, path.join(fixtures, 'current.ofx'));
    await dev.getByText(/3 in the file: \d added/).waitFor();
    await shoot(dev, 'import-result-ofx');
    // Unreadable: either refused at upload (the error line) or an import that failed.
    await field(dev, 'Statement file').setInputFiles(path.join(fixtures, 'unreadable.csv'));
    await dev.locator('#main').getByRole('button', { name: 'Import', exact: true }).click();
    const refused = dev.locator('#main [role=alert]').filter({ hasText: /\S/ });
    const failed = dev.locator('#main .chip', { hasText: 'Failed' });
    await refused.or(failed).first().waitFor();
    await shoot(dev, 'import-unreadable');
    noPageErrors(dev);
  });

  /** The budget's changes of one kind, as the service has them now. */
  const changes = async (kind) =>
    (await service.call(state.token, 'GET', `/api/b/${state.personal}/changes?limit=300&kind=${kind}`)).body.changes ?? [];

  await steps.run('Review: approve and reject possible duplicates, approve a category', async () => {
    await needs('GET /imports', 'GET /review', 'GET /changes');
    // Two rows like ones already in the account, a day later each (a card payment that posted
    // late, or a second one): nothing proves either way, so both are added and wait as possible.
    await onPersonal('#/import');
    await importFile(state.current, path.join(fixtures, 'overlap.csv'));
    await dev.getByText(/^2 in the file: 2 added/).waitFor();
    await aiSettled();
    await onPersonal('#/review');
    await shoot(dev, 'review');
    const section = (title) => dev.locator('#main section.card-box').filter({ has: dev.locator('h2', { hasText: title }) });
    const dupes = section('Possible duplicates (2)');
    await dupes.waitFor();
    const [costa, octopus] = ['COSTA COFFEE LONDON', 'OCTOPUS ENERGY LTD DD'].map((text) => dupes.locator('.review-item', { hasText: text }));
    // The earlier transaction is named beside the new copy.
    expect((await costa.innerText()).includes('Already in your budget: '), `the duplicate item: ${await costa.innerText()}`);
    await redrawn(dev, () => costa.getByRole('button', { name: 'Same one: remove the new copy' }).click());
    await redrawn(dev, () => section('Possible duplicates (1)').getByRole('button', { name: 'Keep both' }).click());
    expect((await section('Possible duplicates').count()) === 0, 'the answered duplicates are still in Review');
    const dupeStates = (await changes('duplicate')).map((c) => c.status).sort();
    expect(dupeStates.join() === 'approved,rejected', `duplicate changes after answering: ${dupeStates}`);
    const { transactions } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/transactions?account=${state.current}`)).body;
    const payees = transactions.map((t) => t.payee || t.description);
    expect(!payees.includes('COSTA COFFEE LONDON') && payees.includes('OCTOPUS ENERGY LTD DD'),
      `the removed copy stayed or the kept one went: ${payees.join(', ')}`);

    // Categories wait too (the AI may not act by itself): one approved with another category,
    // which teaches the payee, then the rest with "Approve all".
    const review = async () => (await service.call(state.token, 'GET', `/api/b/${state.personal}/review`)).body;
    const proposed = async () => (await changes('categorise')).filter((c) => c.status === 'proposed');
    // Proposals about a transaction that is gone (the copy just removed) cannot be approved.
    const orphans = async () => {
      const r = await review();
      const ids = new Set(r.transactions.map((t) => t.id));
      return r.changes.filter((c) => c.target === 'transaction' && !ids.has(c.target_id));
    };
    const stuck = (await orphans()).length;
    const waiting = (await proposed()).length;
    expect(waiting - stuck >= 3, `only ${waiting} categories wait in Review`);
    const sure = section(`Categories to check (${waiting})`);
    const item = sure.locator('.review-item', { has: dev.locator('.tx-line') }).first();
    // The item's category is a light button until used; going to it makes the select.
    await item.getByRole('button', { name: 'Category', exact: true }).focus();
    const select = item.locator('select');
    const other = await select.evaluate((s) => [...s.options].find((o) => o.value && o.value !== s.value).value);
    await select.selectOption(other);
    await redrawn(dev, () => item.getByRole('button', { name: 'OK', exact: true }).click());
    const chosen = (await changes('categorise')).find((c) => c.status === 'approved');
    expect(chosen?.data.after.category_id === other, `approved with another category: ${JSON.stringify(chosen)}`);
    await redrawn(dev, () => section(`Categories to check (${waiting - 1})`).getByRole('button', { name: 'Approve all' }).click());
    await toastSeen(dev, `${waiting - 1 - stuck} approved.`);
    expect((await proposed()).length === stuck, `${(await proposed()).length} categories still wait after “Approve all”`);
    await shoot(dev, 'review-answered');
    // Removing the new copy should take what waits about it out of Review too: otherwise the
    // queue keeps items that can be neither approved nor turned down, and its count never clears.
    if (stuck > 0) {
      const tried = await service.call(state.token, 'POST', `/api/b/${state.personal}/changes/${(await orphans())[0].id}/approve`);
      throw new Error(`Review keeps ${stuck} proposal(s) about the copy removed as a duplicate; approving one says “${tried.body.error}”`);
    }
    noPageErrors(dev);
  });

  await steps.run('AI log: the answered items, the filter, and undo of a categorisation', async () => {
    await needs('GET /changes');
    await onPersonal('#/log');
    expect((await dev.locator('#main p.muted').first().innerText()).includes('% sure (turned off: everything waits for you in Review); you can undo any change.'),
      `the log's introduction: ${await dev.locator('#main p.muted').first().innerText()}`);
    // Duplicates cannot be undone: each answered one is marked with its state (the turned-down one
    // faded) and offers no action.
    const dupes = await changes('duplicate');
    expect(dupes.length === 2, `${dupes.length} duplicate changes`);
    for (const c of dupes) {
      const entry = dev.locator('.log-item', { hasText: c.data.summary }).first();
      expect(await entry.evaluate((li, status) => li.classList.contains(status), c.status), `the ${c.status} duplicate is not marked so`);
      expect((await entry.innerText()).includes(c.status === 'rejected' ? 'turned down' : 'approved'), `the ${c.status} duplicate: ${await entry.innerText()}`);
      expect((await entry.getByRole('button').count()) === 0, `the answered duplicate “${c.data.summary}” offers an action`);
    }
    await shoot(dev, 'ai-log');

    await redrawn(dev, () => dev.getByLabel('Show').selectOption('categorise'));
    expect(dev.url().endsWith('#/log?kind=categorise'), `the filter went to ${dev.url()}`);
    const log = dev.locator('.log-list .log-item');
    const total = (await changes('categorise')).length;
    expect((await log.count()) === total, `the categorisation filter lists ${await log.count()} of ${total}`);
    const undoable = log.filter({ has: dev.getByRole('button', { name: 'Undo' }) });
    expect((await undoable.count()) > 0, 'no categorisation in the log offers “Undo”');
    const summary = (await undoable.first().locator('.grow > :first-child').innerText()).trim();
    await redrawn(dev, () => undoable.first().getByRole('button', { name: 'Undo' }).click());
    await toastSeen(dev, 'Undone.');
    const undone = (await changes('categorise')).filter((c) => c.status === 'undone');
    expect(undone.length === 1 && undone[0].data.summary === summary, `undone: ${JSON.stringify(undone.map((c) => c.data.summary))}, clicked “${summary}”`);
    expect((await dev.locator('.log-item.undone').count()) === 1, 'the undone entry is not faded');
    await shoot(dev, 'ai-log-undone');
    await redrawn(dev, () => dev.getByLabel('Show').selectOption(''));
    expect(dev.url().endsWith('#/log'), `“Everything” went to ${dev.url()}`);
    noPageErrors(dev);
  });

  await steps.run('rules: add one, edit it, and see it applied', async () => {
    await needs('GET /rules');
    await onPersonal('#/rules');
    const { categories } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/categories`)).body;
    const out = categories.filter((c) => c.kind !== 'income' && !c.archived);
    const first = out.find((c) => /subscri/i.test(c.name)) ?? out[0];
    const second = out.find((c) => c.id !== first.id && /entertain/i.test(c.name)) ?? out.find((c) => c.id !== first.id);
    // The category chosen in Review taught a rule for that payee.
    expect((await dev.locator('.rule-list li', { hasText: '· learned ·' }).count()) >= 1, `no learned rule: ${await dev.locator('#main').innerText()}`);
    const editor = dev.locator('dialog[open]');
    await dev.getByRole('button', { name: 'Add a rule' }).click();
    await field(editor, 'Words').fill('NETFLIX');
    await field(editor, 'Category').selectOption(first.id);
    await shoot(dev, 'rule-editor');
    await redrawn(dev, () => editor.getByRole('button', { name: 'Save' }).click());
    const row = dev.locator('.rule-list li', { hasText: '“NETFLIX”' });
    const line = async () => (await row.innerText()).replace(/\s+/g, ' ');
    expect((await line()).includes(`Payee or description contains “NETFLIX” → ${first.name} · yours · used 0 times`), `the new rule: ${await line()}`);

    // Edited: money out only, another category; saving runs it over the transactions there are.
    await row.getByRole('button', { name: 'Edit' }).click();
    expect((await field(editor, 'Words').inputValue()) === 'NETFLIX', 'the editor lost the words');
    await field(editor, 'Payee or description').selectOption('starts');
    await field(editor, 'Direction').selectOption('out');
    await field(editor, 'Category').selectOption(second.id);
    await redrawn(dev, () => editor.getByRole('button', { name: 'Save' }).click());
    await toastSeen(dev, 'Used on 1 transaction.');
    expect((await line()).includes(`Payee or description starts with “NETFLIX” (money out) → ${second.name} · yours · used 1 time`), `the edited rule: ${await line()}`);
    const { transactions } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/transactions?account=${state.current}`)).body;
    const netflix = transactions.find((t) => (t.payee || t.description).startsWith('NETFLIX'));
    expect(netflix?.category_id === second.id, `NETFLIX after the rule: ${JSON.stringify(netflix)}`);
    await shoot(dev, 'rules');
    noPageErrors(dev);
  });

  await steps.run('accounts: add and delete an empty one, archive and unarchive one in use', async () => {
    await onPersonal('#/accounts');
    const form = dev.locator('dialog[open]').first();
    const row = (name) => dev.locator('li.acct', { hasText: name });
    const total = () => dev.locator('#main .row.total .num').innerText();
    const before = await total();
    await dev.getByRole('button', { name: 'Add an account' }).click();
    await form.getByLabel('Name').fill('Old savings');
    await form.getByLabel('Type').selectOption('savings');
    await form.getByLabel('Balance (£)').fill('');
    await redrawn(dev, () => form.getByRole('button', { name: 'Add', exact: true }).click());
    expect((await row('Old savings').innerText()).includes('Savings · 0 transactions'), await row('Old savings').innerText());
    expect((await total()) === before, `an empty account changed the total: ${await total()} (was ${before})`);

    // No transactions: deleted, after a confirmation.
    await row('Old savings').getByRole('button', { name: 'Edit' }).click();
    expect((await form.getByRole('button', { name: 'Archive' }).count()) === 0, 'an empty account offers “Archive”');
    await form.getByRole('button', { name: 'Delete' }).click();
    const ask = dev.locator('dialog[open]', { hasText: 'Delete Old savings?' });
    await redrawn(dev, () => ask.getByRole('button', { name: 'Delete' }).click());
    expect((await row('Old savings').count()) === 0, 'the deleted account is still listed');

    // With transactions: archived (faded, out of the total), then back.
    await row('Everyday current').getByRole('button', { name: 'Edit' }).click();
    expect((await form.getByRole('button', { name: 'Delete' }).count()) === 0, 'an account in use offers “Delete”');
    await redrawn(dev, () => form.getByRole('button', { name: 'Archive' }).click());
    await toastSeen(dev, 'Archived.');
    const archived = row('Everyday current');
    expect(await archived.evaluate((li) => li.classList.contains('archived')), 'the archived row is not marked');
    await archived.locator('.chip', { hasText: 'Archived' }).waitFor();
    const card = await row('Travel card').locator('.num').innerText();
    expect((await total()) === card, `the total with the current account archived: ${await total()}, not ${card}`);
    await shoot(dev, 'accounts-archived');
    await archived.getByRole('button', { name: 'Edit' }).click();
    await redrawn(dev, () => form.getByRole('button', { name: 'Unarchive' }).click());
    expect(!(await row('Everyday current').evaluate((li) => li.classList.contains('archived'))), 'still archived after “Unarchive”');
    expect((await total()) === before, `the total after unarchiving: ${await total()} (was ${before})`);
    noPageErrors(dev);
  });

  await steps.run('budget amounts and suggestions', async () => {
    await needs('GET /month/' + (state.today || '2025-01-01').slice(0, 7));
    await onPersonal('#/budget');
    await shoot(dev, 'budget');
    const box = dev.locator('input.money-in:not([disabled])').first();
    await box.fill('abc');
    await box.press('Tab');
    await toastSeen(dev, 'Enter an amount like 250 or 12.50.');
    const label = await box.getAttribute('aria-label');
    await redrawn(dev, async () => {
      await box.fill('250');
      await box.press('Tab');
    });
    const saved = await dev.getByLabel(label, { exact: true }).inputValue();
    expect(saved.startsWith('250'), `${label} after saving: ${saved}`);
    await dev.getByRole('button', { name: 'Suggest amounts' }).click();
    await dev.locator('dialog[open]').waitFor();
    await shoot(dev, 'budget-suggestions');
    // Applied: every ticked category gets the suggested amount for the month.
    const month = (await service.call(state.token, 'GET', `/api/b/${state.personal}`)).body.month;
    const { suggestions } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/month/${month}/suggest`)).body;
    const { categories } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/categories`)).body;
    const shown = await dev.locator('dialog[open] tbody input[type=checkbox]').evaluateAll((boxes) => boxes.map((b) => b.getAttribute('aria-label')));
    expect(shown.length > 0, 'the suggestions dialog lists nothing');
    await redrawn(dev, () => dev.locator('dialog[open]').getByRole('button', { name: 'Use these' }).click());
    const lines = (await service.call(state.token, 'GET', `/api/b/${state.personal}/month/${month}`)).body.categories;
    for (const name of shown) {
      const id = categories.find((c) => c.name === name)?.id;
      const want = suggestions.find((x) => x.category_id === id)?.suggested;
      const got = lines.find((l) => l.category_id === id)?.budgeted ?? 0;
      expect(got === want, `${name} after “Use these”: ${got}, suggested ${want}`);
    }
    noPageErrors(dev);
  });

  await steps.run('budget keeps its place and moves to the next amount after saving one', async () => {
    await needs('GET /month/' + (state.today || '2025-01-01').slice(0, 7));
    await onPersonal('#/budget');
    await dev.setViewportSize({ width: 1280, height: 520 });
    try {
      const boxes = dev.locator('#main input.money-in:not([disabled])');
      const n = await boxes.count();
      expect(n >= 4, `only ${n} amounts on the Budget page`);
      const box = boxes.nth(n - 3);
      await box.evaluate((b) => b.scrollIntoView({ block: 'center' }));
      const place = () => dev.evaluate(() => ({ top: document.querySelector('#main').scrollTop, focused: document.activeElement?.getAttribute('aria-label') }));
      const before = await place();
      expect(before.top > 0, 'the Budget page does not scroll at 520 px high');
      const next = await boxes.nth(n - 2).getAttribute('aria-label');
      await redrawn(dev, async () => {
        await box.fill('123');
        await box.press('Tab');
      });
      const after = await place();
      expect(Math.abs(after.top - before.top) <= 1, `the page scrolled from ${before.top} to ${after.top} px when it was drawn again`);
      expect(after.focused === next, `the focus went to “${after.focused}”, not the next amount “${next}”`);
      // Typing goes on in that box: Enter saves it and moves on again.
      await redrawn(dev, async () => {
        await dev.keyboard.type('45');
        await dev.keyboard.press('Enter');
      });
      const saved = await dev.getByLabel(next, { exact: true }).inputValue();
      expect(saved === '45.00', `${next} after typing 45 and Enter: ${saved}`);
    } finally {
      await dev.setViewportSize({ width: 1280, height: 800 });
    }
    noPageErrors(dev);
  });

  await steps.run('plan items with working-day rules', async () => {
    await needs('GET /planned', 'GET /planned/due');
    await onPersonal('#/plan');
    await shoot(dev, 'plan');
    /** Adds one item through the editor; `set` fills the fields after the name. */
    const add = async (name, set) => {
      await dev.locator('#main').getByRole('button', { name: 'Add', exact: true }).click();
      const form = dev.locator('dialog[open]');
      await field(form, 'Name').fill(name);
      await set(form);
      await redrawn(dev, () => form.getByRole('button', { name: 'Save' }).click());
    };
    await add('Salary', async (form) => {
      await field(form, 'Amount (£)').fill('12.345');
      await form.getByRole('button', { name: 'Save' }).click();
      await form.getByText('Amount: enter an amount like 12.50.').waitFor();
      await field(form, 'Direction').selectOption('in');
      await field(form, 'Amount (£)').fill('2,000');
      await field(form, 'How often').selectOption('monthly');
      await field(form, 'Day of the month').selectOption('lw');
      await shoot(dev, 'plan-editor');
    });
    await add('Council tax', async (form) => {
      await field(form, 'Amount (£)').fill('150');
      await field(form, 'Day of the month').selectOption('1');
      await field(form, 'On a weekend or bank holiday').selectOption('after');
    });
    await dev.getByText('Last working day of each month').first().waitFor();
    const { planned } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/planned`)).body;
    const salary = planned.find((p) => p.name === 'Salary');
    const tax = planned.find((p) => p.name === 'Council tax');
    expect(salary?.amount === 200000 && salary.schedule.last_working, `saved salary: ${JSON.stringify(salary)} of ${JSON.stringify(planned)}`);
    expect(tax?.amount === -15000 && tax.schedule.day === 1 && tax.schedule.shift === 'after', `saved council tax: ${JSON.stringify(tax)}`);
    const weekday = (date) => ![0, 6].includes(new Date(`${date}T12:00:00Z`).getUTCDay());
    for (const item of [salary, tax]) {
      expect(item.next && weekday(item.next.date), `${item.name} next falls on a weekend: ${JSON.stringify(item.next)}`);
    }
    // The last working day is within the month's last few days.
    const next = new Date(`${salary.next.date}T12:00:00Z`);
    const monthEnd = new Date(Date.UTC(next.getUTCFullYear(), next.getUTCMonth() + 1, 0));
    expect(monthEnd - next <= 4 * 86400000 + 43200000, `Salary's next date is not near the month's end: ${salary.next.date}`);
    await shoot(dev, 'plan-with-items');
    noPageErrors(dev);
  });

  await steps.run('home: the month, and what waits in Review', async () => {
    await needs('GET /home');
    await onPersonal('#/home');
    const { count } = (await service.call(state.token, 'GET', `/api/b/${state.personal}/review/count`)).body;
    const banner = dev.locator('#main a.banner.action[href="#/review"]');
    if (count > 0) {
      expect((await banner.innerText()).trim() === `${count} thing${count === 1 ? '' : 's'} waiting for you in Review.`, `the Review banner: ${await banner.innerText()}`);
    } else {
      expect((await banner.count()) === 0, 'a Review banner with nothing waiting');
    }
    await shoot(dev, 'home');
    noPageErrors(dev);
  });

  await steps.run('forecast chart stepped with the keyboard', async () => {
    await needs('GET /forecast?months=3');
    await onPersonal('#/forecast');
    const chart = dev.locator('.chart-wrap');
    const tip = chart.locator('.tip');
    await chart.focus();
    await tip.waitFor();
    const day = async (key) => {
      await chart.press(key);
      return tip.innerText();
    };
    const first = await day('Home');
    expect(/£/.test(first), `no balance in the first day's tip: ${first}`);
    const second = await day('ArrowRight');
    expect(second !== first, 'ArrowRight did not move to the next day');
    expect((await day('ArrowLeft')) === first, 'ArrowLeft did not come back');
    expect((await day('ArrowLeft')) === first, 'ArrowLeft went before the first day');
    const last = await day('End');
    expect((await day('ArrowRight')) === last, 'ArrowRight went past the last day');
    await shoot(dev, 'forecast');
    await shootPhone(dev, 'forecast');
    // On a phone-sized window the chart's text keeps its size and its date labels never touch.
    await visit(dev, '#/forecast?months=12');
    await dev.setViewportSize({ width: 375, height: 800 });
    try {
      await dev.waitForFunction(() => Number(document.querySelector('.chart')?.getAttribute('viewBox')?.split(' ')[2]) < 400);
      const text = await dev.evaluate(() => {
        const svg = document.querySelector('.chart');
        const scale = svg.getScreenCTM().a;
        const sizes = [...svg.querySelectorAll('text')].map((t) => parseFloat(getComputedStyle(t).fontSize) * scale);
        const dates = [...svg.querySelectorAll('text.axis[text-anchor=middle], text.axis[text-anchor=start]')].map((t) => t.getBoundingClientRect());
        const touching = dates.slice(1).filter((r, i) => r.left < dates[i].right + 2).length;
        return { least: Math.min(...sizes), touching, labels: dates.length };
      });
      expect(text.least >= 11, `chart text at 375 px is ${text.least.toFixed(1)} px`);
      expect(text.labels >= 3 && text.touching === 0, `${text.touching} of ${text.labels} date labels touch the one before at 375 px`);
      // The side navigation slides away as the window narrows.
      await dev.waitForFunction(() => document.querySelector('.side').getBoundingClientRect().right <= 0);
      await dev.locator('.chart-box').screenshot({ path: path.join(shotsDir, `${String(++shotCount).padStart(2, '0')}-forecast-chart-12-months-375.png`) });
    } finally {
      await dev.setViewportSize({ width: 1280, height: 800 });
    }
    noPageErrors(dev);
  });

  await steps.run('transactions: filters, paging and the CSV download', async () => {
    await needs('GET /transactions', 'GET /export.csv', 'GET /imports');
    // Over one page of transactions (200), in a statement with headings.
    const lines = ['Date,Description,Amount'];
    for (let i = 0; i < 230; i++) lines.push(`${String(1 + (i % 28)).padStart(2, '0')}/01/2025,PAGING SHOP ${i},-1.${String(i % 100).padStart(2, '0')}`);
    const many = path.join(scratch, 'many.csv');
    await fs.writeFile(many, lines.join('\n') + '\n');
    await onPersonal('#/import');
    await importFile(state.card, many);
    await dev.getByText(/230 in the file/).waitFor();

    await onPersonal('#/transactions');
    const summary = dev.locator('#main p.muted.small').first();
    const count = async () => Number((await summary.innerText()).match(/^[\d,]+/)?.[0].replace(/,/g, '') ?? NaN);
    /** Changes a filter and waits for the list's summary to say something else. */
    const refilter = async (change) => {
      const before = await summary.innerText();
      await change();
      await dev.waitForFunction((old) => {
        const now = document.querySelector('#main p.muted.small')?.textContent;
        return now && now !== old;
      }, before);
      return count();
    };
    const total = await count();
    expect(total > 200, `only ${total} transactions listed`);
    const rows = dev.locator('.tx-list .tx-main');
    expect((await rows.count()) === 200, `the first page has ${await rows.count()} rows, not 200`);
    // 200 rows draw without 200 category selects; the one used becomes a select and saves.
    const options = await dev.locator('.tx-list option').count();
    expect(options === 0, `the list holds ${options} option elements before any row's category is used`);
    const light = dev.locator('.tx-list button.cat-inline').first();
    await light.focus();
    const select = dev.locator('.tx-list select.cat-inline');
    expect((await select.count()) === 1, `${await select.count()} selects after focusing one row's category`);
    const other = await select.evaluate((s) => [...s.options].find((o) => o.value && o.value !== s.value).value);
    await select.selectOption(other);
    await toastSeen(dev, 'Saved');
    await shoot(dev, 'transactions');
    await dev.getByRole('button', { name: 'Show more' }).click();
    await dev.waitForFunction((n) => document.querySelectorAll('.tx-list .tx-main').length === n, total);
    expect((await dev.getByRole('button', { name: 'Show more' }).count()) === 0, '“Show more” stays after the last page');

    const search = dev.locator('#main input[type=search]');
    const found = await refilter(() => search.fill('PAGING SHOP 7'));
    // "PAGING SHOP 7", "… 70" to "… 79": eleven of the generated rows.
    expect(found === 11 && (await rows.count()) === 11, `search found ${found} (${await rows.count()} rows)`);
    await shoot(dev, 'transactions-search');
    expect((await refilter(() => search.fill(''))) === total, 'clearing the search did not bring all back');
    const accountFilter = dev.locator('#main .filters select').first();
    expect((await refilter(() => accountFilter.selectOption(state.card))) === 230, 'the card filter does not show the 230 card rows');
    await refilter(() => accountFilter.selectOption(''));
    const from = dev.locator('#main .filters input[type=date]').first();
    const to = dev.locator('#main .filters input[type=date]').nth(1);
    await refilter(() => from.fill('2025-01-10'));
    const between = await refilter(() => to.fill('2025-01-10'));
    expect(between > 0 && between < total, `from and to the 10th of January: ${between}`);
    await shoot(dev, 'transactions-dates');

    const download = dev.waitForEvent('download');
    await dev.getByRole('button', { name: 'Export' }).click();
    const file = await download;
    const got = await fs.readFile(await file.path());
    const want = await fetch(`${service.origin}/api/b/${state.personal}/export.csv`, { headers: { Authorization: `Bearer ${state.token}` } });
    expect(Buffer.compare(got, Buffer.from(await want.arrayBuffer())) === 0, 'the download differs from what the service sends');
    expect(got.toString('utf8').split('\n').length > total, 'the CSV has fewer lines than transactions');
    noPageErrors(dev);
  });

  await steps.run('reports: charts, their tables, a category\'s months and the CSV', async () => {
    await needs('GET /reports/months?from=2025-01&to=2025-01', 'GET /reports/balances?from=2025-01-01&to=2025-01-02');
    const api = (method, url, body) => service.call(state.token, method, `/api/b/${state.personal}${url}`, body);
    const { categories } = (await api('GET', '/categories')).body;
    const spending = categories.filter((c) => c.kind === 'expense' && !c.archived).slice(0, 7);
    expect(spending.length >= 3, `too few spending categories: ${JSON.stringify(categories)}`);
    // Spending in the seven whole months before this one, the last of them well above the usual
    // in the first category.
    const { month: current } = (await api('GET', '')).body;
    const monthKey = (n) => {
      const i = Number(current.slice(0, 4)) * 12 + Number(current.slice(5, 7)) - 1 + n;
      return `${Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`;
    };
    const { months } = (await api('GET', `/reports/months?from=${monthKey(-7)}&to=${monthKey(-1)}`)).body;
    for (const [m, month] of months.entries()) {
      for (const [k, c] of spending.entries()) {
        const amount = -(2000 + k * 1500 + m * 100) * (m === months.length - 1 && k === 0 ? 2 : 1);
        const date = new Date(Date.parse(`${month.from}T12:00:00Z`) + k * 86400000).toISOString().slice(0, 10);
        const added = await api('POST', '/transactions', { account_id: state.current, date, amount, payee: `Report shop ${k}`, category_id: c.id });
        expect(added.status === 201, `adding a transaction: ${JSON.stringify(added.body)}`);
      }
    }
    await onPersonal('#/reports?months=6');
    const headings = await dev.locator('#main h2').allInnerTexts();
    expect(JSON.stringify(headings) === JSON.stringify(['Spending by category', 'Income and spending', 'Balances over time', 'What changed']), `headings: ${headings}`);
    const changed = await dev.locator('#main .changed li').first().innerText();
    expect(changed.startsWith(`${spending[0].name}: £`) && changed.includes('more than usual (+'), `what changed: ${changed}`);

    // The spending chart, by keyboard, and the same figures as a table.
    const chart = dev.locator('#main .chart-wrap').first();
    await chart.focus();
    const tip = chart.locator('.tip');
    await tip.waitFor();
    await chart.press('End');
    const last = await tip.innerText();
    await chart.press('ArrowLeft');
    expect((await tip.innerText()) !== last, 'ArrowLeft did not move to the month before');
    const table = dev.locator('#main details.as-table').first();
    await table.locator('summary').click();
    const rows = table.locator('tbody tr');
    await rows.first().waitFor();
    expect((await rows.count()) === 6, `the spending table has ${await rows.count()} months`);
    await shoot(dev, 'reports');
    await shootPhone(dev, 'reports');
    // The balance line steps by keyboard as the forecast's does; on a phone its text keeps its size.
    const line = dev.locator('#rep-balance ~ .chart-wrap');
    await line.focus();
    await line.press('End');
    const now = (await dev.locator('#rep-balance ~ .stats .stat-value').first().innerText()).trim();
    const end = await line.locator('.tip').innerText();
    expect(end.startsWith(now), `the balance chart's last day: ${end}, where the page says now is ${now}`);
    await line.press('Home');
    expect((await line.locator('.tip').innerText()) !== end, 'Home did not move to the first day');
    await dev.setViewportSize({ width: 375, height: 800 });
    try {
      await dev.waitForFunction(() => Number(document.querySelector('#rep-balance ~ .chart-wrap svg')?.getAttribute('viewBox')?.split(' ')[2]) < 400);
      const least = await dev.evaluate(() =>
        Math.min(...[...document.querySelectorAll('.chart')].flatMap((svg) => {
          const scale = svg.getScreenCTM().a;
          return [...svg.querySelectorAll('text')].map((t) => parseFloat(getComputedStyle(t).fontSize) * scale);
        })),
      );
      expect(least >= 11, `chart text at 375 px is ${least.toFixed(1)} px`);
      await line.press('End');
      await dev.locator('#rep-balance').locator('..').screenshot({ path: path.join(shotsDir, `${String(shotCount).padStart(2, '0')}-reports-balance-375.png`) });
    } finally {
      await dev.setViewportSize({ width: 1280, height: 800 });
    }

    // Choosing a category (the biggest, named first) shows its months, with the way to their
    // transactions.
    const biggest = dev.locator('#main .legend a').first();
    const name = (await biggest.innerText()).trim();
    const chosen = spending.find((c) => c.name === name);
    expect(chosen, `the first category named is not one of those spent in: ${name}`);
    await redrawn(dev, () => biggest.click());
    const picked = dev.locator('#main .picked');
    await picked.getByRole('heading', { name: `${name} by month` }).waitFor();
    const link = await picked.locator('tbody a').last().getAttribute('href');
    expect(link.startsWith(`#/transactions?category=${chosen.id}&from=`), `transactions link: ${link}`);
    await shoot(dev, 'reports-category');
    await redrawn(dev, () => picked.locator('tbody a').last().click());
    await dev.locator('.tx-list .tx-main').first().waitFor();
    const listed = await dev.locator('.tx-list').innerText();
    expect(listed.includes('Report shop'), `the category's transactions: ${listed.slice(0, 300)}`);

    // The CSV holds what the page showed.
    await onPersonal('#/reports?months=6');
    const download = dev.waitForEvent('download');
    await dev.getByRole('button', { name: 'Export CSV' }).click();
    const csv = (await fs.readFile(await (await download).path())).toString('utf8');
    const lines = csv.replace(/^\uFEFF/, '').split('\r\n');
    expect(lines[0] === 'Period,Figure,Amount,Budgeted,Transactions', `CSV header: ${lines[0]}`);
    const month = (await api('GET', `/reports/months?from=${lines[1].slice(0, 7)}&to=${lines[1].slice(0, 7)}`)).body.months[0];
    expect(lines[2] === `${month.month},Spending,${(month.spending / 100).toFixed(2)},,`, `CSV spending row: ${lines[2]} for ${JSON.stringify(month)}`);
    const balanceRows = lines.filter((l) => /^\d{4}-\d\d-\d\d,Balance: all accounts,/.test(l));
    expect(balanceRows.length > 0, 'the CSV holds no balances');
    noPageErrors(dev);
  });

  await steps.run('an expired session shows the signed-out screen', async () => {
    await dev.context().clearCookies();
    await dev.context().addCookies([{ name: 'budget_session', value: 'expired-or-made-up', url: service.origin }]);
    await load(dev, '#/accounts');
    expect((await h1(dev)) === 'A budget that keeps itself on track', `after the session ended: ${await h1(dev)}`);
    await shoot(dev, 'session-expired');
    // Signing in again comes back to the frame.
    await dev.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
    // Development sign-in asks for a press of its own page's button.
    await dev.getByRole('button', { name: 'Sign in as the development user' }).click();
    await dev.waitForURL(`${service.origin}/**`);
    await booted(dev);
    await dev.waitForSelector('#main > .page');
    noPageErrors(dev);
  });

  await steps.run('the service stopped mid-session: the page says so, and recovers', async () => {
    // In browser mode the service also serves the page, so a reload cannot draw the client at
    // all; the can't-reach screen on reload is walked in the desktop program instead.
    await visit(dev, '#/settings');
    await service.stop();
    try {
      await dev.getByRole('link', { name: 'Accounts' }).click();
      const retry = dev.locator('#main').getByRole('button', { name: 'Try again' });
      await retry.waitFor();
      await shoot(dev, 'service-stopped');
      await service.start();
      await redrawn(dev, () => retry.click());
      await dev.getByRole('button', { name: 'Add an account' }).waitFor();
    } finally {
      if (!service.proc || service.proc.exitCode !== null || service.proc.signalCode !== null) await service.start();
    }
    noPageErrors(dev);
  });

  await steps.run('sign out', async () => {
    await dev.getByRole('button', { name: 'Your account' }).click();
    await dev.getByText('Sign out').click();
    await dev.getByRole('heading', { name: 'A budget that keeps itself on track' }).waitFor();
    await load(dev);
    expect((await h1(dev)) === 'A budget that keeps itself on track', 'still signed in after signing out');
    const me = await fetch(`${service.origin}/api/me`, { headers: { Cookie: (await dev.context().cookies()).map((c) => `${c.name}=${c.value}`).join('; ') } });
    expect(me.status === 401 || !(await me.json()).signedIn, 'the service still accepts the old cookie');
    noPageErrors(dev);
  });
} finally {
  for (const c of contexts) await c.close().catch(() => {});
  await service.remove();
  await fs.rm(scratch, { recursive: true, force: true });
}
process.exitCode = steps.failed ? 1 : 0;
