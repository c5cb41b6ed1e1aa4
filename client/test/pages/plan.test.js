import { beforeEach, describe, expect, test, vi } from 'vitest';
import planPage, { describeSchedule, openPlanEditor } from '../../src/pages/plan.js';
import { B, button, choose, openDialog, openTestBudget, settle, showTestFrame, texts, writes } from './fake-service-and-frame.js';

const sched = (over) => ({ freq: 'monthly', start: '2025-03-15', end: null, day: null, last_working: false, shift: 'none', ...over });

test.each([
  [{}, 'Monthly on the 15th'],
  [{ day: -1 }, 'Monthly on the last day'],
  [{ day: 22, last_working: true }, 'Last working day of each month'],
  [{ day: 22 }, 'Monthly on the 22nd'],
  [{ day: 1 }, 'Monthly on the 1st'],
  [{ day: 13 }, 'Monthly on the 13th'],
  [{ freq: 'once' }, 'Once, 15 Mar 2025'],
  [{ freq: 'quarterly', day: 1 }, 'Every 3 months from 15 Mar'],
  [{ freq: 'four_weekly' }, 'Every 4 weeks from 15 Mar'],
])('schedule %o reads "%s"', (over, text) => expect(describeSchedule(sched(over))).toBe(text));

const ITEMS = [
  { id: 'p1', name: 'Salary', amount: 250000, schedule: sched({ day: -1 }), category_id: 'c1', account_id: 'a1', match: '', tolerance_pct: 5, active: true, created_by: 'ai', next: { date: '2025-03-31' }, last_paid: { date: '2025-02-28', amount: 249000 } },
  { id: 'p2', name: 'Gym', amount: -3000, schedule: sched({ freq: 'weekly' }), category_id: null, account_id: null, match: 'GYM', active: false, created_by: 'user', next: null, last_paid: null },
];
const DUE = {
  today: '2025-03-14',
  due: [
    { date: '2025-03-01', name: 'Rent', amount: -90000, paid_by: 't1', late: true },
    { date: '2025-03-05', name: 'Phone', amount: -2000, paid_by: null, late: true },
    { date: '2025-03-14', name: 'Gym', amount: -3000, paid_by: '', late: false },
    { date: '2025-03-15', name: 'Bus', amount: -1000, paid_by: null, late: false },
  ],
};
const LISTS = { accounts: [{ id: 'a1', name: 'Current' }], categories: [{ id: 'c1', name: 'Pay', kind: 'income' }] };

async function draw({ budget = {}, planned = ITEMS, due = DUE, routes = {} } = {}) {
  const calls = await openTestBudget({ ...LISTS, budget }, { [`GET ${B}/planned`]: { planned }, [`GET ${B}/planned/due`]: due, ...routes });
  const page = document.createElement('div');
  document.body.append(page);
  await planPage(page, new URLSearchParams());
  return { page, calls };
}

beforeEach(() => document.body.replaceChildren());

describe('plan page', () => {
  test('this month with its state chips, and the two lists', async () => {
    const { page } = await draw();
    expect(page.querySelector('.card-box h2').textContent).toBe('March 2025: £0.00 in, −£960.00 out');
    expect(texts(page, '.due-list .chip')).toEqual(['Paid', 'Not seen', 'Due', 'Coming']);
    const [income, out] = page.querySelectorAll('.grid2 .card-box');
    const salary = income.querySelector('li.plan-item');
    expect(texts(salary, 'button.plan-main > span')).toEqual([
      'SalaryAI',
      'Monthly on the last day · Pay · Current',
      'Next: 31 Mar · Last paid 28 Feb (£2,490.00)',
    ]);
    expect(salary.querySelector('a').getAttribute('href')).toBe('#/transactions?planned=p1');
    expect(salary.querySelector('a').className).toBe('num strong good');
    const gym = out.querySelector('li');
    expect(gym.className).toBe('plan-item inactive');
    expect(texts(gym, 'button.plan-main > span')).toEqual(['GymPaused', 'Every week from 15 Mar', 'No more dates']);
  });

  test('an item of £0 is listed with money out and opens in the editor', async () => {
    const free = { ...ITEMS[1], id: 'p3', name: 'Free trial', amount: 0, active: true };
    const { page } = await draw({ planned: [...ITEMS, free] });
    const out = page.querySelectorAll('.grid2 .card-box')[1];
    expect(texts(out, 'li span.strong')).toEqual(['GymPaused', 'Free trial']);
    out.querySelectorAll('button.plan-main')[1].click();
    const dlg = openDialog();
    expect(dlg.querySelector('h2').textContent).toBe('Edit Free trial');
    expect(button(dlg, 'Delete')).toBeDefined();
  });

  test('empty lists and a reader who may not manage', async () => {
    const { page } = await draw({ budget: { can_manage: false }, planned: [ITEMS[1]], due: { today: '2025-03-14', due: [] } });
    expect(page.querySelector('.card-box h2').textContent).toBe('March 2025: £0.00 in, £0.00 out');
    expect(texts(page, 'p.muted').slice(1)).toEqual(['Nothing planned this month yet.', 'Add your salary or other income.']);
    expect(button(page, 'Add')).toBeUndefined();
    expect(page.querySelector('button.plan-main').disabled).toBe(true);
  });
});

describe('plan editor', () => {
  const routes = { [`GET ${B}/planned`]: { planned: ITEMS }, [`GET ${B}/planned/due`]: DUE };
  async function save(item, edit = () => {}) {
    const calls = await openTestBudget(LISTS, { ...routes, [`POST ${B}/planned`]: {}, [`PATCH ${B}/planned/p1`]: {} });
    await showTestFrame('#/plan');
    openPlanEditor(item);
    const dlg = openDialog();
    edit(dlg);
    button(dlg, 'Save').click();
    await settle();
    return { calls, dlg };
  }
  const q = (dlg, label) => [...dlg.querySelectorAll('label.field')].find((f) => f.firstChild.textContent === label).querySelector('input, select');

  test('a new item starts monthly, out, 10 %, active; its body has every field', async () => {
    const { calls, dlg } = await save(null, (dlg) => {
      expect(dlg.querySelector('h2').textContent).toBe('Add to the plan');
      expect(dlg.querySelector('label.check')).toBeNull();
      expect(q(dlg, 'Allowed difference (%)').value).toBe('10');
      q(dlg, 'Name').value = 'Rent';
      q(dlg, 'Amount (£)').value = '900';
    });
    expect(dlg.isConnected).toBe(false);
    const [sent] = writes(calls);
    expect(sent).toMatchObject({ method: 'POST', url: `${B}/planned` });
    // The page is drawn again after the save.
    await vi.waitFor(() => expect(calls.filter((c) => c.url === `${B}/planned/due`)).toHaveLength(2));
    expect(sent.body).toEqual({
      name: 'Rent',
      amount: -90000,
      category_id: null,
      account_id: null,
      match: '',
      tolerance_pct: 10,
      active: true,
      schedule: { freq: 'monthly', start: '2025-03-14', end: null, day: null, last_working: false, shift: 'none' },
    });
  });

  test.each([
    ['lw', null, true],
    ['-1', -1, false],
    ['', null, false],
    ['22', 22, false],
  ])('day choice "%s" sends day %s and last_working %s', async (choice, day, lastWorking) => {
    const { calls } = await save(ITEMS[0], (dlg) => choose(q(dlg, 'Day of the month'), choice));
    expect(writes(calls)[0].method).toBe('PATCH');
    expect(writes(calls)[0].body.schedule).toMatchObject({ day, last_working: lastWorking });
  });

  test('an existing item shows its values; a hidden day is still sent; an empty difference is 0', async () => {
    const item = { ...ITEMS[0], schedule: sched({ last_working: true, end: '2026-01-01', shift: 'before' }) };
    const { calls } = await save(item, (dlg) => {
      expect(dlg.querySelector('h2').textContent).toBe('Edit Salary');
      expect(q(dlg, 'Direction').value).toBe('in');
      expect(q(dlg, 'Amount (£)').value).toBe('2500.00');
      expect(q(dlg, 'Day of the month').value).toBe('lw');
      const freq = q(dlg, 'How often');
      choose(freq, 'weekly');
      expect(q(dlg, 'Day of the month').closest('div').hidden).toBe(true);
      q(dlg, 'Allowed difference (%)').value = '';
      dlg.querySelector('label.check input').checked = false;
    });
    expect(writes(calls)[0].body).toMatchObject({
      amount: 250000,
      tolerance_pct: 0,
      active: false,
      category_id: 'c1',
      account_id: 'a1',
      schedule: { freq: 'weekly', end: '2026-01-01', day: null, last_working: true, shift: 'before' },
    });
  });

  test('a bad amount stays in the editor', async () => {
    const { calls, dlg } = await save(null, (dlg) => (q(dlg, 'Amount (£)').value = '5p'));
    expect(writes(calls)).toHaveLength(0);
    expect(dlg.querySelector('p.bad.small').textContent).toBe('Amount: enter an amount like 12.50.');
  });

  test('delete asks with the name in curly quotes', async () => {
    const calls = await openTestBudget(LISTS, { ...routes, [`DELETE ${B}/planned/p1`]: {} });
    await showTestFrame('#/plan');
    openPlanEditor(ITEMS[0]);
    const editor = openDialog();
    button(editor, 'Delete').click();
    const confirm = openDialog();
    expect(confirm.querySelector('p').textContent).toBe('Delete “Salary” from the plan? Payments already matched to it stay, unmatched.');
    button(confirm, 'Delete').click();
    await settle();
    expect(writes(calls)).toMatchObject([{ method: 'DELETE', url: `${B}/planned/p1` }]);
    expect(editor.isConnected).toBe(false);
  });
});
