import { describe, test, expect, beforeEach, afterEach, vi } from 'vitest';
import { fakeService, resetShells } from './helpers.js';

// Pages are faked: each route draws its own name, or does what a test sets for it.
const behaviour = {};
const pageFor = (id) => async (container, query) => {
  if (behaviour[id]) return behaviour[id](container, query);
  container.append(`page ${id}`);
};

const { showFrame, stopFrame, render, routeId, pollStatus, budgetMenu } = await import('../src/frame.js');
const session = await import('../src/session.js');

const me = { signedIn: true, name: 'Ada Lovelace', email: 'ada@example.com', website: 'https://ostrel.example', budgets: [{ id: 'b1', name: 'Mine', personal: true }, { id: 'h1', name: 'Our house', personal: false }] };
const record = (over) => ({ id: 'b1', name: 'Mine', personal: true, role: 'owner', can_manage: true, terms: true, set_up: true, ...over });

let status;
const main = () => document.getElementById('main');
const currentLinks = () => [...document.querySelectorAll('.side-link.on')].map((a) => a.textContent);
// Changes the address without a hashchange event, so each test decides when to render.
const setHash = (hash) => history.replaceState(null, '', hash || '#');
const go = async (hash) => {
  setHash(hash);
  await render();
};

async function openFrame(over = {}) {
  status = { count: 0, working: false };
  fakeService({
    'GET /api/b/b1': record(over),
    'GET /api/b/b1/accounts': { accounts: [] },
    'GET /api/b/b1/categories': { categories: [], groups: [] },
    'GET /api/b/b1/review/count': () => ({ count: status.count }),
    'GET /api/b/b1/jobs': () => ({ working: status.working }),
    'GET /api/b/h1': record({ id: 'h1', name: 'Our house', personal: false, role: 'member' }),
    'GET /api/b/h1/accounts': { accounts: [] },
    'GET /api/b/h1/categories': { categories: [], groups: [] },
    'GET /api/b/h1/review/count': { count: 0 },
    'GET /api/b/h1/jobs': { working: false },
  });
  session.setMe(me);
  await session.openBudget('b1');
  const wiring = { pageFor, onSignOut: vi.fn(), onBudgetOpened: async () => showFrame(wiring) };
  showFrame(wiring);
  await vi.waitFor(() => expect(main().textContent).not.toBe(''));
}

beforeEach(async () => {
  resetShells();
  for (const k of Object.keys(behaviour)) delete behaviour[k];
  document.body.append(Object.assign(document.createElement('div'), { id: 'app' }));
  window.happyDOM.setURL('http://budget.test/#/home');
});
afterEach(() => vi.useRealTimers());

describe('routes', () => {
  test.each([
    ['#/transactions?account=a1', 'transactions'],
    ['#budget', 'budget'],
    ['', 'home'],
    ['#/', 'home'],
    ['#/review?kind=x?y', 'review'],
  ])('%s is %s', (hash, id) => {
    window.happyDOM.setURL('http://budget.test/' + hash);
    expect(routeId()).toBe(id);
  });

  test('the query reaches the page, up to a second question mark', async () => {
    await openFrame();
    let seen;
    behaviour.budget = (c, q) => { seen = [...q.entries()]; };
    await go('#/budget?month=2025-03&x=1?junk=2');
    expect(seen).toEqual([['month', '2025-03'], ['x', '1']]);
  });

  test('an unknown route shows Home, titled so, with no side link current', async () => {
    await openFrame();
    await go('#/unknown');
    expect(main().textContent).toBe('page home');
    expect(document.title).toBe('Home · Ostrel Budget');
    expect(currentLinks()).toEqual([]);
    await go('#/log');
    expect(document.title).toBe('AI log · Ostrel Budget');
    expect(currentLinks()).toEqual(['AI log']);
    expect(document.querySelector('.side-link.on').getAttribute('aria-current')).toBe('page');
  });

  test('a page that throws shows its text with Try again, which renders again', async () => {
    await openFrame();
    const { ServiceError } = await import('../src/api.js');
    let fail = true;
    behaviour.rules = (c) => { if (fail) throw new ServiceError(403, 'Only managers can see rules.'); c.append('rules ok'); };
    await go('#/rules');
    expect(main().querySelector('.empty p').textContent).toBe('Only managers can see rules.');
    fail = false;
    main().querySelector('.empty .btn').click();
    await vi.waitFor(() => expect(main().textContent).toBe('rules ok'));
  });

  test('a slow page shows Loading… after 150 ms; a newer render wins over it', async () => {
    await openFrame();
    window.onhashchange = null; // this test alone decides when renders start
    vi.useFakeTimers();
    let finishSlow;
    behaviour.forecast = (c) => new Promise((resolve) => { finishSlow = () => { c.append('slow forecast'); resolve(); }; });
    setHash('#/forecast');
    const slow = render();
    await vi.advanceTimersByTimeAsync(149);
    expect(main().textContent).toBe('page home');
    await vi.advanceTimersByTimeAsync(1);
    expect(main().querySelector('.loading[aria-busy="true"]').textContent).toBe('Loading…');
    setHash('#/plan');
    await render();
    finishSlow();
    await slow;
    expect(main().textContent).toBe('page plan');
  });
});

describe('status poll', () => {
  test.each([
    [100, false, '99+', '100'],
    [7, false, '7', '7'],
    [0, true, '', ''],
  ])('a review count of %i: badge hidden %s, badge %j, side count %j', async (count, hidden, badge, side) => {
    await openFrame();
    status.count = count;
    await pollStatus();
    const el = document.querySelector('.badge');
    expect(el.hidden).toBe(hidden);
    if (!hidden) expect(el.textContent).toBe(badge);
    expect(document.getElementById('side-review').textContent).toBe(side);
  });

  test('a failed poll changes nothing', async () => {
    await openFrame();
    status.count = 3;
    await pollStatus();
    fakeService({});
    await pollStatus();
    expect(document.querySelector('.badge').textContent).toBe('3');
  });

  test.each([
    ['plan', 0, 0],
    ['transactions', 1, 1],
  ])('the AI finishing on %s: %i toast, %i extra render', async (route, toasts, renders) => {
    await openFrame();
    let drawn = 0;
    behaviour[route] = (c) => { drawn++; c.append(route); };
    await go('#/' + route);
    drawn = 0;
    status.working = true;
    await pollStatus();
    expect(document.querySelector('.ai-dot').hidden).toBe(false);
    status.working = false;
    await pollStatus();
    await pollStatus();
    expect(document.querySelector('.ai-dot').hidden).toBe(true);
    await vi.waitFor(() => expect(drawn).toBe(renders));
    expect(document.querySelectorAll('.toast')).toHaveLength(toasts);
    if (toasts) expect(document.querySelector('.toast span').textContent).toBe('The AI has finished looking at your budget.');
  });

  test('polls every 15 seconds, with one timer after a budget switch', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await openFrame();
    const { fetch } = { fetch: globalThis.fetch };
    const polls = () => fetch.mock.calls.filter(([u]) => String(u).endsWith('/jobs')).length;
    const before = polls();
    vi.advanceTimersByTime(15000);
    expect(polls()).toBe(before + 1);
    budgetMenu(document.querySelector('.budget-btn'));
    const items = [...document.querySelectorAll('.menu-item')];
    expect(items.map((b) => b.textContent)).toEqual(['Mine', 'Our house (household)', 'New household budget…']);
    expect(items[0].querySelectorAll('svg')).toHaveLength(2);
    items[1].click();
    await vi.waitFor(() => expect(document.querySelector('.budget-name').textContent).toBe('Our house'));
    expect(document.querySelector('.side-foot').textContent).toBe('Household · member');
    const switched = fetch.mock.calls.length;
    vi.advanceTimersByTime(15000);
    await vi.waitFor(() => expect(fetch.mock.calls.slice(switched).map(([u]) => String(u)).filter((u) => u.endsWith('/jobs'))).toEqual(['/api/b/h1/jobs']));
  });
});

describe('frame', () => {
  test('once stopped (terms or setup replaced it), the frame neither polls nor follows the address', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await openFrame();
    stopFrame();
    const calls = globalThis.fetch.mock.calls.length;
    vi.advanceTimersByTime(60000);
    await pollStatus();
    expect(globalThis.fetch.mock.calls.length).toBe(calls);
    expect(window.onhashchange).toBeNull();
  });

  test('top bar, account menu and narrow-screen navigation', async () => {
    await openFrame();
    expect(document.querySelector('.avatar').textContent).toBe('AL');
    expect(document.querySelector('.side-foot').textContent).toBe('Personal budget');
    expect([...document.querySelectorAll('.side-label')].map((s) => s.textContent)).toEqual(['Home', 'Transactions', 'Budget', 'Plan', 'Forecast', 'Reports', 'Import', 'Review', 'AI log', 'Rules', 'Accounts', 'Settings']);
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    document.querySelector('.avatar').click();
    const items = [...document.querySelectorAll('.menu-item')];
    expect(items.map((b) => b.textContent)).toEqual(['ada@example.com', 'Settings', 'About Ostrel Budget', 'Sign out']);
    items[0].click();
    expect(open).toHaveBeenCalledWith('https://id.ostrel.example/account/', '_blank', 'noopener');
    document.querySelector('.topbar .only-narrow').click();
    expect(document.body.classList.contains('nav-open')).toBe(true);
    document.querySelector('.side-link').click();
    expect(document.body.classList.contains('nav-open')).toBe(false);
  });
});
