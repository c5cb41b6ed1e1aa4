// @ts-check
// Reports: where the money went, month by month, as charts with the same figures in tables.
import { clear, el, icon, pageHead } from '../kit.js';
import { dayLabel, money, monthLabel, shortDate, signedMoney } from '../format.js';
import { budget, budgetRequest } from '../session.js';
import { saveFile } from '../api.js';
import { barChart, lineChart, swatch } from '../charts.js';
import { csvBlob } from '../csv.js';
import { statItem } from '../widgets.js';
import '../styles/stats-and-facts.css';
import '../styles/reports.css';

const RANGES = [6, 12];
// Categories named in the spending chart; the rest are "Other".
const NAMED = 5;
// "Usual" is the average of this many months before this one.
const USUAL = 6;
/**
 * The service's report of months and of balances; amounts in pence, a category id null for the
 * uncategorised.
 * @typedef {{id: string | null, spent: number, budgeted: number, count: number}} CategoryLine
 * @typedef {{month: string, from: string, to: string, income: number, spending: number, net: number,
 *   categories: CategoryLine[]}} Month
 * @typedef {{categories: {id: string, name: string, kind: string}[], months: Month[]}} Report
 * @typedef {{from: string, to: string, start: {total: number}, lowest: {date: string, total: number},
 *   accounts: {name: string, archived?: boolean}[], days: {date: string, total: number, balances: number[]}[]}} Balances
 * @typedef {Map<string | null, string>} Names category → name
 * @typedef {Map<string | null, string>} Kinds category → kind
 */
const CHANGES = 5;

/** "2025-03" moved by n months. @param {string} key @param {number} n */
export function addMonths(key, n) {
  const i = Number(key.slice(0, 4)) * 12 + Number(key.slice(5, 7)) - 1 + n;
  return `${Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}`;
}

const shortMonth = (/** @type {string} */ key) => monthLabel(key).slice(0, 3);
const wholePounds = (/** @type {number} */ pennies) => money(Math.round(Math.abs(pennies) / 100) * 100).replace('.00', '');
const lineOf = (/** @type {Month} */ month, /** @type {string | null} */ id) => month.categories.find((c) => c.id === id);
const spentIn = (/** @type {Month} */ month, /** @type {string | null} */ id) => lineOf(month, id)?.spent ?? 0;

/**
 * The spending categories (uncategorised as null) by what they spent over `months`, biggest
 * first: the first `named` by name, the rest together.
 * @param {Month[]} months @param {Kinds} kinds
 * @returns {{named: (string|null)[], rest: (string|null)[]}}
 */
export function biggestCategories(months, kinds, named = NAMED) {
  const total = new Map();
  for (const m of months)
    for (const c of m.categories) if (c.id === null || kinds.get(c.id) === 'expense') total.set(c.id, (total.get(c.id) ?? 0) + c.spent);
  const order = [...total].filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1]).map(([id]) => id);
  // "Other" of a single category would hide a name for nothing.
  const cut = order.length === named + 1 ? order.length : named;
  return { named: order.slice(0, cut), rest: order.slice(cut) };
}

/**
 * The last month's spending against each category's average of the months before, furthest
 * first.
 * @param {Month[]} months @param {Names} names @param {Kinds} kinds
 * @returns {{id: string | null, diff: number, pct: number | null, text: string}[]}
 */
export function whatChanged(months, names, kinds, usual = USUAL, most = CHANGES) {
  const now = months.at(-1);
  const before = months.slice(-1 - usual, -1);
  if (!now || !before.length) return [];
  const ids = new Set(months.flatMap((m) => m.categories.map((c) => c.id)).filter((id) => id !== null && kinds.get(id) === 'expense'));
  const out = [];
  for (const id of ids) {
    const average = Math.round(before.reduce((s, m) => s + spentIn(m, id), 0) / before.length);
    const diff = spentIn(now, id) - average;
    if (Math.abs(diff) < 100) continue;
    const pct = average ? Math.round((diff / average) * 100) : null;
    const size = `${wholePounds(diff)} ${diff > 0 ? 'more' : 'less'} than usual`;
    const text = `${names.get(id)}: ${size}${pct === null ? '' : ` (${pct > 0 ? '+' : '\u2212'}${Math.abs(pct)} %)`}`;
    out.push({ id, diff, pct, text });
  }
  return out.sort((a, b) => Math.abs(b.diff) - Math.abs(a.diff) || a.text.localeCompare(b.text)).slice(0, most);
}

/**
 * Days from `from` to `to` with the total at each day's end, from the days with a change.
 * @param {{from: string, to: string, start: {total: number}, days: {date: string, total: number}[]}} balances
 */
export function everyDay(balances) {
  const out = [];
  const changes = new Map(balances.days.map((d) => [d.date, d.total]));
  let total = balances.start.total;
  const end = new Date(`${balances.to}T00:00:00Z`);
  for (let d = new Date(`${balances.from}T00:00:00Z`); d <= end; d.setUTCDate(d.getUTCDate() + 1)) {
    const date = d.toISOString().slice(0, 10);
    total = changes.get(date) ?? total;
    out.push({ date, balance: total });
  }
  return out;
}

/**
 * The accounts whose balances are shown: an archived one only when it held money in the range.
 * @param {Balances} balances
 */
function accountsShown(balances) {
  return balances.accounts.map((a, i) => ({ ...a, i })).filter((a) => !a.archived || balances.days.some((d) => d.balances[a.i] !== 0));
}

/** The figures of a chart as a table, made the first time it is opened: most never are. @param {() => HTMLElement} makeTable */
function tableToggle(makeTable) {
  const wrap = el('div', { class: 'table-wrap' });
  const details = el('details', { class: 'as-table' }, el('summary', {}, 'Show as a table'), wrap);
  details.addEventListener('toggle', () => {
    if (details.open && !wrap.firstChild) wrap.append(makeTable());
  });
  return details;
}

/** @param {(string | boolean)[][]} head each column's title, and true for a column of figures @param {HTMLElement[]} rows */
function simpleTable(head, rows) {
  return el(
    'table',
    { class: 'simple' },
    el('thead', {}, el('tr', {}, head.map(([text, num]) => el('th', { class: num ? 'num' : null, scope: 'col' }, text)))),
    el('tbody', {}, rows),
  );
}

const numCell = (/** @type {number} */ pennies, bad = false) => el('td', { class: bad ? 'num bad' : 'num' }, money(pennies));

/** @param {HTMLElement} container @param {URLSearchParams} query */
export default async function reportsPage(container, query) {
  const n = RANGES.includes(Number(query.get('months'))) ? Number(query.get('months')) : RANGES[0];
  const current = budget.month;
  const year = current.slice(0, 4);
  // Enough months for the range, the usual of "what changed" and the year so far.
  const back = addMonths(current, -Math.max(n - 1, USUAL + 1));
  const from = back < `${year}-01` ? back : `${year}-01`;
  /** @type {Report} */
  const report = await budgetRequest('GET', `/reports/months?from=${from}&to=${current}`);
  const shown = report.months.slice(-n);
  /** @type {Balances} */
  const balances = await budgetRequest('GET', `/reports/balances?from=${shown[0].from}&to=${budget.today}`);

  /** @type {Names} */
  const names = new Map(report.categories.map((c) => [c.id, c.name]));
  names.set(null, 'Uncategorised');
  /** @type {Kinds} */
  const kinds = new Map(report.categories.map((c) => [c.id, c.kind]));
  const picked = query.has('category') ? query.get('category') || null : undefined;
  const href = (extra = '') => `#/reports?months=${n}${extra}`;

  async function exportCsv() {
    const months = shown.flatMap((m) => [
      [m.month, 'Income', { pence: m.income }, '', ''],
      [m.month, 'Spending', { pence: m.spending }, '', ''],
      [m.month, 'Net', { pence: m.net }, '', ''],
      ...m.categories.map((c) => [m.month, names.get(c.id) ?? '', { pence: c.spent }, { pence: c.budgeted }, c.count]),
    ]);
    // The balance chart's figures as its table has them: each day with a change.
    const accounts = accountsShown(balances);
    const days = balances.days.flatMap((d) => [
      [d.date, 'Balance: all accounts', { pence: d.total }, '', ''],
      ...accounts.map((a) => [d.date, `Balance: ${a.name}`, { pence: d.balances[a.i] }, '', '']),
    ]);
    const file = csvBlob(['Period', 'Figure', 'Amount', 'Budgeted', 'Transactions'], [...months, ...days]);
    await saveFile(`ostrel-budget-reports-${shown[0].month}-to-${current}.csv`, file);
  }

  const empty = report.months.every((m) => !m.categories.length) && !balances.days.length;
  const head = pageHead(
      'Reports',
      el(
        'div',
        { class: 'seg', role: 'group', 'aria-label': 'How far back' },
        RANGES.map((r) =>
          el('a', { class: r === n ? 'seg-btn on' : 'seg-btn', href: `#/reports?months=${r}`, 'aria-current': r === n && 'true' }, `${r} months`),
        ),
      ),
      el('button', { class: 'btn ghost', type: 'button', onclick: exportCsv }, icon('download', 18), 'Export CSV'),
    );
  head.classList.add('wraps');
  clear(
    container,
    head,
    empty
      ? el('div', { class: 'empty card-box' }, el('p', {}, 'Nothing to show yet. Reports draw themselves from your transactions: '), el('a', { href: '#/import' }, 'import a statement'))
      : [
          spendingSection(shown, names, kinds, picked, href),
          incomeSection(report.months, shown, year),
          balanceSection(balances),
          changedSection(report.months, names, kinds, budget.today),
        ],
  );
}

/**
 * @param {Month[]} shown @param {Names} names @param {Kinds} kinds @param {string | null | undefined} picked the category shown by month
 * @param {(extra?: string) => string} href this page's address with more in its query
 */
function spendingSection(shown, names, kinds, picked, href) {
  const { named, rest } = biggestCategories(shown, kinds);
  const series = [...named.map((id) => names.get(id) ?? ''), ...(rest.length ? ['Other'] : [])];
  const expense = (/** @type {CategoryLine} */ c) => c.id === null || kinds.get(c.id) === 'expense';
  const values = (/** @type {Month} */ m) => [...named.map((id) => spentIn(m, id)), ...(rest.length ? [rest.reduce((s, id) => s + spentIn(m, id), 0)] : [])];
  const budgeted = (/** @type {Month} */ m) => m.categories.filter(expense).reduce((s, c) => s + c.budgeted, 0);
  const chart = barChart({
    label: `Spending by category, ${monthLabel(shown[0].month)} to ${monthLabel(shown[shown.length - 1].month)}: ${shown.map((m) => `${shortMonth(m.month)} ${money(m.spending)}`).join(', ')}.`,
    keys: 'Spending chart. Use the left and right arrow keys to step through the months.',
    series,
    groups: shown.map((m) => ({
      label: shortMonth(m.month),
      bars: [values(m)],
      line: budgeted(m),
      note: money(m.spending).replace(/\.\d\d$/, ''),
      tip: () => [
        el('strong', {}, monthLabel(m.month)),
        values(m).map((v, k) => v > 0 && el('div', { class: 'tip-row' }, series[k], el('span', { class: 'num' }, money(v)))),
        el('div', { class: 'tip-row muted' }, 'Budget', el('span', { class: 'num' }, money(budgeted(m)))),
      ],
    })),
  });
  const legend = el(
    'ul',
    { class: 'legend', 'aria-label': 'Categories: choose one to see its months' },
    named.map((id, k) =>
      el(
        'li',
        {},
        el(
          'a',
          { href: href(`&category=${encodeURIComponent(id ?? '')}`), 'aria-current': picked === id && 'true', class: picked === id ? 'on' : null },
          swatch(chart.id, k),
          names.get(id),
        ),
      ),
    ),
    rest.length > 0 && el('li', {}, el('span', {}, swatch(chart.id, named.length), `Other (${rest.length} categories)`)),
    el('li', {}, el('span', {}, el('span', { class: 'budget-key', 'aria-hidden': 'true' }), 'Budget (the dashed mark)')),
  );
  const table = () => simpleTable(
    [['Month'], ...series.map((s) => [s, true]), ['Total', true], ['Budget', true]],
    shown.map((m) =>
      el('tr', {}, el('th', { scope: 'row' }, monthLabel(m.month)), values(m).map((v) => numCell(v)), numCell(m.spending), numCell(budgeted(m))),
    ),
  );
  return el(
    'section',
    { class: 'card-box chart-box rep', 'aria-labelledby': 'rep-spending' },
    el('h2', { id: 'rep-spending' }, 'Spending by category'),
    chart.node,
    legend,
    tableToggle(table),
    picked !== undefined && categoryMonths(shown, picked, names, href),
  );
}

/** @param {Month[]} shown @param {string | null} id @param {Names} names @param {(extra?: string) => string} href */
function categoryMonths(shown, id, names, href) {
  const name = names.get(id) ?? 'Unknown category';
  const link = (/** @type {string} */ from, /** @type {string} */ to) => `#/transactions?category=${encodeURIComponent(id ?? 'none')}&from=${from}&to=${to}`;
  return el(
    'div',
    { class: 'picked' },
    el('h3', {}, `${name} by month`),
    el(
      'div',
      { class: 'table-wrap' },
      simpleTable(
        [['Month'], ['Spent', true], ['Budgeted', true], ['Transactions', true], ['']],
        shown.map((m) => {
          const line = m.categories.find((c) => c.id === id) ?? { spent: 0, budgeted: 0, count: 0 };
          return el(
            'tr',
            {},
            el('th', { scope: 'row' }, monthLabel(m.month)),
            numCell(line.spent, line.budgeted > 0 && line.spent > line.budgeted),
            numCell(line.budgeted),
            el('td', { class: 'num' }, String(line.count)),
            el('td', {}, line.count > 0 && el('a', { href: link(m.from, m.to) }, 'Transactions')),
          );
        }),
      ),
    ),
    el(
      'p',
      {},
      el('a', { href: link(shown[0].from, shown[shown.length - 1].to) }, `All ${name} transactions of these months`),
      ' · ',
      el('a', { href: href() }, 'Close'),
    ),
  );
}

/** @param {Month[]} all @param {Month[]} shown @param {string} year */
function incomeSection(all, shown, year) {
  const chart = barChart({
    label: `Income and spending by month: ${shown.map((m) => `${shortMonth(m.month)} in ${money(m.income)}, out ${money(m.spending)}`).join('; ')}.`,
    keys: 'Income and spending chart. Use the left and right arrow keys to step through the months.',
    series: ['Income', 'Spending'],
    groups: shown.map((m) => ({
      label: shortMonth(m.month),
      bars: [[m.income, 0], [0, m.spending]],
      note: signedMoney(m.net).replace(/\.\d\d$/, ''),
      tip: () => [
        el('strong', {}, monthLabel(m.month)),
        el('div', { class: 'tip-row' }, 'Income', el('span', { class: 'num' }, money(m.income))),
        el('div', { class: 'tip-row' }, 'Spending', el('span', { class: 'num' }, money(m.spending))),
        el('div', { class: 'tip-row' }, m.net < 0 ? 'Overspent' : 'Saved', el('span', { class: m.net < 0 ? 'num bad' : 'num' }, signedMoney(m.net))),
      ],
    })),
  });
  const thisYear = all.filter((m) => m.month.startsWith(year));
  const sum = (/** @type {'income' | 'spending' | 'net'} */ key) => thisYear.reduce((s, m) => s + m[key], 0);
  const table = () => simpleTable(
    [['Month'], ['Income', true], ['Spending', true], ['Saved', true]],
    shown.map((m) => el('tr', {}, el('th', { scope: 'row' }, monthLabel(m.month)), numCell(m.income), numCell(m.spending), numCell(m.net, m.net < 0))),
  );
  return el(
    'section',
    { class: 'card-box chart-box rep', 'aria-labelledby': 'rep-income' },
    el('h2', { id: 'rep-income' }, 'Income and spending'),
    chart.node,
    el(
      'ul',
      { class: 'legend' },
      ['Income', 'Spending'].map((s, k) => el('li', {}, el('span', {}, swatch(chart.id, k), s))),
      el('li', { class: 'muted note-hint' }, 'Above each month: what was saved'),
    ),
    tableToggle(table),
    el(
      'dl',
      { class: 'stats wide', 'aria-label': `So far in ${year}` },
      statItem(`Income in ${year}`, money(sum('income'))),
      statItem(`Spending in ${year}`, money(sum('spending'))),
      statItem(sum('net') < 0 ? `Overspent in ${year}` : `Saved in ${year}`, money(Math.abs(sum('net'))), { bad: sum('net') < 0 }),
    ),
  );
}

/** @param {Balances} balances */
function balanceSection(balances) {
  const days = everyDay(balances);
  const lowest = days.findIndex((d) => d.date === balances.lowest.date);
  const last = days[days.length - 1];
  const chart = lineChart(days, {
    label: `Balance of all accounts from ${money(days[0].balance)} on ${shortDate(days[0].date)} to ${money(last.balance)} on ${shortDate(last.date)}; lowest ${money(balances.lowest.total)} on ${shortDate(balances.lowest.date)}.`,
    keys: 'Balance chart. Use the left and right arrow keys to step through the days.',
    lowest,
  });
  const shownAccounts = accountsShown(balances);
  const table = () => simpleTable(
    [['Date'], ['All accounts', true], ...shownAccounts.map((a) => [a.name, true])],
    [...balances.days]
      .reverse()
      .map((d) => el('tr', {}, el('th', { scope: 'row' }, dayLabel(d.date)), numCell(d.total, d.total < 0), shownAccounts.map((a) => numCell(d.balances[a.i], d.balances[a.i] < 0)))),
  );
  return el(
    'section',
    { class: 'card-box chart-box rep', 'aria-labelledby': 'rep-balance' },
    el('h2', { id: 'rep-balance' }, 'Balances over time'),
    el(
      'dl',
      { class: 'stats wide' },
      statItem('Now', money(last.balance), { bad: last.balance < 0 }),
      statItem('Lowest point', money(balances.lowest.total), { bad: balances.lowest.total < 0, sub: shortDate(balances.lowest.date) }),
    ),
    chart,
    tableToggle(table),
  );
}

/** @param {Month[]} months @param {Names} names @param {Kinds} kinds @param {string} today */
function changedSection(months, names, kinds, today) {
  // A month under way would look "less than usual" in every category until its bills are
  // paid, so the comparison is of the last whole month.
  const whole = months.filter((m) => m.to < today);
  const changes = whatChanged(whole, names, kinds);
  const last = whole.at(-1);
  return el(
    'section',
    { class: 'card-box rep', 'aria-labelledby': 'rep-changed' },
    el('h2', { id: 'rep-changed' }, 'What changed'),
    last && el('p', { class: 'muted small' }, `${monthLabel(last.month)}, the last whole month, against each category's average of the ${USUAL} months before.`),
    changes.length
      ? el('ul', { class: 'changed' }, changes.map((c) => el('li', { class: c.diff > 0 ? 'more' : 'less' }, c.text)))
      : el('p', {}, 'Nothing out of the ordinary.'),
  );
}
