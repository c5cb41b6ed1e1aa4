// @ts-check
// Forecast: where the balance of all accounts is heading, day by day.
import '../styles/stats-and-facts.css';
import { clear, el, pageHead } from '../kit.js';
import { dayLabel, money, monthLabel, shortDate, signedMoney } from '../format.js';
import { budgetRequest } from '../session.js';
import { statItem } from '../widgets.js';
import { lineChart } from '../charts.js';

const RANGES = [1, 3, 6, 12];

/** The balance ahead, day by day, with what is expected on each. @param {{date: string, balance: number, items: any[]}[]} days */
export function forecastChart(days) {
  const last = days[days.length - 1];
  return lineChart(days, {
    label: `Forecast balance from ${money(days[0].balance)} today to ${money(last.balance)} on ${shortDate(last.date)}.`,
    keys: 'Forecast chart. Use the left and right arrow keys to step through the days.',
    today: true,
    tip: (day) => day.items.slice(0, 5).map((it) => el('div', { class: 'tip-row' }, it.name, el('span', { class: 'num' }, signedMoney(it.amount)))),
  });
}

/** @param {HTMLElement} container @param {URLSearchParams} query */
export default async function forecastPage(container, query) {
  const months = query.get('months') ?? '3';
  /**
   * @type {{days: {date: string, balance: number, items: any[]}[], month_ends: {month: string, balance: number}[],
   *   accounts: any[]} & Record<string, any>}
   */
  const f = await budgetRequest('GET', `/forecast?months=${encodeURIComponent(months)}`);
  // Days with something happening: planned items and late ones, not each day's share of the budgets.
  const busy = f.days
    .map((d) => ({ ...d, items: d.items.filter((it) => it.kind !== 'budget') }))
    .filter((d) => d.items.length);
  const tonight = f.days[0].balance;
  const rows = busy.flatMap((d) => {
    const cls = d.balance < 0 ? 'num bad' : 'num';
    return d.items.map((it, i) =>
      el(
        'tr',
        {},
        el('td', {}, i ? '' : dayLabel(d.date)),
        el('td', {}, it.name, it.kind === 'late' && [' ', el('span', { class: 'chip warn' }, 'late')]),
        el('td', { class: 'num' }, signedMoney(it.amount)),
        el('td', { class: cls }, i === d.items.length - 1 ? money(d.balance) : ''),
      ),
    );
  });
  clear(
    container,
    pageHead(
      'Forecast',
      el(
        'div',
        { class: 'seg', role: 'group', 'aria-label': 'How far ahead' },
        RANGES.map((n) => {
          const on = Number(months) === n;
          return el(
            'a',
            { class: on ? 'seg-btn on' : 'seg-btn', href: `#/forecast?months=${n}`, 'aria-current': on && 'true' },
            n === 1 ? 'This month' : `${n} months`,
          );
        }),
      ),
    ),
    el(
      'p',
      { class: 'muted' },
      "All your accounts together: today's balance, plus everything in your plan still to come, plus the rest of each category's budget spread over the days left. Planned items that haven't been seen yet are expected tomorrow.",
    ),
    el(
      'dl',
      { class: 'stats wide card-box' },
      // The chart's first point is the end of today, after what is expected today.
      statItem('Today', money(f.start_balance), {
        sub: tonight === f.start_balance ? 'now' : `now; ${money(tonight)} by the end of today`,
      }),
      f.month_ends.map((e) => statItem(`End of ${monthLabel(e.month)}`, money(e.balance), { bad: e.balance < 0 })),
      statItem('Lowest point', money(f.lowest.balance), { bad: f.lowest.balance < 0, sub: shortDate(f.lowest.date) }),
    ),
    el('section', { class: 'card-box chart-box' }, forecastChart(f.days)),
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, 'By account'),
      el(
        'table',
        { class: 'simple' },
        el(
          'thead',
          {},
          el('tr', {}, el('th', {}, 'Account'), el('th', { class: 'num' }, 'Now'), el('th', { class: 'num' }, `On ${shortDate(f.to)}`)),
        ),
        el(
          'tbody',
          {},
          f.accounts.map((a) =>
            el(
              'tr',
              {},
              el('td', {}, f.account_names?.[a.id] ?? ''),
              el('td', { class: 'num' }, money(a.balance)),
              el('td', { class: a.end < 0 ? 'num bad' : 'num' }, money(a.end)),
            ),
          ),
        ),
      ),
    ),
    el(
      'details',
      { class: 'card-box' },
      el('summary', {}, `Every day with something on it (${busy.length})`),
      el(
        'div',
        { class: 'table-wrap' },
        el(
          'table',
          { class: 'simple' },
          el(
            'thead',
            {},
            el('tr', {}, el('th', {}, 'Date'), el('th', {}, 'What'), el('th', { class: 'num' }, 'Amount'), el('th', { class: 'num' }, 'Balance after')),
          ),
          el('tbody', {}, rows),
        ),
      ),
    ),
  );
}
