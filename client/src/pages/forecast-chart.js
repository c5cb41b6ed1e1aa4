// @ts-check
// The forecast's line chart: the shared balance line, starting "Today", with the day's items
// in its tip.
import { el } from '../kit.js';
import { money, shortDate, signedMoney } from '../format.js';
import { lineChart } from '../charts.js';

export { chartGeometry, chartScale, niceStep } from '../charts.js';

/** @param {{date: string, balance: number, items: any[]}[]} days */
export function forecastChart(days) {
  const lastDay = days[days.length - 1];
  return lineChart(days, {
    label: `Forecast balance from ${money(days[0].balance)} today to ${money(lastDay.balance)} on ${shortDate(lastDay.date)}.`,
    keys: 'Forecast chart. Use the left and right arrow keys to step through the days.',
    first: 'Today',
    tip: (day) =>
      day.items.slice(0, 5).map((it) => el('div', { class: 'tip-row' }, it.name, el('span', { class: 'num' }, signedMoney(it.amount)))),
  });
}
