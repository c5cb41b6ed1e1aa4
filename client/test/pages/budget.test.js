import { beforeEach, describe, expect, test, vi } from 'vitest';
import { worthSuggesting } from '../../src/pages/budget.js';
import { coverChoice, openCategoryEditor, renameGroup } from '../../src/pages/category-editor.js';
import { B, button, choose, openDialog, openTestBudget, settle, showTestFrame, texts, writes } from './fake-service-and-frame.js';

const LISTS = {
  groups: [{ id: 'g1', name: 'Bills' }, { id: 'g2', name: 'Empty' }],
  categories: [
    { id: 'rent', name: 'Rent', group_id: 'g1', kind: 'expense', protected: true },
    { id: 'food', name: 'Food', group_id: 'g1', kind: 'expense', flexible: true },
    { id: 'gym', name: 'Gym', group_id: 'g1', kind: 'expense', archived: true },
    { id: 'old', name: 'Old', group_id: 'g1', kind: 'expense', archived: true },
    { id: 'pay', name: 'Pay', group_id: null, kind: 'income' },
  ],
};

const MONTH = {
  from: '2025-03-01',
  to: '2025-03-31',
  previous: '2025-02',
  next: '2025-04',
  totals: { income_budgeted: 0, income_received: 100000, income_planned_left: 50000, budgeted: 200000, spent: 150000, planned_left: 60000, uncategorised_out: 0 },
  categories: [
    { category_id: 'food', budgeted: 0, spent: 9500, planned_left: 0, left: -9500, status: 'over', from_plan: true, set_by: 'ai' },
    { category_id: 'rent', budgeted: 4500, spent: 0, planned_left: 4500, left: 0, status: 'near', from_plan: true },
    { category_id: 'gym', budgeted: 0, spent: 100, planned_left: 0, left: -100 },
    { category_id: 'pay', budgeted: 0, spent: 100000, planned_left: 50000, left: 0 },
  ],
};

async function draw({ query = '', budget = {}, month = MONTH, routes = {} } = {}) {
  const calls = await openTestBudget({ ...LISTS, budget }, { [`GET ${B}/month/2025-03`]: month, [`GET ${B}/month/2024-11`]: month, ...routes });
  const page = await showTestFrame(`#/budget${query && '?' + query}`);
  return { page, calls };
}

beforeEach(() => {
  document.body.replaceChildren();
  location.hash = '#/budget';
});

describe('budget page', () => {
  test('the current month: stats, groups, rows and their chips', async () => {
    const { page } = await draw();
    expect(page.querySelector('h1').textContent).toBe('March 2025');
    expect(button(page, 'This month')).toBeUndefined();
    expect(texts(page, '.stat dt')).toEqual(['Income expected', 'Budgeted to spend', 'Spent', 'Still planned', 'Left']);
    expect(texts(page, '.stat-value')).toEqual(['£1,500.00', '£2,000.00', '£1,500.00', '£600.00', '-£100.00']);
    expect(page.querySelector('.banner')).toBeNull();
    expect(texts(page, 'tr.group-row > th > span:first-child')).toEqual(['Bills', 'Empty', 'Other']);
    expect(texts(page, 'tr.cat-tr a.cat-link')).toEqual(['Rent', 'Food', 'Gym', 'Pay']);
    expect(page.querySelector('a.cat-link').getAttribute('href')).toBe('#/transactions?category=rent&from=2025-03-01');
    const [rent, food, gym, pay] = page.querySelectorAll('tr.cat-tr');
    expect(texts(rent, '.chip')).toEqual(['Protected']);
    expect(texts(food, '.chip')).toEqual(['AI']);
    expect(gym.className).toBe('cat-tr archived');
    expect(texts(gym, '.chip')).toEqual(['Fixed']);
    // Left column: warning, over with the minus sign, income's received plus planned.
    expect(rent.lastChild.className).toBe('num strong warn-text');
    expect(food.lastChild).toMatchObject({ className: 'num strong bad', textContent: '−£95.00' });
    expect(pay.lastChild.textContent).toBe('£1,500.00');
    expect(pay.querySelector('.meter')).toBeNull();
    expect(pay.querySelector('.only-narrow-block').textContent).toBe('£1,000.00 received · £500.00 planned');
    expect(rent.querySelector('.meter')).not.toBeNull();
    // Inputs: plan amounts in the plan style, an empty one for a zero plan amount.
    expect(rent.querySelector('input').className).toBe('input money-in sm from-plan');
    expect(rent.querySelector('input').value).toBe('45.00');
    expect(food.querySelector('input').value).toBe('');
    expect(food.querySelector('input').title).toBe('Not set: this is what the plan expects');
  });

  test('a spending category with nothing set, spent or planned: no meter and no stray text', async () => {
    const { page } = await draw({ month: { ...MONTH, categories: [] } });
    const rent = page.querySelector('tr.cat-tr > th');
    expect(rent.querySelector('.meter')).toBeNull();
    expect([...rent.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual([]);
  });

  test('another month, the over-income banner and uncategorised money', async () => {
    const totals = { ...MONTH.totals, income_budgeted: 150000, uncategorised_out: 700 };
    const { page } = await draw({ query: 'month=2024-11', month: { ...MONTH, totals } });
    expect(page.querySelector('h1').textContent).toBe('November 2024');
    button(page, 'This month').click();
    expect(location.hash).toBe('#/budget?month=2025-03');
    expect(page.querySelector('.banner').textContent).toBe("You've budgeted £500.00 more than your expected income this month.");
    expect(texts(page, '.stat dt').at(-1)).toBe('Not in a category');
    expect(texts(page, '.stat-value')[0]).toBe('£1,500.00');
  });

  test('a user who may not manage sees the page read-only', async () => {
    const { page } = await draw({ budget: { can_manage: false } });
    expect([...page.querySelectorAll('input.money-in')].every((i) => i.disabled)).toBe(true);
    expect(page.querySelectorAll('.group-tools, .cat-cell button, .row-end')).toHaveLength(0);
    expect(button(page, 'Suggest amounts')).toBeUndefined();
  });

  /** Types into an amount box and leaves it, as a user does. */
  const enter = (input, typed) => {
    input.focus();
    choose(input, typed, 'input');
    input.blur();
  };

  test.each([
    ['250', 25000],
    ['£1,250.5', 125050],
    ['0', 0],
  ])('typing "%s" sets %i', async (typed, amount) => {
    const { page, calls } = await draw({ routes: { [`PUT ${B}/month/2025-03/rent`]: {} } });
    enter(page.querySelector('input[aria-label="Budget for Rent"]'), typed);
    await settle();
    expect(writes(calls)).toMatchObject([{ url: `${B}/month/2025-03/rent`, body: { amount } }]);
    // The page is drawn again after the amount is set.
    await vi.waitFor(() => expect(calls.filter((c) => c.url === `${B}/month/2025-03`)).toHaveLength(2));
  });

  test.each(['', 'abc', '-5'])('a bad amount "%s" gets the toast and the old amount back', async (typed) => {
    const { page, calls } = await draw();
    const input = page.querySelector('input[aria-label="Budget for Rent"]');
    enter(input, typed);
    await settle();
    expect(writes(calls)).toHaveLength(0);
    expect(document.querySelector('.toast span').textContent).toBe('Enter an amount like 250 or 12.50.');
    expect(input.value).toBe('45.00');
  });

  test('leaving a box unchanged sends nothing', async () => {
    const { page, calls } = await draw();
    enter(page.querySelector('input[aria-label="Budget for Food"]'), '');
    enter(page.querySelector('input[aria-label="Budget for Rent"]'), ' 45.00 ');
    await settle();
    expect(writes(calls)).toHaveLength(0);
  });

  test('Tab and Enter go down the amounts; the redraw keeps the scroll, the focus and what was typed', async () => {
    let answer;
    const { page, calls } = await draw({ routes: { [`PUT ${B}/month/2025-03/rent`]: () => new Promise((r) => { answer = r; }), [`PUT ${B}/month/2025-03/gym`]: {} } });
    const main = document.querySelector('main');
    main.scrollTop = 240;
    const box = (name) => document.querySelector(`main input[aria-label="Budget for ${name}"]`);
    const key = (input, k, shiftKey = false) => {
      const e = new KeyboardEvent('keydown', { key: k, shiftKey, cancelable: true, bubbles: true });
      input.dispatchEvent(e);
      return e.defaultPrevented;
    };
    box('Rent').focus();
    choose(box('Rent'), '60', 'input');
    expect(key(box('Rent'), 'Tab')).toBe(true);
    expect(document.activeElement).toBe(box('Food'));
    expect(key(box('Food'), 'Tab', true)).toBe(false); // backwards is the browser's own
    expect(key(box('Food'), 'Enter')).toBe(true);
    expect(document.activeElement).toBe(box('Gym'));
    // Typed while the rent is still being saved: the new drawing keeps it, and it is saved on leaving.
    choose(box('Gym'), '7', 'input');
    box('Gym').setSelectionRange(1, 1);
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    answer({});
    await vi.waitFor(() => expect(document.querySelector('main .page')).not.toBe(page));
    expect(main.scrollTop).toBe(240);
    expect(document.activeElement).toBe(box('Gym'));
    expect(box('Gym').value).toBe('7');
    expect(writes(calls)).toMatchObject([{ url: `${B}/month/2025-03/rent`, body: { amount: 6000 } }]);
    box('Gym').blur();
    await settle();
    expect(writes(calls).at(-1)).toMatchObject({ url: `${B}/month/2025-03/gym`, body: { amount: 700 } });
  });
});

describe('suggestions', () => {
  test('only real changes are kept', () => {
    const s = (current, suggested) => ({ category_id: 'x', current, suggested });
    expect(worthSuggesting([s(100, 100), s(0, 0), s(0, 500), s(500, 0), s(300, 400)])).toEqual([s(0, 500), s(500, 0), s(300, 400)]);
  });

  test('nothing to suggest gives a toast and no dialog', async () => {
    const { page } = await draw({ routes: { [`GET ${B}/month/2025-03/suggest`]: { suggestions: [{ category_id: 'food', current: 5, suggested: 5 }] } } });
    button(page, 'Suggest amounts').click();
    await settle();
    expect(openDialog()).toBeUndefined();
    expect(document.querySelector('.toast span').textContent).toBe('Your amounts already match your spending and plan.');
  });

  test('"Use these" sends the ticked ones one after another', async () => {
    let inFlight = 0;
    let most = 0;
    const put = async () => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight--;
      return {};
    };
    const suggestions = [
      { category_id: 'rent', current: 4500, average: 4000, planned: 4500, suggested: 5000 },
      { category_id: 'food', current: 0, average: 9000, planned: 0, suggested: 9000 },
      { category_id: 'pay', current: 1, average: 2, planned: 3, suggested: 4 },
    ];
    const { page, calls } = await draw({
      routes: { [`GET ${B}/month/2025-03/suggest`]: { suggestions }, [`PUT ${B}/month/2025-03/rent`]: put, [`PUT ${B}/month/2025-03/pay`]: put },
    });
    button(page, 'Suggest amounts').click();
    await settle();
    const dlg = openDialog();
    expect(dlg.querySelector('h2').textContent).toBe('Suggested amounts for March 2025');
    expect(texts(dlg, 'tbody tr:first-child td')).toEqual(['', 'Rent', '£45.00', '£40.00', '£45.00', '£50.00']);
    dlg.querySelector('input[aria-label="Food"]').checked = false;
    button(dlg, 'Use these').click();
    await vi.waitFor(() => expect(dlg.isConnected).toBe(false));
    expect(writes(calls).map((c) => [c.url.split('/').at(-1), c.body.amount])).toEqual([['rent', 5000], ['pay', 4]]);
    expect(most).toBe(1);
  });
});

describe('category editor and groups', () => {
  test.each([[70, 40], [100, 100], [120, 100], [150, 100], [250, 200], [301, 300], [undefined, 100]])('priority %s shows %i', (p, shown) =>
    expect(coverChoice(p)).toBe(shown),
  );

  test('a new category in a group starts flexible, spending, early', async () => {
    const { calls } = await draw({ routes: { [`POST ${B}/categories`]: {} } });
    calls.length = 0;
    openCategoryEditor(null, 'g2');
    const dlg = openDialog();
    expect(dlg.querySelector('h2').textContent).toBe('New category');
    expect(texts(dlg, '.dlg-actions button')).toEqual(['Cancel', 'Save']);
    dlg.querySelector('input').value = 'Pets ';
    button(dlg, 'Save').click();
    await settle();
    expect(writes(calls)[0]).toMatchObject({
      method: 'POST',
      body: { name: 'Pets ', group_id: 'g2', kind: 'expense', flexible: true, protected: false, priority: 100 },
    });
    // The lists are fetched again, then the page.
    await vi.waitFor(() => expect(calls.slice(1, 4).map((c) => c.url)).toEqual([`${B}/accounts`, `${B}/categories`, `${B}/month/2025-03`]));
  });

  test('saving an existing category unchanged sends its shown choices', async () => {
    const { calls } = await draw({ routes: { [`PATCH ${B}/categories/x`]: {} } });
    openCategoryEditor({ id: 'x', name: 'Treats', group_id: 'g1', kind: 'income', flexible: true, protected: true, priority: 120 });
    const dlg = openDialog();
    expect(dlg.querySelector('h2').textContent).toBe('Edit Treats');
    button(dlg, 'Save').click();
    await settle();
    expect(writes(calls)[0].body).toEqual({ name: 'Treats', group_id: 'g1', kind: 'income', flexible: false, protected: true, priority: 100 });
  });

  test('removing says whether it was archived', async () => {
    const { calls } = await draw({ routes: { [`DELETE ${B}/categories/x`]: { archived: true } } });
    openCategoryEditor({ id: 'x', name: 'Treats', group_id: null, kind: 'expense' });
    const editor = openDialog();
    button(editor, 'Remove').click();
    const confirm = openDialog();
    expect(confirm.textContent).toContain("Remove Treats? If it has transactions it's archived, so its history stays.");
    button(confirm, 'Remove').click();
    await settle();
    expect(writes(calls)[0].method).toBe('DELETE');
    expect(document.querySelector('.toast span').textContent).toBe('Archived.');
    expect(editor.isConnected).toBe(false);
  });

  test.each(['Bills', '   '])('renaming a group to "%s" sends nothing', async (typed) => {
    const calls = await openTestBudget(LISTS);
    const done = renameGroup({ id: 'g1', name: 'Bills' });
    const dlg = openDialog();
    dlg.querySelector('input').value = typed;
    button(dlg, 'Save').click();
    await done;
    expect(writes(calls)).toHaveLength(0);
  });
});
