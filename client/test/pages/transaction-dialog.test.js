import { beforeEach, describe, expect, test, vi } from 'vitest';
import { changeBody, openAddTransaction, openTransaction } from '../../src/pages/transaction-dialog.js';
import { B, button, choose, openDialog, openTestBudget, settle, texts } from './fake-service-and-frame.js';

const LISTS = {
  accounts: [{ id: 'a1', name: 'Current' }, { id: 'a2', name: 'Savings' }],
  categories: [{ id: 'c1', name: 'Food', group_id: null, kind: 'expense' }, { id: 'c2', name: 'Fun', group_id: null, kind: 'expense' }],
};
const PLAN = { planned: [{ id: 'p1', name: 'Rent', amount: -90000 }, { id: 'p2', name: 'Pay', amount: 250000 }] };

const base = {
  id: 't1',
  date: '2025-03-14',
  amount: -1250,
  payee: 'Shop',
  description: 'CARD 1',
  account_id: 'a1',
  category_id: 'c1',
  cat_source: 'ai',
  cat_confidence: 0.874,
  transfer_id: null,
  planned_id: 'p1',
  planned_date: '2025-03-01',
  memo: null,
  source: 'import',
  import_id: 'i7',
};

async function open(over = {}, detail = {}, patch = {}) {
  const calls = await openTestBudget(LISTS, {
    [`GET ${B}/transactions/t1`]: { transaction: { ...base, ...over }, transfer_pair: null, changes: [], ...detail },
    [`GET ${B}/planned`]: PLAN,
    [`PATCH ${B}/transactions/t1`]: patch,
  });
  const onChange = vi.fn();
  await openTransaction('t1', onChange);
  return { calls, onChange, dlg: openDialog() };
}

beforeEach(() => document.body.replaceChildren());

describe('change body', () => {
  const tx = { category_id: 'c1', planned_id: 'p1', planned_date: '2025-03-01', transfer_id: null };
  const same = { memo: '', category_id: 'c1', planned_id: 'p1', planned_date: '2025-03-01' };
  test.each([
    ['nothing changed', {}, { memo: '' }],
    ['category taken away', { category_id: null }, { memo: '', category_id: null }],
    ['plan link removed', { planned_id: null }, { memo: '', planned_id: null, planned_date: '2025-03-01' }],
    ['only the due date', { planned_date: '2025-02-01' }, { memo: '', planned_id: 'p1', planned_date: '2025-02-01' }],
  ])('%s', (_, change, body) => expect(changeBody(tx, { ...same, ...change })).toEqual(body));

  test('an unlinked transaction with no choice sends no plan fields, whatever the date', () => {
    expect(changeBody({ ...tx, planned_id: null, planned_date: null }, { ...same, planned_id: null, planned_date: '2025-03-14' })).toEqual({ memo: '' });
  });
  test('a transfer never sends a category', () => {
    expect(changeBody({ ...tx, transfer_id: 'x' }, { ...same, category_id: 'c2' })).toEqual({ memo: '' });
  });
});

describe('transaction dialog', () => {
  test('facts, fields and actions of an imported transaction', async () => {
    const { dlg } = await open({}, {
      changes: [
        { data: { summary: 'Put in Food', reason: 'like last time' }, status: 'applied', at: '2024-01-01T10:00:00Z' },
        { data: { summary: 'Matched' }, status: 'odd', at: '2024-01-01T10:00:00Z' },
      ],
    });
    expect(dlg.className).toBe('dlg wide');
    expect(dlg.querySelector('h2').textContent).toBe('Shop');
    expect(texts(dlg, '.facts dt')).toEqual(['Amount', 'Date', 'Account', 'Description', 'From']);
    expect(texts(dlg, '.facts dd')).toEqual(['−£12.50', 'Friday, 14 March 2025', 'Current', 'CARD 1', 'A statement import']);
    expect(dlg.querySelector('.facts a').getAttribute('href')).toBe('#/transactions?import=i7');
    expect(dlg.querySelector('.hint-text').textContent).toBe('Chosen by the AI (87% sure). Change it and the AI learns.');
    expect(texts(dlg, '.field > span:first-child')).toEqual(['Category', 'Paid a planned item', 'Date it was due', 'Note']);
    expect(texts(dlg, '.field select')[1]).toBe('Not a planned paymentRent (−£900.00)Pay (+£2,500.00)');
    expect(dlg.querySelector('summary').textContent).toBe('What happened to it (2)');
    expect(texts(dlg, '.history li')).toEqual([expect.stringMatching(/^Put in Food — like last time done · /), expect.stringMatching(/^Matched odd · /)]);
    expect(texts(dlg, '.dlg-actions button')).toEqual(["It's a transfer", 'Cancel', 'Save']);
  });

  test('saving untouched sends only the note; a learned answer says so', async () => {
    const { calls, onChange, dlg } = await open({}, {}, { learned: true });
    button(dlg, 'Save').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'PATCH', body: { memo: '' } });
    expect(document.querySelector('.toast span').textContent).toBe('Saved. The AI will put this payee there from now on.');
    expect(onChange).toHaveBeenCalledOnce();
    expect(dlg.isConnected).toBe(false);
  });

  test('a refused save stays open with the message', async () => {
    const { onChange, dlg } = await open({}, {}, { status: 422, error: 'That category is archived.' });
    button(dlg, 'Save').click();
    await settle();
    expect(dlg.isConnected).toBe(true);
    expect(dlg.querySelector('p.bad.small').textContent).toBe('That category is archived.');
    expect(onChange).not.toHaveBeenCalled();
  });

  test('a hand-added transfer: banner instead of category, delete offered, no "It\'s a transfer"', async () => {
    const { calls, onChange, dlg } = await open(
      { source: 'manual', transfer_id: 'x', payee: '', description: '', planned_id: null, planned_date: null },
      { transfer_pair: { amount: 1250, account_id: 'a2', date: '2025-03-14' } },
    );
    expect(dlg.querySelector('h2').textContent).toBe('Transaction');
    expect(texts(dlg, '.facts dd').slice(3)).toEqual(['Added by hand', '+£12.50 in Savings on 2025-03-14']);
    expect(dlg.querySelector('input[type=date]').value).toBe('2025-03-14');
    expect(texts(dlg, '.dlg-actions button')).toEqual(['Delete', 'Cancel', 'Save']);
    button(dlg, 'Not a transfer').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'PATCH', body: { transfer: false } });
    expect(onChange).toHaveBeenCalledOnce();
  });
});

describe('add a transaction', () => {
  async function add(direction, typed) {
    const calls = await openTestBudget(LISTS, { [`POST ${B}/transactions`]: {} });
    const onChange = vi.fn();
    openAddTransaction(onChange);
    const dlg = openDialog();
    const [account, dir] = dlg.querySelectorAll('select');
    expect(account.value).toBe('a1');
    expect(dlg.querySelector('input[type=date]').value).toBe('2025-03-14');
    choose(dir, direction);
    dlg.querySelector('input.money-in').value = typed;
    button(dlg, 'Add').click();
    await settle();
    return { calls, dlg, onChange };
  }

  test.each([
    ['in', '-12.50', 1250],
    ['out', '-12.50', -1250],
    ['out', '12.50', -1250],
    ['out', '0', 0],
  ])('%s with "%s" sends %i', async (direction, typed, amount) => {
    const { calls, onChange } = await add(direction, typed);
    expect(calls.at(-1).body).toEqual({ account_id: 'a1', date: '2025-03-14', amount, payee: '', category_id: null, memo: '' });
    expect(onChange).toHaveBeenCalledOnce();
  });

  test.each(['', '12.345'])('amount "%s" never reaches the service', async (typed) => {
    const { calls, dlg, onChange } = await add('out', typed);
    expect(calls).toHaveLength(0);
    expect(dlg.querySelector('p.bad.small').textContent).toBe('Amount: enter an amount like 12.50.');
    expect(onChange).not.toHaveBeenCalled();
  });

  test('an archived account is never chosen first', async () => {
    await openTestBudget({ accounts: [{ id: 'a0', name: 'Old', archived: true }, { id: 'a2', name: 'Joint' }] });
    openAddTransaction(vi.fn());
    const account = openDialog().querySelector('select');
    expect(account.value).toBe('a2');
    expect([...account.options].map((o) => o.value)).toEqual(['a2']);
  });

  test('with no accounts it sends the user to add one', async () => {
    await openTestBudget({});
    location.hash = '';
    openAddTransaction(vi.fn());
    expect(openDialog()).toBeUndefined();
    expect(document.querySelector('.toast span').textContent).toBe('Add an account first.');
    expect(location.hash).toBe('#/accounts?new=1');
  });
});
