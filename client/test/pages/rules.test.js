import { describe, test, expect, vi, beforeEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button, json } from './fake-budget-service.js';
import rulesPage, { direction } from '../../src/pages/rules.js';
import { refresh } from './fake-frame.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const ACCOUNTS = [{ id: 'a1', name: 'Current', kind: 'current', archived: false }, { id: 'a2', name: 'Card', kind: 'credit', archived: false }];
const CATEGORIES = [{ id: 'c1', name: 'Groceries', kind: 'expense', group_id: null }];
const rule = (more) => ({ id: 'r1', op: 'contains', text: 'TESCO', amount_min: null, amount_max: null, account_id: null, category_id: 'c1', source: 'user', hits: 0, ...more });

beforeEach(() => {
  vi.clearAllMocks();
  document.body.replaceChildren();
});

async function page(rules, routes = {}) {
  const calls = await openTestBudget({ accounts: ACCOUNTS, categories: CATEGORIES }, { 'GET /rules': { rules }, ...routes });
  return { calls, box: await draw(rulesPage) };
}

test.each([
  [null, null, 'any'],
  [1, null, 'in'],
  [null, -1, 'out'],
  [1, -1, 'out'],
  [5, -5, 'any'],
])('amount_min %s and amount_max %s read back as %s', (amount_min, amount_max, want) => {
  expect(direction({ amount_min, amount_max })).toBe(want);
});

test('each rule reads as a sentence', async () => {
  const { box } = await page([
    rule({ hits: 1, amount_max: -1, amount_min: 1, account_id: 'a2' }),
    rule({ op: 'starts', text: 'AMZN', amount_min: 1, category_id: null, source: 'learned' }),
    rule({ op: 'equals', category_id: 'gone', hits: 12 }),
  ]);
  expect(texts(box, '.rule-list li .grow')).toEqual([
    'Payee or description contains “TESCO” (money out) in Card → Groceries · yours · used 1 time',
    'Payee or description starts with “AMZN” (money in) → (category removed) · learned · used 0 times',
    'Payee or description is exactly “TESCO” → Unknown category · yours · used 12 times',
  ]);
  expect(box.querySelector('.grow strong').textContent).toBe('Groceries');
});

test('no rules yet', async () => {
  const { box } = await page([]);
  expect(box.querySelector('.empty').textContent).toBe('No rules yet.');
});

describe('the editor', () => {
  const fields = () => {
    const dlg = document.querySelector('dialog');
    const [op, words, dir, account, category] = dlg.querySelectorAll('select, input');
    return { dlg, op, words, dir, account, category };
  };

  test('a new rule: empty presets; "Any account" and "Choose…" send null; saved without applying', async () => {
    const { calls, box } = await page([], { 'POST /rules': {} });
    button(box, 'Add a rule').click();
    const f = fields();
    expect(f.dlg.querySelector('h2').textContent).toBe('New rule');
    expect([f.op.value, f.words.value, f.words.placeholder, f.dir.value, f.account.value, f.category.value]).toEqual(['contains', '', 'e.g. TESCO', 'any', '', '']);
    expect(texts(f.dir, 'option')).toEqual(['In or out', 'Money out', 'Money in']);
    expect(button(f.dlg, 'Delete')).toBeUndefined();
    f.words.value = 'NETFLIX';
    button(f.dlg, 'Save').click();
    await settle();
    expect(calls.filter((c) => c.method !== 'GET')).toEqual([
      { method: 'POST', path: '/rules', body: { text: 'NETFLIX', op: 'contains', direction: 'any', category_id: null, account_id: null } },
    ]);
    expect(document.querySelector('.toast')).toBeNull();
    expect(document.querySelector('dialog')).toBeNull();
    expect(refresh).toHaveBeenCalled();
  });

  test.each([
    [3, 'Used on 3 transactions.'],
    [1, 'Used on 1 transaction.'],
    [0, undefined],
  ])('saving an existing rule applies it; %s used', async (applied, toastText) => {
    const { calls, box } = await page([rule({ amount_max: -1, amount_min: 1, account_id: 'a1' })], {
      'PATCH /rules/r1': {}, 'POST /rules/r1/apply': { applied },
    });
    button(box, 'Edit').click();
    const f = fields();
    expect([f.op.value, f.words.value, f.dir.value, f.account.value, f.category.value]).toEqual(['contains', 'TESCO', 'out', 'a1', 'c1']);
    button(f.dlg, 'Save').click();
    await settle();
    expect(calls.filter((c) => c.method !== 'GET').map((c) => [c.method, c.path, c.body])).toEqual([
      ['PATCH', '/rules/r1', { text: 'TESCO', op: 'contains', direction: 'out', category_id: 'c1', account_id: 'a1' }],
      ['POST', '/rules/r1/apply', undefined],
    ]);
    expect(document.querySelector('.toast span')?.textContent).toBe(toastText);
  });

  test('an apply that fails after saving shows in the editor, which stays open', async () => {
    const { box } = await page([rule()], { 'PATCH /rules/r1': {}, 'POST /rules/r1/apply': json({ error: 'Try again later.' }, 503) });
    button(box, 'Edit').click();
    button(fields().dlg, 'Save').click();
    await settle();
    expect(fields().dlg.querySelector('[role=alert]').textContent).toBe('Try again later.');
    expect(refresh).not.toHaveBeenCalled();
  });

  test('"Delete" asks, then deletes and closes', async () => {
    const { calls, box } = await page([rule()], { 'DELETE /rules/r1': {} });
    button(box, 'Edit').click();
    const { dlg } = fields();
    button(dlg, 'Delete').click();
    const confirm = [...document.querySelectorAll('dialog')].at(-1);
    expect(confirm.textContent).toContain('Delete this rule?');
    expect(button(confirm, 'Delete').className).toBe('btn danger');
    button(confirm, 'Delete').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'DELETE', path: '/rules/r1' });
    expect(document.querySelector('dialog')).toBeNull();
  });
});
