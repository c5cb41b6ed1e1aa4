import { describe, test, expect, vi, beforeEach, afterEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button, json, BUDGET } from './fake-budget-service.js';
import settingsPage from '../../src/pages/settings.js';
import { setMe } from '../../src/session.js';
import { refresh } from './fake-frame.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const SESSIONS = [
  { id: 's1', label: 'Firefox on Linux', current: true, last_used: new Date().toISOString() },
  { id: 's2', label: 'Phone', current: false, last_used: new Date().toISOString() },
];
const MEMBERS = [
  { name: 'Ada', email: 'ada@example.org', you: true, role: 'owner' },
  { name: '', email: 'bob@example.org', you: false, role: 'member' },
];

beforeEach(() => {
  vi.clearAllMocks();
  document.body.replaceChildren();
  setMe({ signedIn: true, name: 'Ada', email: 'ada@example.org', website: 'https://site.example', budgets: [] });
});
afterEach(() => { delete window.__OSTREL_SHELL__; });

async function page(budget = {}, routes = {}) {
  const calls = await openTestBudget({ budget }, { 'GET /members': { members: MEMBERS }, 'GET /api/sessions': SESSIONS, ...routes });
  const box = await draw(settingsPage);
  const [auto, slider, replan, unexpected, late, summaries] = box.querySelectorAll('section')[0].querySelectorAll('input');
  return { calls, box, auto, slider, replan, unexpected, late, summaries, start: box.querySelector('section select') };
}

describe('the form', () => {
  test('shows the stored values', async () => {
    const f = await page();
    expect([f.auto.checked, f.slider.value, f.slider.min, f.slider.max, f.replan.checked, f.unexpected.value, f.late.value, f.summaries.checked, f.start.value])
      .toEqual([true, '80', '50', '99', true, '50.00', '3', false, '1']);
    expect(f.slider.parentElement.className).toBe('range');
    expect(f.slider.nextSibling.textContent).toBe('80%');
    f.slider.value = '93';
    f.slider.dispatchEvent(new Event('input'));
    expect(f.slider.nextSibling.textContent).toBe('93%');
    expect(texts(f.start, 'option').slice(0, 4).concat(texts(f.start, 'option').slice(20, 23), texts(f.start, 'option').at(-1)))
      .toEqual(['1st', '2nd', '3rd', '4th', '21st', '22nd', '23rd', '28th']);
    expect(f.box.querySelector('.banner')).toBeNull();
  });

  test('"Save settings" sends all seven fields, reopens the budget and redraws', async () => {
    const f = await page({}, { 'PUT /settings': {} });
    f.auto.checked = false;
    f.unexpected.value = '0';
    f.late.value = '';
    f.start.value = '25';
    button(f.box, 'Save settings').click();
    await settle();
    await settle();
    expect(f.calls.filter((c) => c.method !== 'GET' || c.path === '/api/b/b1').map((c) => [c.method, c.path, c.body])).toEqual([
      ['PUT', '/settings', { ai_auto: false, ai_threshold: 0.8, replan: true, summaries: false, unexpected_pence: 0, late_days: 0, month_start: 25 }],
      ['GET', '/api/b/b1', undefined],
    ]);
    expect(texts(document, '.toast span')).toEqual(['Saved.']);
    expect(refresh).toHaveBeenCalled();
  });

  test('Enter in a field saves as the button does, once', async () => {
    const f = await page({}, { 'PUT /settings': {} });
    f.late.value = '4';
    f.late.form.requestSubmit();
    await settle();
    await settle();
    expect(f.calls.filter((c) => c.method === 'PUT').map((c) => c.body.late_days)).toEqual([4]);
  });

  test.each(['', '-5', 'lots'])('unplanned spending of "%s" is refused before anything is sent', async (typed) => {
    const f = await page();
    f.unexpected.value = typed;
    button(f.box, 'Save settings').click();
    await settle();
    expect(f.box.querySelector('[role=alert]').textContent).toBe('Unplanned spending: enter an amount like 50.');
    expect(f.calls.filter((c) => c.method === 'PUT')).toEqual([]);
  });

  test('a refusal shows next to the button and keeps what was set', async () => {
    const f = await page({}, { 'PUT /settings': json({ error: 'Only owners may do that.' }, 403) });
    f.start.value = '9';
    button(f.box, 'Save settings').click();
    await settle();
    expect(f.box.querySelector('.row-end [role=alert]').textContent).toBe('Only owners may do that.');
    expect(f.start.value).toBe('9');
    expect(refresh).not.toHaveBeenCalled();
  });

  test('a member sees every value read-only with the owners-and-admins note', async () => {
    const f = await page({ can_manage: false, ai: false });
    expect([...f.box.querySelectorAll('input, select')].every((c) => c.disabled)).toBe(true);
    expect(button(f.box, 'Save settings')).toBeUndefined();
    expect(f.box.textContent).toContain("Only this budget's owners and admins can change settings.");
    expect(f.box.querySelector('.banner').textContent).toBe("The AI isn't available on this server right now: everything waits for you in Review.");
  });
});

describe('people, data, sessions and the version line', () => {
  const section = (box, title) => [...box.querySelectorAll('section')].find((s) => s.querySelector('h2').textContent === title);

  test('a personal budget has only its text under People', async () => {
    const { box } = await page();
    const people = section(box, 'People');
    expect(people.textContent).toBe('PeopleThis is your personal budget: only you can see it. To share a budget with your household, make a household budget (top of the page › New household budget).');
  });

  test('a household lists its members and the invite link', async () => {
    const { box } = await page({ personal: false, manage_url: 'https://accounts.example/org/1' });
    const people = section(box, 'People');
    expect([...people.querySelectorAll('li')].map((li) => [li.querySelector('.grow').textContent, li.querySelector('.chip').textContent])).toEqual([
      ['Ada (you) ada@example.org', 'owner'],
      ['bob@example.org bob@example.org', 'member'],
    ]);
    const invite = people.querySelector('a.btn.ghost');
    expect([invite.textContent, invite.href, invite.target, invite.rel]).toEqual(['Invite or remove people (Ostrel Accounts)', 'https://accounts.example/org/1', '_blank', 'noopener']);
  });

  test('members that cannot be loaded leave an empty list without a message', async () => {
    const { box } = await page({ personal: false }, { 'GET /members': json({}, 500) });
    expect(section(box, 'People').querySelectorAll('li')).toHaveLength(0);
    expect(section(box, 'People').querySelector('a')).toBeNull();
  });

  test('in browser mode the sessions are listed, with no "Sign out" for this one', async () => {
    const { box, calls } = await page({}, { 'DELETE /api/sessions/s2': {} });
    const rows = section(box, "Where you're signed in").querySelectorAll('li');
    expect([...rows].map((r) => r.textContent.replace(/Today, \d\d:\d\d/, 'T'))).toEqual(['Firefox on Linux (this one)T', 'PhoneTSign out']);
    button(rows[1], 'Sign out').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'DELETE', path: '/api/sessions/s2' });
    expect(refresh).toHaveBeenCalled();
  });

  test.each([
    ['desktop mode', () => { window.__OSTREL_SHELL__ = { invoke: vi.fn() }; }, {}],
    ['no sessions', () => {}, { 'GET /api/sessions': [] }],
    ['sessions that cannot be loaded', () => {}, { 'GET /api/sessions': json({}, 500) }],
  ])('no sessions section in %s', async (_, arrange, routes) => {
    arrange();
    const { box } = await page({}, routes);
    expect(section(box, "Where you're signed in")).toBeUndefined();
  });

  test('your data and the version line', async () => {
    const { box } = await page();
    const links = section(box, 'Your data').querySelectorAll('a');
    expect([links[0].getAttribute('href'), links[0].textContent, links[1].textContent, links[1].rel])
      .toEqual(['#/transactions', 'Export transactions (Transactions › Export)', 'Download or delete everything (My Ostrel account)', 'noopener']);
    expect(links[1].href).toMatch(/\/account\/$/);
    const last = box.lastChild;
    expect(last.textContent).toBe('Ostrel Budget 1.0.0 · Terms · Privacy · Cookies');
    expect(last.querySelector('a').href).toBe('https://site.example/terms');
    expect([...last.querySelectorAll('a')].every((a) => a.target === '_blank' && a.rel === 'noopener')).toBe(true);
  });
});
