import { describe, test, expect, beforeEach, vi } from 'vitest';
import * as session from '../src/session.js';
import { fakeService, resetShells } from './helpers.js';


const me = (budgets) => ({ signedIn: true, name: 'Ada', email: 'ada@example.com', website: 'https://ostrel.example', budgets });
const personal = { id: 'p1', name: 'Mine', personal: true };
const house = { id: 'h1', name: 'Our house', personal: false };

const LISTS = {
  'GET /api/b/b1/accounts': {
    accounts: [
      { id: 'a1', name: 'Current', archived: false },
      { id: 'a2', name: 'Old card', archived: true },
      { id: 'a3', name: 'Savings', archived: false },
    ],
  },
  'GET /api/b/b1/categories': {
    groups: [{ id: 'g1', name: 'Bills' }, { id: 'g2', name: 'Fun' }],
    categories: [
      { id: 'c1', name: 'Rent', group_id: 'g1', kind: 'expense' },
      { id: 'c2', name: 'Gym', group_id: 'g2', kind: 'expense', archived: true },
      { id: 'c3', name: 'Salary', group_id: null, kind: 'income' },
      { id: 'c4', name: 'Cinema', group_id: 'g2', kind: 'expense' },
      { id: 'c5', name: 'Gifts in', kind: 'income' },
    ],
  },
};

async function openWithLists(extra = {}) {
  fakeService({ 'GET /api/b/b1': { id: 'b1', name: 'Mine', terms: true, can_manage: true }, ...LISTS, ...extra });
  await session.openBudget('b1');
}

const optionTree = (select) =>
  [...select.children].map((c) => (c.tagName === 'OPTGROUP' ? [c.label, [...c.children].map((o) => o.textContent)] : c.textContent));

beforeEach(resetShells);

describe('choosing the budget', () => {
  test.each([
    ['the stored budget when still listed', [personal, house], 'h1', 'h1'],
    ['the personal budget when the stored one is gone', [house, personal], 'gone', 'p1'],
    ['the first budget when none is personal', [house, { ...house, id: 'h2' }], 'gone', 'h1'],
    ['nothing without budgets', [], 'h1', undefined],
  ])('%s', (_, budgets, stored, picked) => {
    localStorage.setItem('ostrel-budget-current', stored);
    session.setMe(me(budgets));
    expect(session.pickBudget()).toBe(picked);
  });

  test('an unreadable storage counts as no stored budget', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('denied'); });
    session.setMe(me([house, personal]));
    expect(session.pickBudget()).toBe('p1');
    vi.restoreAllMocks();
  });
});

describe('opening a budget', () => {
  test('remembers it, loads the record and both lists; budgetRequest puts the path in front', async () => {
    await openWithLists({ 'GET /api/b/b1/month/2025-03': { ok: 1 } });
    expect(localStorage.getItem('ostrel-budget-current')).toBe('b1');
    expect(session.budget.name).toBe('Mine');
    expect(session.accounts).toHaveLength(3);
    expect(session.groups.map((g) => g.id)).toEqual(['g1', 'g2']);
    expect(session.budgetPath()).toBe('/api/b/b1');
    expect(await session.budgetRequest('GET', '/month/2025-03')).toEqual({ ok: 1 });
    expect(session.canManage()).toBe(true);
  });

  test('before the terms are accepted the lists are not fetched', async () => {
    const { calls } = fakeService({ 'GET /api/b/b2': { id: 'b2', terms: false } });
    await session.openBudget('b2');
    expect(calls.map((c) => c.url)).toEqual(['/api/b/b2']);
  });

  test('a failed list request changes nothing and reaches the caller', async () => {
    await openWithLists();
    fakeService({ ...LISTS, 'GET /api/b/b1/categories': { status: 500, body: { error: 'Down.' } } });
    await expect(session.reloadLists()).rejects.toThrow('Down.');
    expect(session.categories).toHaveLength(5);
  });

  test('lookups: unknown ids and missing ids', async () => {
    await openWithLists();
    expect([session.categoryName('c1'), session.categoryName('zz'), session.categoryName(null)]).toEqual(['Rent', 'Unknown category', '']);
    expect([session.accountName('a1'), session.accountName('zz'), session.accountName(undefined)]).toEqual(['Current', 'Account', '']);
  });
});

describe('selects', () => {
  beforeEach(() => openWithLists());

  test('categories by group, ungrouped last under Other, archived left out', () => {
    const s = session.categorySelect('c1');
    expect(optionTree(s)).toEqual(['No category', ['Bills', ['Rent']], ['Fun', ['Cinema']], ['Other', ['Salary', 'Gifts in']]]);
    expect(s.value).toBe('c1');
    expect(s.className).toBe('input');
  });

  test('a selected archived category is offered, marked; withArchived offers them all', () => {
    expect(optionTree(session.categorySelect('c2', { none: 'Choose…' }))).toEqual(['Choose…', ['Bills', ['Rent']], ['Fun', ['Gym (archived)', 'Cinema']], ['Other', ['Salary', 'Gifts in']]]);
    expect(session.categorySelect('c2').value).toBe('c2');
    expect(optionTree(session.categorySelect('', { withArchived: true }))[2]).toEqual(['Fun', ['Gym (archived)', 'Cinema']]);
  });

  test('kind income leaves out groups without income categories', () => {
    expect(optionTree(session.categorySelect(null, { kind: 'income' }))).toEqual(['No category', ['Other', ['Salary', 'Gifts in']]]);
  });

  test('accounts: no empty choice without none; archived only when selected', () => {
    expect(optionTree(session.accountSelect(null))).toEqual(['Current', 'Savings']);
    expect(session.accountSelect(null).value).toBe('a1');
    const withNone = session.accountSelect('a2', { none: 'All accounts' });
    expect(optionTree(withNone)).toEqual(['All accounts', 'Current', 'Old card', 'Savings']);
    expect(withNone.value).toBe('a2');
  });
});

describe('new household', () => {
  const answer = async (text) => {
    await vi.waitFor(() => expect(document.querySelector('dialog input')).not.toBeNull());
    document.querySelector('dialog input').value = text;
    document.querySelector('dialog form').dispatchEvent(new Event('submit', { cancelable: true }));
  };

  test('cancelled or empty names ask the service nothing', async () => {
    const { calls } = fakeService({});
    const done = session.newHousehold();
    await answer('   ');
    expect(await done).toBe(false);
    expect(calls).toHaveLength(0);
  });

  test('creates, reloads me, opens the new budget and says so', async () => {
    const { calls } = fakeService({
      'POST /api/households': { id: 'b9' },
      'GET /api/me': me([personal, { id: 'b9', name: 'Our house', personal: false }]),
      'GET /api/b/b9': { id: 'b9', name: 'Our house', terms: false },
    });
    const done = session.newHousehold();
    await answer(' Our house ');
    expect(await done).toBe(true);
    expect(calls[0].body).toEqual({ name: 'Our house' });
    expect(session.me.budgets).toHaveLength(2);
    expect(session.budget.id).toBe('b9');
    expect(document.querySelector('.toast span').textContent).toBe('Household created. Invite people to it in Ostrel Accounts (Settings › People).');
  });
});
