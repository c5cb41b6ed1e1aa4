import { describe, test, expect, vi, beforeEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button } from './fake-budget-service.js';
import reviewPage, { orderKinds } from '../../src/pages/review.js';
import { refresh, pollStatus } from './fake-frame.js';
import { openTransaction } from '../../src/pages/transaction-dialog.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));
vi.mock('../../src/pages/transaction-dialog.js', () => ({ openTransaction: vi.fn() }));

const ACCOUNTS = [{ id: 'a1', name: 'Current', kind: 'current', archived: false }];
const CATEGORIES = [
  { id: 'c1', name: 'Food', kind: 'expense', group_id: null },
  { id: 'c2', name: 'Fun', kind: 'expense', group_id: null },
];
const TXS = [
  { id: 't1', date: '2025-03-02', payee: 'Shop', description: 'card', account_id: 'a1', amount: -450 },
  { id: 't2', date: '2025-03-03', payee: '', description: 'SALARY', account_id: 'a1', amount: 200000 },
];
const change = (id, kind, more = {}) => ({ id, kind, target: 'transaction', target_id: null, confidence: null, data: { summary: `${kind} ${id}` }, ...more });

beforeEach(() => {
  vi.clearAllMocks();
  history.replaceState(null, '', '#/review');
});

async function page(review, routes = {}) {
  const calls = await openTestBudget({ accounts: ACCOUNTS, categories: CATEGORIES }, {
    'GET /review': { count: review.changes?.length ?? 0, changes: [], transactions: TXS, need_category: [], ...review },
    ...routes,
  });
  return { calls, box: await draw(reviewPage) };
}

test('kinds come in the table\'s order, unknown kinds first as they first occur', () => {
  const kinds = ['categorise', 'zeta', 'budget_move', 'transfer', 'alpha', 'zeta', 'verify', 'categorise'];
  expect(orderKinds(kinds.map((kind) => ({ kind })))).toEqual(['zeta', 'alpha', 'budget_move', 'verify', 'transfer', 'categorise']);
});

describe('sections', () => {
  test('titles, counts, answers and "Approve all" only for two or more of the kinds that allow it', async () => {
    const { box } = await page({ changes: [
      change('1', 'categorise'), change('2', 'match'), change('3', 'match'), change('4', 'mystery'),
      change('5', 'transfer'), change('6', 'verify'), change('7', 'duplicate'), change('8', 'budget_move'),
      change('9', 'planned_new'), change('10', 'planned_update'), change('11', 'categorise'),
    ] });
    const sections = [...box.querySelectorAll('section')];
    expect(sections.map((s) => s.querySelector('h2').textContent)).toEqual([
      'mystery (1)', 'Re-planning (1)', 'Balance checks (1)', 'Possible duplicates (1)', 'New regular payments (1)',
      'Price changes (1)', 'Payments of planned items (2)', 'Transfers (1)', 'Categories to check (2)',
    ]);
    expect(sections.map((s) => !!button(s, 'Approve all'))).toEqual([false, false, false, false, false, false, true, false, true]);
    const answers = (i) => texts(sections[i].querySelector('.review-actions'), 'button, a');
    expect([0, 1, 2, 3, 4, 5, 6, 7].map(answers)).toEqual([
      ['No', 'Yes'], ['No', 'Re-plan'], ['Check the account', 'Got it'], ['Keep both', 'Same one: remove the new copy'],
      ['No', 'Yes'], ['No', 'Yes'], ['No', 'Yes'], ['No', 'Yes'],
    ]);
    expect(sections[2].querySelector('a').getAttribute('href')).toBe('#/accounts');
    expect(sections[0].querySelector('button').className).toBe('btn sm ghost');
    expect(texts(sections[8].querySelector('.review-actions'), 'button')).toEqual(['No category', 'OK']);
  });

  test('an item: certainty chip, reason, extra lines and its transaction when it is in the answer', async () => {
    const { box } = await page({ changes: [
      change('1', 'duplicate', { confidence: 0.876, target_id: 't1', data: { summary: 'Looks like a copy', reason: 'Same amount and day', other: 't2' } }),
      change('2', 'duplicate', { target_id: 'missing', data: { summary: 'Another', other: 'gone' } }),
      change('3', 'budget_move', { target: 'month', data: { summary: 'Cover Fun', moves: [{ amount: 2500, from: 'c1', to: 'zz' }] } }),
    ] });
    const [first, second] = box.querySelectorAll('section')[1].querySelectorAll('.review-item');
    expect(first.querySelector('.chip').textContent).toBe('88% sure');
    expect(first.querySelector('.chip').title).toBe('How sure the AI was');
    expect(texts(first, 'div.muted.small')).toEqual([' Same amount and day', 'Already in your budget: 3 Mar · SALARY · +£2,000.00']);
    expect(first.querySelector('.tx-line').textContent).toBe('2 Mar' + 'Shop · Current' + '\u2212£4.50');
    expect(second.querySelector('.chip')).toBeNull();
    expect(second.querySelector('.tx-line')).toBeNull();
    expect(second.textContent).toContain('Already in your budget: (removed)');
    expect(texts(box.querySelector('.moves'), 'li')).toEqual(['£25.00 from Food to Unknown category']);
  });

  test('the transaction line opens the transaction dialog, which redraws the page after a change', async () => {
    const { box } = await page({ changes: [change('1', 'match', { target_id: 't2' })] });
    const line = box.querySelector('.tx-line');
    expect(line.lastChild.className).toBe('num good');
    line.click();
    expect(openTransaction).toHaveBeenCalledWith('t2', refresh);
  });

  test('nothing to review: the notice, and still the transactions that need a category', async () => {
    const { box } = await page({ count: 0, changes: [], need_category: [TXS[0]] });
    expect(box.querySelector('.empty').textContent).toBe('Nothing to review. The AI has dealt with everything it was sure about.See what it did');
    expect(box.querySelector('.empty a').getAttribute('href')).toBe('#/log');
    expect(texts(box, 'h2')).toEqual(['Need a category (1)']);
  });
});

describe('answers', () => {
  test.each([
    ['Yes', 'planned_new', '/changes/1/approve'],
    ['No', 'planned_new', '/changes/1/reject'],
    ['Re-plan', 'budget_move', '/changes/1/approve'],
    ['Keep both', 'duplicate', '/changes/1/reject'],
    ['Got it', 'verify', '/changes/1/approve'],
  ])('%s on %s', async (label, kind, path) => {
    const { box, calls } = await page({ changes: [change('1', kind)] }, { [`POST ${path}`]: {} });
    button(box, label).click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'POST', path, body: undefined });
    expect(pollStatus).toHaveBeenCalled();
    expect(refresh).toHaveBeenCalled();
  });

  test.each([
    ['left as proposed', 'c1', undefined],
    ['another category', 'c2', { category_id: 'c2' }],
    ['"No category"', '', { category_id: null }],
  ])('categorise approved with %s', async (_, choice, body) => {
    const { box, calls } = await page({ changes: [change('1', 'categorise', { data: { summary: 's', after: { category_id: 'c1' } } })] },
      { 'POST /changes/1/approve': {} });
    // A light button names the proposal; the select is made when the user goes to it.
    const light = box.querySelector('.review-actions button.cat-light');
    expect([light.textContent, light.getAttribute('aria-label')]).toEqual(['Food', 'Category']);
    expect(box.querySelector('.review-actions select')).toBeNull();
    light.focus();
    const select = box.querySelector('.review-actions select');
    expect([select.value, select.getAttribute('aria-label'), select.options[0].textContent]).toEqual(['c1', 'Category', 'No category']);
    select.value = choice;
    button(box, 'OK').click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'POST', path: '/changes/1/approve', body });
  });

  test('categorise approved untouched sends the proposal as it stands', async () => {
    const { box, calls } = await page({ changes: [change('1', 'categorise', { data: { summary: 's', after: { category_id: 'c1' } } })] },
      { 'POST /changes/1/approve': {} });
    button(box, 'OK').click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'POST', path: '/changes/1/approve', body: undefined });
  });

  test('"Approve all" approves the section\'s kind and says how many', async () => {
    const { box, calls } = await page({ changes: [change('1', 'transfer'), change('2', 'transfer')] }, { 'POST /review/approve-all': { approved: 2 } });
    button(box, 'Approve all').click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'POST', path: '/review/approve-all', body: { kind: 'transfer' } });
    expect(texts(document, '.toast span')).toEqual(['2 approved.']);
    expect(refresh).toHaveBeenCalled();
  });
});

describe('need a category', () => {
  test('choosing one saves it and removes only that row; the heading keeps its count', async () => {
    const { box, calls } = await page({ need_category: TXS }, { 'PATCH /transactions/t1': {} });
    const rows = box.querySelectorAll('.review-item');
    expect(texts(box, 'button.cat-light')).toEqual(['Choose…', 'Choose…']);
    expect(rows[1].querySelector('button.cat-light').getAttribute('aria-label')).toBe('Category for SALARY');
    rows[0].querySelector('button.cat-light').focus();
    const select = rows[0].querySelector('select');
    expect([select.getAttribute('aria-label'), select.options[0].textContent]).toEqual(['Category for Shop', 'Choose…']);
    const before = calls.length;
    select.value = '';
    select.dispatchEvent(new Event('change'));
    await settle();
    expect(calls.length).toBe(before);
    select.value = 'c2';
    select.dispatchEvent(new Event('change'));
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'PATCH', path: '/transactions/t1', body: { category_id: 'c2' } });
    expect(box.querySelectorAll('.review-item')).toHaveLength(1);
    expect(box.querySelector('h2').textContent).toBe('Need a category (2)');
    expect(pollStatus).toHaveBeenCalled();
    expect(refresh).not.toHaveBeenCalled();
  });

  test('"Transfer" marks it as a transfer and redraws', async () => {
    const { box, calls } = await page({ need_category: [TXS[1]] }, { 'PATCH /transactions/t2': {} });
    button(box, 'Transfer').click();
    await settle();
    expect(calls.at(-1)).toEqual({ method: 'PATCH', path: '/transactions/t2', body: { transfer: true } });
    expect(refresh).toHaveBeenCalled();
  });
});

test('a long queue comes a page at a time, with "Show more" for the rest', async () => {
  const first = [change('1', 'categorise'), change('2', 'categorise')];
  const { calls, box } = await page({ count: 4, changes: first, changes_total: 3, need_total: 1,
    need_category: [TXS[0]] }, {
    'GET /review?offset=2&need_offset=1': { count: 4, changes: [change('3', 'categorise')], transactions: [], need_category: [] },
  });
  expect(box.querySelector('section h2').textContent).toBe('Categories to check (2)');
  const more = button(box, 'Show more (1 more waiting)');
  expect(more).toBeTruthy();
  more.click();
  await settle();
  expect(calls.some((c) => c.path === '/review?offset=2&need_offset=1')).toBe(true);
  expect(box.querySelector('section h2').textContent).toBe('Categories to check (3)');
  expect(button(box, 'Show more (1 more waiting)')).toBeFalsy();
});
