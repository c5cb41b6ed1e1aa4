import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DEFAULT_SERVICE_ORIGIN } from '../../src/config.js';
import transactionsPage, { exportCsv, saveCategory } from '../../src/pages/transactions.js';
import { B, button, choose, openTestBudget, settle, texts } from './fake-service-and-frame.js';

const LISTS = {
  accounts: [{ id: 'a1', name: 'Current' }],
  categories: [
    { id: 'c1', name: 'Food', group_id: 'g1', kind: 'expense' },
    { id: 'c2', name: 'Fun', group_id: 'g1', kind: 'expense' },
    { id: 'c3', name: 'Old', group_id: null, kind: 'expense', archived: true },
  ],
  groups: [{ id: 'g1', name: 'Living' }],
};

const tx = (id, date, over = {}) => ({
  id,
  date,
  amount: -1250,
  payee: 'Shop',
  description: '',
  account_id: 'a1',
  category_id: null,
  cat_source: null,
  cat_confidence: null,
  transfer_id: null,
  planned_id: null,
  review: null,
  source: 'import',
  ...over,
});

/** 450 matching transactions, two a day, served 200 at a time by offset. */
function pagedList(call) {
  const q = new URL(call.url, 'http://x').searchParams;
  const offset = Number(q.get('offset'));
  // Two a day, going back from 1 January: rows 199 and 200 share a day across the page break.
  const day = (i) => new Date(Date.UTC(2025, 0, 1) - Math.floor((i + 1) / 2) * 864e5).toISOString().slice(0, 10);
  const all = Array.from({ length: 450 }, (_, i) => tx(`t${i}`, day(i)));
  return { total: 450, sum: -562500, transactions: all.slice(offset, offset + Number(q.get('limit'))) };
}

async function draw(list, query = '', routes = {}) {
  const calls = await openTestBudget(LISTS, { [`GET ${B}/transactions`]: list, [`PATCH ${B}/transactions/t1`]: { learned: false }, ...routes });
  const page = document.createElement('div');
  document.body.append(page);
  await transactionsPage(page, new URLSearchParams(query));
  return { page, calls };
}

beforeEach(() => document.body.replaceChildren());
afterEach(() => vi.useRealTimers());
// Hundreds of rows are slow to build in the test DOM, not in a browser.
const MANY_ROWS = 20000;

describe('transactions list', () => {
  test('pages of 200 keep one heading per day across "Show more"', async () => {
    const { page, calls } = await draw(pagedList);
    const list = page.querySelector('.tx-list');
    expect(list.querySelectorAll('.tx')).toHaveLength(200);
    expect(page.querySelector('p.muted.small').textContent).toBe('450 transactions · −£5,625.00 in total');
    button(page, 'Show more').click();
    await settle();
    expect(list.querySelectorAll('.tx')).toHaveLength(400);
    expect(list.querySelectorAll('.load-more')).toHaveLength(1);
    button(page, 'Show more').click();
    await settle();
    expect(list.querySelectorAll('.tx')).toHaveLength(450);
    expect(button(page, 'Show more')).toBeUndefined();
    const dates = [...list.querySelectorAll('h3.date-head')].map((h) => h.dataset.date);
    expect(dates).toHaveLength(226);
    expect(new Set(dates).size).toBe(226);
    expect(list.querySelector('h3.date-head').textContent).toBe('Wednesday, 1 January 2025');
    expect(calls.map((c) => new URL(c.url, 'http://x').search)).toEqual([
      '?limit=200&offset=0',
      '?limit=200&offset=200',
      '?limit=200&offset=400',
    ]);
  }, MANY_ROWS);

  test('filters come from the address and are sent in their order', async () => {
    const { page, calls } = await draw({ total: 0, sum: 0, transactions: [] }, 'to=2025-02-01&import=i9&category=none&q=tea+cup&review=x', {
      [`GET ${B}/imports/i9`]: { id: 'i9', filename: 'march.csv' },
    });
    expect(calls[0].url).toBe(`${B}/transactions?category=none&q=tea+cup&review=x&to=2025-02-01&import=i9&limit=200&offset=0`);
    const category = page.querySelectorAll('.filters select')[1];
    expect(category.value).toBe('none');
    expect([...category.options].map((o) => o.textContent)).toEqual(['All categories', 'Uncategorised', 'Transfers', 'Food', 'Fun', 'Old (archived)']);
    expect(page.querySelector('a.chip[href="#/transactions"]').textContent).toBe('Clear filter: from march.csv ');
    expect(page.querySelector('.empty p').textContent).toBe('Nothing matches.');
  });

  test.each([
    ['its planned item', 'planned=p1', { [`GET ${B}/planned`]: { planned: [{ id: 'p1', name: 'Rent' }] } }, 'Clear filter: payments of Rent '],
    ['a planned item that is gone', 'planned=p9', { [`GET ${B}/planned`]: { planned: [] } }, 'Clear filter: one planned item '],
    ['an import it cannot read', 'import=i9', { [`GET ${B}/imports/i9`]: { status: 404, error: 'Gone.' } }, 'Clear filter: one import '],
  ])('the "Clear filter" chip names %s', async (_, query, routes, text) => {
    const { page } = await draw({ total: 0, sum: 0, transactions: [] }, query, routes);
    expect(page.querySelector('.filters a.chip').textContent).toBe(text);
  });

  test('without filters an empty list invites an import', async () => {
    const { page } = await draw({ total: 0, sum: 0, transactions: [] });
    expect(page.querySelector('.empty p').textContent).toBe('No transactions yet. Import a statement or add one.');
    expect(page.querySelector('.filters a.chip')).toBeNull();
    expect(page.querySelector('p.muted.small').textContent).toBe('0 transactions · £0.00 in total');
  });

  test('search waits for a 300 ms pause and sends the trimmed text', async () => {
    const { page, calls } = await draw({ total: 1, sum: 500, transactions: [tx('t1', '2025-01-02', { amount: 500 })] });
    expect(page.querySelector('p.muted.small').textContent).toBe('1 transaction · +£5.00 in total');
    vi.useFakeTimers();
    const box = page.querySelector('input[type=search]');
    choose(box, 'te', 'input');
    await vi.advanceTimersByTimeAsync(200);
    choose(box, ' tea ', 'input');
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    expect(calls[1].url).toContain('?q=tea&limit=200&offset=0');
  });

  test('a filter change loads a fresh list at once', async () => {
    const { page, calls } = await draw(pagedList);
    choose(page.querySelectorAll('.filters select')[0], 'a1');
    await settle();
    expect(calls.at(-1).url).toContain('?account=a1&limit=200&offset=0');
    expect(page.querySelectorAll('.tx')).toHaveLength(200);
  }, MANY_ROWS);
});

describe('transaction row', () => {
  test('texts and chips of a row', async () => {
    const rows = [
      tx('t1', '2025-01-02', { description: 'CARD 123', planned_id: 'p1', review: 'duplicate', cat_source: 'rule', category_id: 'c1' }),
      tx('t2', '2025-01-02', { payee: '', description: '', transfer_id: 'x', review: '', amount: 700 }),
    ];
    const { page } = await draw({ total: 2, sum: 0, transactions: rows });
    const [a, b] = page.querySelectorAll('.tx');
    expect(a.className).toBe('tx needs');
    expect(a.querySelector('.tx-payee').textContent).toBe('Shop');
    expect(texts(a, '.tx-sub .chip')).toEqual(['Planned', 'Possible duplicate', 'Rule']);
    expect(a.querySelector('.tx-sub').firstChild.textContent).toBe('CARD 123 · ');
    expect(a.querySelector('button.cat-inline').textContent).toBe('Food');
    expect(b.className).toBe('tx');
    expect(b.querySelector('.tx-payee').textContent).toBe('(no description)');
    expect(texts(b, '.tx-sub .chip')).toEqual(['Transfer']);
    expect(b.querySelector('span.cat-inline').textContent).toBe('Transfer');
    expect(b.querySelector('.tx-amt').className).toBe('num tx-amt good');
  });

  test('changing the category patches only it, says so, and keeps the row as drawn', async () => {
    const { page, calls } = await draw({
      total: 1,
      sum: 0,
      transactions: [tx('t1', '2025-01-02', { cat_source: 'ai', cat_confidence: 0.9, category_id: 'c1' })],
    });
    page.querySelector('button.cat-inline').focus();
    const select = page.querySelector('select.cat-inline');
    expect(document.activeElement).toBe(select);
    expect(select.value).toBe('c1');
    choose(select, 'c2');
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'PATCH', url: `${B}/transactions/t1`, body: { category_id: 'c2' } });
    expect(document.querySelector('.toast span').textContent).toBe('Saved.');
    expect(calls.filter((c) => c.method === 'GET')).toHaveLength(1);
    expect(page.querySelector('.tx .chip.ai')).not.toBeNull();
    choose(select, '');
    await settle();
    expect(calls.at(-1).body).toEqual({ category_id: null });
  });
});

describe('category choice', () => {
  test('rows draw a light control, not a select each: only the filters hold options', async () => {
    const { page } = await draw(pagedList);
    expect(page.querySelectorAll('.tx-list button.cat-inline')).toHaveLength(200);
    expect(page.querySelectorAll('.tx-list select, .tx-list option')).toHaveLength(0);
  }, MANY_ROWS);

  test.each([
    ['an archived category', 'c3', 'Old (archived)'],
    ['no category', null, 'Uncategorised'],
  ])('the light control names %s as the select would', async (_, category_id, shown) => {
    const { page } = await draw({ total: 1, sum: 0, transactions: [tx('t1', '2025-01-02', { category_id })] });
    expect(page.querySelector('button.cat-inline').textContent).toBe(shown);
    page.querySelector('button.cat-inline').dispatchEvent(new Event('pointerenter'));
    const select = page.querySelector('select.cat-inline');
    expect(select.selectedOptions[0].textContent).toBe(shown);
    expect(document.activeElement).not.toBe(select);
  });

  test('a refused change puts the previous category back and is left to the global handler', async () => {
    const row = tx('t1', '2025-01-02', { category_id: 'c1' });
    const { page } = await draw({ total: 1, sum: 0, transactions: [row] });
    page.querySelector('button.cat-inline').focus();
    const select = page.querySelector('select.cat-inline');
    globalThis.fetch.mockImplementationOnce(async () => new Response(JSON.stringify({ error: 'Not allowed.' }), { status: 403 }));
    select.value = 'c2';
    await expect(saveCategory(row, select)).rejects.toMatchObject({ status: 403, message: 'Not allowed.' });
    expect(select.value).toBe('c1');
    expect(row).toMatchObject({ category_id: 'c1', cat_source: null });
    expect(document.querySelector('.toast')).toBeNull();
  });
});

describe('export', () => {
  afterEach(() => {
    delete window.__OSTREL_SHELL__;
    localStorage.clear();
  });

  test('the desktop program gets the file through save_file, fetched with the token', async () => {
    const invoke = vi.fn(async () => null);
    const { page } = await draw({ total: 0, sum: 0, transactions: [] });
    window.__OSTREL_SHELL__ = { invoke };
    localStorage.setItem('ostrel-budget-token', 'tok');
    const csv = () => new Response('a,b\n', { status: 200, headers: { 'Content-Type': 'text/csv' } });
    const calls = [];
    globalThis.fetch = vi.fn(async (url, init) => (calls.push({ url, init }), csv()));
    button(page, 'Export').click();
    await settle();
    expect(calls[0].url).toBe(`${DEFAULT_SERVICE_ORIGIN}${B}/export.csv`);
    expect(calls[0].init.headers.Authorization).toBe('Bearer tok');
    expect(invoke).toHaveBeenCalledWith('save_file', { name: 'ostrel-budget-transactions.csv', bytes: [97, 44, 98, 10] });
  });

  test('a refused export is a service error and saves nothing', async () => {
    const invoke = vi.fn();
    await openTestBudget();
    window.__OSTREL_SHELL__ = { invoke };
    globalThis.fetch = vi.fn(async () => new Response(JSON.stringify({ error: 'Not allowed.' }), { status: 403 }));
    await expect(exportCsv()).rejects.toMatchObject({ status: 403, message: 'Not allowed.' });
    expect(invoke).not.toHaveBeenCalled();
  });
});
