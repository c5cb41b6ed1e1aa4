import { afterEach, describe, expect, test, vi } from 'vitest';
import reportsPage, { addMonths, biggestCategories, everyDay, whatChanged } from '../../src/pages/reports.js';
import { csvBlob, csvCell, pounds } from '../../src/csv.js';
import { chartScale, lineChart } from '../../src/charts.js';
import { B, openTestBudget, texts } from './fake-service-and-frame.js';

const KINDS = new Map([['c1', 'expense'], ['c2', 'expense'], ['c3', 'income'], ['c4', 'expense'], ['c5', 'expense'], ['c6', 'expense'], ['c7', 'expense']]);
const NAMES = new Map([['c1', 'Groceries'], ['c2', 'Eating out'], ['c3', 'Salary'], ['c4', 'Fuel'], ['c5', 'Gifts'], ['c6', 'Books'], ['c7', 'Pets'], [null, 'Uncategorised']]);
const line = (id, spent, budgeted = 0, count = 1) => ({ id, spent, budgeted, count });
const month = (key, categories, income = 0) => {
  const spending = categories.filter((c) => KINDS.get(c.id) !== 'income').reduce((s, c) => s + c.spent, 0);
  return { month: key, from: `${key}-01`, to: `${key}-28`, income, spending, net: income - spending, categories };
};

describe('figures behind the charts', () => {
  test.each([
    ['income never counts as spending', [line('c3', 900000), line('c1', 100), line(null, 50)], ['c1', null], []],
    ['a single leftover keeps its name', [1, 2, 3, 4, 5, 6].map((k) => line(`c${k === 3 ? 7 : k}`, 100 * k)), ['c6', 'c5', 'c4', 'c7', 'c2', 'c1'], []],
    ['two leftovers are "Other"', [line('c1', 700), line('c2', 600), line('c4', 500), line('c5', 400), line('c6', 300), line('c7', 200), line(null, 100)], ['c1', 'c2', 'c4', 'c5', 'c6'], ['c7', null]],
    ['nothing spent is left out', [line('c1', 0, 5000), line('c2', 10)], ['c2'], []],
  ])('biggest categories: %s', (_, cats, named, rest) => {
    expect(biggestCategories([month('2025-03', cats)], KINDS)).toEqual({ named, rest });
  });

  test('what changed: furthest from the usual first, in sentences', () => {
    const before = ['2024-09', '2024-10', '2024-11', '2024-12', '2025-01', '2025-02'].map((k) =>
      month(k, [line('c1', 40000), line('c2', 16300), line('c4', 5000), line('c3', 250000)]),
    );
    before[0].categories.push(line('c6', 600)); // an average of £1 a month
    const now = month('2025-03', [line('c1', 30000), line('c2', 22500), line('c4', 5050), line('c5', 3000), line('c6', 180), line('c3', 400000)]);
    expect(whatChanged([month('2024-08', [line('c2', 999999)]), ...before, now], NAMES, KINDS).map((c) => c.text)).toEqual([
      'Groceries: £100 less than usual (\u221225 %)',
      'Eating out: £62 more than usual (+38 %)',
      'Gifts: £30 more than usual',
    ]);
    expect(whatChanged([now], NAMES, KINDS)).toEqual([]);
  });

  test('balances are carried over the days without a change', () => {
    const days = everyDay({ from: '2025-02-27', to: '2025-03-02', start: { total: 500 }, days: [{ date: '2025-02-28', total: -20 }, { date: '2025-03-02', total: 70 }] });
    expect(days).toEqual([
      { date: '2025-02-27', balance: 500 },
      { date: '2025-02-28', balance: -20 },
      { date: '2025-03-01', balance: -20 },
      { date: '2025-03-02', balance: 70 },
    ]);
  });

  test('a month starting days after the first never writes over its name', () => {
    const days = everyDay({ from: '2024-12-25', to: '2025-12-14', start: { total: 0 }, days: [] });
    const chart = lineChart(days, { label: '', keys: '' });
    expect(texts(chart, 'text.axis').slice(-12)).toEqual(['Dec', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']);
  });

  test('bars start at zero where a balance line would start near its values', () => {
    expect(chartScale([480000, 520000, 455000], true)).toEqual({ low: 0, high: 600000, step: 200000 });
    expect(chartScale([480000, 520000, 455000]).low).toBe(440000);
  });

  test('month keys move across years', () => {
    expect([addMonths('2025-01', -1), addMonths('2024-12', 1), addMonths('2025-03', -14)]).toEqual(['2024-12', '2025-01', '2024-01']);
  });
});

describe('CSV', () => {
  test.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+44 20', "'+44 20"],
    ['-x', "'-x"],
    ['@here', "'@here"],
    ['\tTab', "'\tTab"],
    ['Fish, chips', '"Fish, chips"'],
    ['Say "hi"', '"Say ""hi"""'],
    ['=1,2', `"'=1,2"`],
    ['Plain', 'Plain'],
  ])('%j is written as %j', (text, cell) => expect(csvCell(text)).toBe(cell));

  test('pence are written as plain pounds, and the file starts with a byte order mark', async () => {
    expect([-1234, 5, 0, -99, 100000].map(pounds)).toEqual(['-12.34', '0.05', '0.00', '-0.99', '1000.00']);
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(await csvBlob(['A', 'B'], [['=x', { pence: -250 }, 3]]).arrayBuffer());
    expect(text).toBe("\uFEFFA,B\r\n'=x,-2.50,3\r\n");
  });
});

describe('reports page', () => {
  const KEYS = ['2024-08', '2024-09', '2024-10', '2024-11', '2024-12', '2025-01', '2025-02', '2025-03'];
  const MONTHS = KEYS.map((k, i) =>
    month(k, [line('c1', 40000 + i * 100, 45000, 12), line('c2', i === 6 ? 22500 : 16300, 15000, 4), line('c3', 250000), line('c4', 4000), line('c5', 3000), line('c6', 2000), line('c7', 1000), line(null, 500)], i === 7 ? 50000 : 250000),
  );
  const CATEGORIES = [...NAMES].filter(([id]) => id).map(([id, name]) => ({ id, name, kind: KINDS.get(id), archived: false }));
  const BALANCES = {
    from: '2024-10-01',
    to: '2025-03-14',
    accounts: [{ id: 'a1', name: 'Current', kind: 'current', archived: false }, { id: 'a2', name: 'Old', kind: 'current', archived: true }],
    start: { total: 120000, balances: [120000, 0] },
    days: [
      { date: '2024-11-03', total: 90000, balances: [90000, 0] },
      { date: '2025-01-10', total: -4000, balances: [-4000, 0] },
      { date: '2025-03-01', total: 150000, balances: [150000, 0] },
    ],
    lowest: { date: '2025-01-10', total: -4000 },
  };

  afterEach(() => {
    delete window.__OSTREL_SHELL__;
  });

  async function draw(query = '') {
    const calls = await openTestBudget({}, {
      [`GET ${B}/reports/months`]: { from: '2024-08', to: '2025-03', categories: CATEGORIES, months: MONTHS },
      [`GET ${B}/reports/balances`]: BALANCES,
    });
    const page = document.createElement('div');
    document.body.replaceChildren(page);
    await reportsPage(page, new URLSearchParams(query));
    return { page, calls };
  }

  test('asks for the months it shows, what the last whole month is compared with, and the year so far, then their balances', async () => {
    const { calls } = await draw('months=12');
    expect(calls.map((c) => c.url)).toEqual([`${B}/reports/months?from=2024-04&to=2025-03`, `${B}/reports/balances?from=2024-08-01&to=2025-03-14`]);
    const six = await draw('months=nonsense');
    expect(six.calls[0].url).toBe(`${B}/reports/months?from=2024-08&to=2025-03`);
    expect(six.page.querySelector('.seg-btn.on').textContent).toBe('6 months');
  });

  test('every chart is named, readable as a table, and the sections say what they show', async () => {
    const { page } = await draw();
    expect(texts(page, 'h2')).toEqual(['Spending by category', 'Income and spending', 'Balances over time', 'What changed']);
    expect(texts(page, 'details.as-table summary')).toEqual(['Show as a table', 'Show as a table', 'Show as a table']);
    const [spending, income, balance] = [...page.querySelectorAll('section')];
    // The tables are made when first opened.
    expect(page.querySelectorAll('details.as-table table')).toHaveLength(0);
    for (const details of page.querySelectorAll('details.as-table')) {
      details.open = true;
      details.dispatchEvent(new Event('toggle'));
    }
    // Six months; the five biggest named, the other two together, each bar's total above it.
    expect(texts(spending, 'text.axis').slice(-6)).toEqual(['Oct', 'Nov', 'Dec', 'Jan', 'Feb', 'Mar']);
    expect(texts(spending, '.legend li')).toEqual(['Groceries', 'Eating out', 'Fuel', 'Gifts', 'Books', 'Other (2 categories)', 'Budget (the dashed mark)']);
    expect(texts(spending, 'text.bar-note')[5]).toBe('£675');
    expect(spending.querySelectorAll('line.budget-line')).toHaveLength(6);
    expect(texts(spending, 'thead th')).toEqual(['Month', 'Groceries', 'Eating out', 'Fuel', 'Gifts', 'Books', 'Other', 'Total', 'Budget']);
    expect(texts(spending, 'tbody tr:last-child td')).toEqual(['£407.00', '£163.00', '£40.00', '£30.00', '£20.00', '£15.00', '£675.00', '£600.00']);
    expect(spending.querySelector('svg').getAttribute('aria-label')).toMatch(/^Spending by category, October 2024 to March 2025: Oct £/);
    // Income: the net above each month, and the year's totals (January to March).
    expect(texts(income, 'text.bar-note')[5]).toBe('\u2212£175');
    expect(texts(income, '.stat dt')).toEqual(['Income in 2025', 'Spending in 2025', 'Saved in 2025']);
    expect(texts(income, '.stat-value')).toEqual(['£5,500.00', '£2,084.00', '£3,416.00']);
    // Balances: the lowest point named on the line and beside it; archived empty accounts left out of the table.
    expect(balance.querySelector('text.low-label').textContent).toBe('Lowest -£40.00, 10 Jan');
    expect(texts(balance, 'thead th')).toEqual(['Date', 'All accounts', 'Current']);
    expect(balance.querySelectorAll('tbody tr')).toHaveLength(3);
    expect(texts(page, '.changed li')).toEqual(['Eating out: £62 more than usual (+38 %)', 'Groceries: £4 more than usual (+1 %)']);
  });

  test('choosing a category shows its months with links to their transactions', async () => {
    const { page } = await draw('months=6&category=c2');
    const link = [...page.querySelectorAll('.legend a')].find((a) => a.textContent === 'Eating out');
    expect(link.getAttribute('href')).toBe('#/reports?months=6&category=c2');
    expect(link.getAttribute('aria-current')).toBe('true');
    const picked = page.querySelector('.picked');
    expect(picked.querySelector('h3').textContent).toBe('Eating out by month');
    expect(texts(picked, 'tbody tr:last-child td')).toEqual(['£163.00', '£150.00', '4', 'Transactions']);
    expect(picked.querySelector('tbody tr:last-child td.bad')).not.toBeNull();
    expect(picked.querySelector('tbody tr:last-child a').getAttribute('href')).toBe('#/transactions?category=c2&from=2025-03-01&to=2025-03-28');
    expect([...picked.querySelectorAll('p a')].map((a) => a.getAttribute('href'))).toEqual(['#/transactions?category=c2&from=2024-10-01&to=2025-03-28', '#/reports?months=6']);
  });

  test('the spending chart steps through the months by keyboard', async () => {
    const { page } = await draw();
    const wrap = page.querySelector('section .chart-wrap');
    const tip = wrap.querySelector('.tip');
    wrap.dispatchEvent(new Event('focus'));
    expect(tip.querySelector('strong').textContent).toBe('October 2024');
    wrap.dispatchEvent(new KeyboardEvent('keydown', { key: 'End' }));
    expect(tip.querySelector('strong').textContent).toBe('March 2025');
    expect(texts(tip, '.tip-row').at(-1)).toBe('Budget£600.00');
    wrap.dispatchEvent(new Event('blur'));
    expect(tip.hidden).toBe(true);
  });

  test('exports the shown figures as CSV through the desktop program', async () => {
    const sent = [];
    const { page } = await draw();
    window.__OSTREL_SHELL__ = { invoke: async (command, args) => sent.push({ command, ...args }) };
    [...page.querySelectorAll('button')].find((b) => b.textContent === 'Export CSV').click();
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    expect(sent.map((s) => [s.command, s.name])).toEqual([['save_file', 'ostrel-budget-reports-2024-10-to-2025-03.csv']]);
    const lines = new TextDecoder().decode(new Uint8Array(sent[0].bytes)).split('\r\n');
    expect(lines.slice(0, 5)).toEqual([
      'Period,Figure,Amount,Budgeted,Transactions',
      '2024-10,Income,2500.00,,',
      '2024-10,Spending,670.00,,',
      '2024-10,Net,1830.00,,',
      '2024-10,Groceries,402.00,450.00,12',
    ]);
    expect(lines).toContain('2025-03,Uncategorised,5.00,0.00,1');
    // Then the balances as their table has them; the archived account that held nothing is left out.
    expect(lines.slice(lines.indexOf('2025-03,Uncategorised,5.00,0.00,1') + 1)).toEqual([
      '2024-11-03,Balance: all accounts,900.00,,',
      '2024-11-03,Balance: Current,900.00,,',
      '2025-01-10,Balance: all accounts,-40.00,,',
      '2025-01-10,Balance: Current,-40.00,,',
      '2025-03-01,Balance: all accounts,1500.00,,',
      '2025-03-01,Balance: Current,1500.00,,',
      '',
    ]);
  });
});
