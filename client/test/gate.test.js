import { describe, test, expect, beforeEach, vi } from 'vitest';
import { start, showSignedOut, showFailure, toastServiceErrors } from '../src/gate.js';
import { ServiceError } from '../src/api.js';
import { fakeService, desktopShell, resetShells } from './helpers.js';

// The frame is tested on its own; here it only has to show that the gate chose it.
vi.mock('../src/frame.js', () => ({
  showFrame: vi.fn(() => document.getElementById('app').replaceChildren(Object.assign(document.createElement('div'), { className: 'frame' }))),
  stopFrame: vi.fn(),
}));
vi.mock('../src/signin.js', () => ({ signIn: vi.fn(), signOut: vi.fn() }));
const { signIn } = await import('../src/signin.js');

const app = () => document.getElementById('app');
const heading = () => app().querySelector('h1')?.textContent;
const buttons = () => [...app().querySelectorAll('button')].map((b) => b.textContent);
const me = (budgets) => ({ signedIn: true, name: 'Ada', email: 'a@x', website: 'https://w', budgets });
const personal = { id: 'p1', name: 'Mine', personal: true };
const house = { id: 'h1', name: 'Our house', personal: false };
const record = (over) => ({ id: 'p1', name: 'Mine', personal: true, can_manage: true, terms: true, set_up: true, role: 'owner', ...over });
const lists = (id) => ({ [`GET /api/b/${id}/accounts`]: { accounts: [] }, [`GET /api/b/${id}/categories`]: { categories: [], groups: [] } });

let reload;
beforeEach(() => {
  resetShells();
  document.body.append(Object.assign(document.createElement('div'), { id: 'app' }));
  reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {});
  window.happyDOM.setURL('http://budget.test/');
});

describe('start', () => {
  test.each([
    ['401 shows the signed-out screen', { status: 401, body: { error: 'Sign in.' } }, 'A budget that keeps itself on track'],
    ['signedIn false shows the signed-out screen', { signedIn: false }, 'A budget that keeps itself on track'],
    ['another refusal shows can’t reach', { status: 500, body: null }, "Can't reach Ostrel Budget"],
    ['a failed connection shows can’t reach', new TypeError('Failed to fetch'), "Can't reach Ostrel Budget"],
    ['no budgets shows no budget', me([]), 'No budget yet'],
  ])('%s, and the shell is not told it is ready', async (_, answer, title) => {
    const invoke = desktopShell();
    fakeService({ 'GET /api/me': answer });
    await start();
    expect(heading()).toBe(title);
    expect(invoke.mock.calls.filter(([command]) => command === 'app_ready')).toEqual([]);
  });

  test('the signed-out screen has both buttons and an empty error line; no budget has none', async () => {
    fakeService({ 'GET /api/me': { status: 401, body: null } });
    await start();
    expect(buttons()).toEqual(['Sign in with Ostrel ID', 'Create a free Ostrel ID']);
    expect(app().querySelector('p.bad[role="alert"]').textContent).toBe('');
    expect(app().querySelectorAll('img.logo.light-only, img.logo.dark-only')).toHaveLength(2);
    fakeService({ 'GET /api/me': me([]) });
    await start();
    expect(buttons()).toEqual([]);
  });

  test('terms not accepted: the terms screen first, then app_ready once', async () => {
    const invoke = desktopShell();
    fakeService({ 'GET /api/me': me([personal]), 'GET /api/b/p1': record({ terms: false }) });
    await start();
    expect(heading()).toBe('Before you start');
    expect(invoke.mock.calls).toEqual([['app_ready', {}]]);
  });

  test('a set-up budget opens the frame; browser mode never calls the shell', async () => {
    fakeService({ 'GET /api/me': me([personal]), 'GET /api/b/p1': record(), ...lists('p1') });
    await start();
    expect(app().querySelector('.frame')).not.toBeNull();
  });

  test('a failure after /api/me reaches the caller with the service’s text', async () => {
    fakeService({ 'GET /api/me': me([personal]), 'GET /api/b/p1': { status: 503, body: { error: 'Budget store is busy.' } } });
    await expect(start()).rejects.toThrow('Budget store is busy.');
  });

  test('can’t reach in the desktop program: the sentence of the service it could not start', async () => {
    const invoke = desktopShell(async (command) =>
      command === 'app_info' ? { version: '1.0.0', platform: 'linux', service_error: 'Cannot listen on 127.0.0.1:8787.' } : null);
    fakeService({ 'GET /api/me': new TypeError('Failed to fetch') });
    await start();
    await vi.waitFor(() => expect(app().querySelector('p.muted').textContent).toBe('Cannot listen on 127.0.0.1:8787.'));
    expect(heading()).toBe("Can't reach Ostrel Budget");
    expect(buttons()).toEqual(['Try again']);
    // Without one (the service is elsewhere), the usual sentence stays.
    invoke.mockImplementation(async () => ({ version: '1.0.0', platform: 'linux' }));
    await start();
    await new Promise((r) => setTimeout(r, 0));
    expect(app().querySelector('p.muted').textContent).toBe('Check your connection and try again.');
  });

  test('can’t reach: Try again reloads, and so does the first online event only', async () => {
    fakeService({ 'GET /api/me': new TypeError('offline') });
    await start();
    app().querySelector('button').click();
    window.dispatchEvent(new Event('online'));
    window.dispatchEvent(new Event('online'));
    expect(reload).toHaveBeenCalledTimes(2);
  });
});

describe('signed-out screen', () => {
  test('a failed sign-in writes its text into the error line and keeps both buttons', async () => {
    signIn.mockRejectedValueOnce('Sign-in was cancelled.').mockRejectedValueOnce(new Error('Nope.'));
    showSignedOut();
    const [login, signup] = app().querySelectorAll('button');
    login.click();
    await vi.waitFor(() => expect(app().querySelector('.bad').textContent).toBe('Sign-in was cancelled.'));
    signup.click();
    await vi.waitFor(() => expect(app().querySelector('.bad').textContent).toBe('Nope.'));
    expect(signIn.mock.calls).toEqual([[false], [true]]);
    expect(reload).not.toHaveBeenCalled();
    expect(document.querySelector('.toast')).toBeNull();
  });

  test('in app mode a finished sign-in reloads the page', async () => {
    desktopShell();
    signIn.mockResolvedValueOnce(undefined);
    showSignedOut();
    app().querySelector('button').click();
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });
});

describe('terms and setup', () => {
  const startWith = async (budgets, rec, extra = {}) => {
    localStorage.clear();
    const svc = fakeService({ 'GET /api/me': me(budgets), [`GET /api/b/${rec.id}`]: rec, ...lists(rec.id), ...extra });
    await start();
    return svc;
  };

  test('a household’s terms name it; one budget means no picker; two budgets show it', async () => {
    await startWith([house], record({ id: 'h1', name: 'Our house', personal: false, terms: false }));
    expect(heading()).toBe('Before you start: Our house');
    expect(app().querySelector('select')).toBeNull();
    await startWith([personal, house], record({ terms: false }));
    expect([...app().querySelectorAll('select option')].map((o) => [o.textContent, o.selected])).toEqual([['Mine', true], ['Our house', false]]);
  });

  test('the terms link shows the privacy address without its scheme', async () => {
    await startWith([personal], record({ terms: false }));
    const link = app().querySelector('.terms a');
    expect([link.textContent, link.getAttribute('href'), link.getAttribute('rel')]).toEqual(['ostrel.example/privacy', 'https://ostrel.example/privacy', 'noopener']);
    expect(app().querySelectorAll('.terms li strong')).toHaveLength(5);
  });

  test('Continue unticked still posts accept false; a refusal stays on the screen with the service’s text', async () => {
    const { calls } = await startWith([personal], record({ terms: false }), {
      'POST /api/b/p1/terms': { status: 422, body: { error: 'Tick the box to accept the terms.' } },
    });
    app().querySelector('.btn.big').click();
    await vi.waitFor(() => expect(app().querySelector('.bad').textContent).toBe('Tick the box to accept the terms.'));
    expect(calls.find((c) => c.method === 'POST').body).toEqual({ accept: false });
    expect(heading()).toBe('Before you start');
  });

  test('someone who does not manage the budget cannot accept or set up', async () => {
    await startWith([personal, house], record({ terms: false, can_manage: false }));
    expect(app().querySelector('#terms-ok')).toBeNull();
    expect(app().textContent).toContain("Ask this budget's owner to accept the terms first.");
    expect(buttons()).toEqual([]);
    await startWith([personal, house], record({ set_up: false, can_manage: false }));
    expect(heading()).toBe('Almost ready');
    expect(app().querySelector('select')).not.toBeNull();
  });

  test('accepting moves on to setup; creating the budget opens Accounts with its form', async () => {
    let accepted = false;
    let setUp = false;
    const { calls } = await startWith([personal, house], record({ terms: false, set_up: false }), {
      'GET /api/b/p1': () => record({ terms: accepted, set_up: setUp }),
      'POST /api/b/p1/terms': () => { accepted = true; return {}; },
      'POST /api/b/p1/setup': () => { setUp = true; return {}; },
    });
    app().querySelector('#terms-ok').click();
    app().querySelector('.btn.big').click();
    await vi.waitFor(() => expect(heading()).toBe('Set up your budget'));
    // A manager gets no budget picker here: the only select is the month's start day.
    expect(app().querySelectorAll('select')).toHaveLength(1);
    const options = [...app().querySelectorAll('option')].map((o) => o.textContent);
    expect(options).toHaveLength(28);
    expect([options[0], options[1], options[20], options[27]]).toEqual(['1st (calendar months)', '2nd', '21st', '28th']);
    app().querySelector('select').value = '25';
    app().querySelector('.btn.big').click();
    await vi.waitFor(() => expect(app().querySelector('.frame')).not.toBeNull());
    expect(calls.find((c) => c.url.endsWith('/setup')).body).toEqual({ month_start: 25, starter: true });
    expect(location.hash).toBe('#/accounts?new=1');
  });

  test('choosing another budget in the picker opens it and runs the gate again', async () => {
    await startWith([personal, house], record({ terms: false }), {
      'GET /api/b/h1': record({ id: 'h1', name: 'Our house', personal: false }),
      ...lists('h1'),
    });
    const select = app().querySelector('select');
    select.value = 'h1';
    select.dispatchEvent(new Event('change'));
    await vi.waitFor(() => expect(app().querySelector('.frame')).not.toBeNull());
    expect(localStorage.getItem('ostrel-budget-current')).toBe('h1');
  });
});

describe('a session that ends while the program is open', () => {
  test.each([['app mode', true], ['browser mode', false]])(
    '%s: any later 401 clears the token, closes dialogs and menus, and shows the signed-out screen',
    async (_, app_) => {
      if (app_) desktopShell();
      localStorage.setItem('ostrel-budget-token', 'old');
      fakeService({ 'GET /api/me': me([personal]), 'GET /api/b/p1': record(), ...lists('p1'),
        'GET /api/b/p1/home': { status: 401, body: { error: 'Your session has ended. Please sign in again.' } } });
      await start();
      expect(app().querySelector('.frame')).not.toBeNull();
      document.body.append(document.createElement('dialog'));
      const { request } = await import('../src/api.js');
      await expect(request('GET', '/api/b/p1/home')).rejects.toMatchObject({ status: 401 });
      expect(heading()).toBe('A budget that keeps itself on track');
      expect(document.querySelector('dialog')).toBeNull();
      expect(localStorage.getItem('ostrel-budget-token')).toBe(app_ ? null : 'old');
      const { stopFrame } = await import('../src/frame.js');
      expect(stopFrame).toHaveBeenCalled();
    });

  test('a 401 while the budget opens ends on the signed-out screen, not the failure screen', async () => {
    fakeService({ 'GET /api/me': me([personal]), 'GET /api/b/p1': { status: 401, body: { error: 'Your session has ended. Please sign in again.' } } });
    await start().catch(showFailure);
    expect(heading()).toBe('A budget that keeps itself on track');
  });
});

describe('failures', () => {
  test('the failure screen shows the message, or the thrown value as text, with Try again', () => {
    showFailure(new ServiceError(500));
    expect(app().querySelector('p.muted').textContent).toBe('The server said 500.');
    showFailure('plain text');
    expect(app().querySelector('p.muted').textContent).toBe('plain text');
    app().querySelector('button').click();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  test('uncaught ServiceErrors become toasts; other errors do not', () => {
    const event = (reason) => Object.assign(new Event('unhandledrejection'), { reason });
    toastServiceErrors(event(new ServiceError(409, 'That rule already exists.')));
    toastServiceErrors(event(new TypeError('x is undefined')));
    expect([...document.querySelectorAll('.toast span')].map((s) => s.textContent)).toEqual(['That rule already exists.']);
  });
});
