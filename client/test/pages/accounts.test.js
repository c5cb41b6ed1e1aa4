import { describe, test, expect, vi, beforeEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button } from './fake-budget-service.js';
import accountsPage, { accountLine } from '../../src/pages/accounts.js';
import { refresh } from '../../src/frame.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const ACCOUNTS = [
  { id: 'a1', name: 'Current', kind: 'current', bank: 'Bank A', balance: 12000, count: 1, last_date: '2025-03-10', archived: false, opening_pence: 500, opening_date: '2025-01-01' },
  { id: 'a2', name: 'Card', kind: 'credit', bank: '', balance: -3000, count: 0, archived: false, opening_pence: 0, opening_date: '2025-02-01' },
  { id: 'a3', name: 'Old', kind: 'savings', bank: '', balance: 99900, count: 0, archived: true, opening_pence: 0, opening_date: '2024-01-01' },
];

beforeEach(() => {
  vi.clearAllMocks();
  document.body.replaceChildren();
  history.replaceState(null, '', '#/accounts');
});

const dialogOpen = () => document.querySelector('dialog');

describe('the list', () => {
  test('rows, words by count and the total without archived accounts', async () => {
    await openTestBudget({ accounts: ACCOUNTS });
    const box = await draw(accountsPage);
    expect(texts(box, '.acct .muted.small')).toEqual([
      'Current account · Bank A · 1 transaction · latest 10 Mar',
      'Credit card · 0 transactions',
      'Savings · 0 transactions',
    ]);
    expect(box.querySelector('.acct.archived').textContent).toContain('Archived');
    expect(box.querySelector('.row.total').textContent).toBe('Total£90.00');
    expect(box.querySelectorAll('.acct .num.bad')).toHaveLength(1);
    expect([...box.querySelectorAll('a.btn')].map((a) => a.getAttribute('href'))).toEqual(['#/import?account=a1', '#/import?account=a2', '#/import?account=a3']);
  });

  test('an unknown kind is shown as its key', () => {
    expect(accountLine({ kind: 'pension', count: 2 })).toBe('pension · 2 transactions');
  });

  test('a member sees balances and Import links but cannot add or edit, and ?new=1 opens nothing', async () => {
    await openTestBudget({ budget: { can_manage: false }, accounts: ACCOUNTS });
    const box = await draw(accountsPage, 'new=1');
    await settle();
    expect(button(box, 'Add an account')).toBeUndefined();
    expect(button(box, 'Edit')).toBeUndefined();
    expect(texts(box, 'a.btn')).toEqual(['Import', 'Import', 'Import']);
    expect(dialogOpen()).toBeNull();
  });

  test('no accounts shows the empty block', async () => {
    await openTestBudget();
    const box = await draw(accountsPage);
    expect(box.querySelector('.empty').textContent).toBe('No accounts yet.');
  });
});

describe('?new=1', () => {
  test('opens the add form once and takes the key out of the address', async () => {
    await openTestBudget({ accounts: ACCOUNTS });
    history.replaceState(null, '', '#/accounts?new=1');
    await draw(accountsPage, 'new=1');
    expect(dialogOpen()).toBeNull(); // only once the page is in place
    await settle();
    expect(dialogOpen().querySelector('h2').textContent).toBe('Add an account');
    expect(location.hash).toBe('#/accounts');
    dialogOpen().querySelector('.dlg-head button').click();
    await draw(accountsPage, new URLSearchParams(location.hash.split('?')[1] || '').toString());
    await settle();
    expect(dialogOpen()).toBeNull();
  });

  test('does not open a second dialog over an open one', async () => {
    await openTestBudget({ accounts: ACCOUNTS });
    const other = document.createElement('dialog');
    await draw(accountsPage, 'new=1');
    document.body.append(other);
    other.setAttribute('open', '');
    await settle();
    expect(document.querySelectorAll('dialog')).toHaveLength(1);
  });
});

describe('the form', () => {
  async function openForm(name, routes = {}) {
    const calls = await openTestBudget({ accounts: ACCOUNTS }, routes);
    const box = await draw(accountsPage);
    if (name) box.querySelectorAll('.acct')[ACCOUNTS.findIndex((a) => a.name === name)].querySelector('button').click();
    else button(box, 'Add an account').click();
    const dlg = dialogOpen();
    const inputs = dlg.querySelectorAll('input, select');
    return { calls, dlg, name: inputs[0], kind: inputs[1], bank: inputs[2], date: inputs[3], balance: inputs[4] };
  }

  test('a new account starts on the budget\'s today with 0.00, and a blank balance adds 0', async () => {
    const f = await openForm(null, { 'POST /accounts': {} });
    expect([f.kind.value, f.date.value, f.balance.value]).toEqual(['current', '2025-03-14', '0.00']);
    f.name.value = 'Pot';
    f.balance.value = '';
    button(f.dlg, 'Add').click();
    await settle();
    expect(f.calls.find((c) => c.method === 'POST').body).toEqual({ name: 'Pot', kind: 'current', bank: '', opening_pence: 0, opening_date: '2025-03-14' });
    expect(dialogOpen()).toBeNull();
    expect(texts(document, '.toast span')).toEqual(['Added. Next: import a statement for it.']);
    expect(refresh).toHaveBeenCalled();
  });

  test.each([
    ['abc', 'Balance: enter an amount like 12.50.', null],
    ['\u221240', '', -4000],
  ])('a balance of %s', async (typed, message, pence) => {
    const f = await openForm(null, { 'POST /accounts': {} });
    // The form puts the focus on the name as it opens; a person presses Add only after that.
    await vi.waitFor(() => expect(document.activeElement).toBe(f.name));
    f.balance.value = typed;
    button(f.dlg, 'Add').click();
    await settle();
    const post = f.calls.find((c) => c.method === 'POST');
    if (pence === null) {
      expect(post).toBeUndefined();
      expect(f.dlg.querySelector('[role=alert]').textContent).toBe(message);
      expect(document.activeElement).toBe(f.balance);
      expect(dialogOpen()).toBe(f.dlg);
    } else {
      expect(post.body.opening_pence).toBe(pence);
    }
  });

  test('saving an existing account sends its values and gives no toast; a refusal stays in the form', async () => {
    let refuse = true;
    const f = await openForm('Current', { 'PATCH /accounts/a1': () => (refuse ? new Response('', { status: 422 }) : {}) });
    expect([f.name.value, f.date.value, f.balance.value, f.dlg.querySelector('h2').textContent]).toEqual(['Current', '2025-01-01', '5.00', 'Edit Current']);
    button(f.dlg, 'Save').click();
    await settle();
    expect(f.dlg.querySelector('[role=alert]').textContent).toBe('The server said 422.');
    refuse = false;
    button(f.dlg, 'Save').click();
    await settle();
    expect(f.calls.filter((c) => c.method === 'PATCH').at(-1).body).toEqual({ name: 'Current', kind: 'current', bank: 'Bank A', opening_pence: 500, opening_date: '2025-01-01' });
    expect(dialogOpen()).toBeNull();
    expect(document.querySelector('.toast')).toBeNull();
  });

  test.each([
    ['Current', 'Archive', { archived: true }, 'Archived.'],
    ['Old', 'Unarchive', { archived: false }, undefined],
  ])('%s offers %s', async (name, label, body, toastText) => {
    const f = await openForm(name, { 'PATCH /accounts/a1': {}, 'PATCH /accounts/a3': {} });
    expect(button(f.dlg, 'Delete')).toBeUndefined();
    button(f.dlg, label).click();
    await settle();
    expect(f.calls.find((c) => c.method === 'PATCH').body).toEqual(body);
    expect(document.querySelector('.toast span')?.textContent).toBe(toastText);
    expect(dialogOpen()).toBeNull();
  });

  test('an empty account offers Delete, which asks first', async () => {
    const f = await openForm('Card', { 'DELETE /accounts/a2': {} });
    expect(button(f.dlg, 'Archive')).toBeUndefined();
    button(f.dlg, 'Delete').click();
    const confirm = [...document.querySelectorAll('dialog')].at(-1);
    expect(confirm.textContent).toContain('Delete Card?');
    expect(button(confirm, 'Delete').className).toBe('btn danger');
    button(confirm, 'Delete').click();
    await settle();
    expect(f.calls.some((c) => c.method === 'DELETE' && c.path === '/accounts/a2')).toBe(true);
    expect(dialogOpen()).toBeNull();
  });
});
