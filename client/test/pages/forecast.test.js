import { beforeEach, describe, expect, test } from 'vitest';
import forecastPage, { forecastChart } from '../../src/pages/forecast.js';
import { chartGeometry, chartScale, dateLabels, niceStep } from '../../src/charts.js';
import { B, openTestBudget, texts } from './fake-service-and-frame.js';

const days = (balances, start = 15) =>
  balances.map((balance, i) => ({ date: `2025-03-${String(start + i).padStart(2, '0')}`, balance, items: [] }));

describe('chart scale', () => {
  test.each([
    ['all zero', [0, 0], { low: 0, high: 15000, step: 5000 }],
    ['three days', [250000, 180000, 320000], { low: 0, high: 400000, step: 100000 }],
    ['negative', [-50000, 200000], { low: -100000, high: 300000, step: 100000 }],
    ['all negative', [-20000, -5000], { low: -30000, high: 10000, step: 10000 }],
    ['a single day', [12345], { low: 0, high: 15000, step: 5000 }],
    // Zero would leave two thirds empty: the scale starts near the balances.
    ['high and close together', [480000, 520000, 455000], { low: 440000, high: 540000, step: 20000 }],
    ['low and close together', [-480000, -520000], { low: -540000, high: -460000, step: 20000 }],
    ['spread enough to keep zero', [150000, 400000], { low: 0, high: 600000, step: 200000 }],
  ])('%s', (_, balances, scale) => expect(chartScale(balances)).toEqual(scale));

  test.each([[0.4, 1], [1, 1], [1.5, 2], [2.2, 2.5], [4, 5], [7.25, 10], [2700, 5000], [86400, 100000]])('nice step of %d is %d', (r, step) =>
    expect(niceStep(r)).toBe(step),
  );

  test('positions and the path of three days', () => {
    const g = chartGeometry(days([250000, 180000, 320000]));
    expect(g.path).toBe('M64.0,118.0L504.0,165.6L944.0,70.4');
  });

  test('zero lines of the negative examples', () => {
    expect(chartGeometry(days([-50000, 200000])).y(0)).toBe(220);
    expect(chartGeometry(days([-20000, -5000])).y(0)).toBe(84);
  });
});

describe('chart drawing', () => {
  test('all zero: four grid lines with round labels and no overdrawn zone', () => {
    const svg = forecastChart(days([0, 0])).querySelector('svg');
    const lines = [...svg.querySelectorAll('line.grid, line.zero')];
    expect(lines.map((l) => Number(l.getAttribute('y1')).toFixed(2))).toEqual(['288.00', '197.33', '106.67', '16.00']);
    expect(lines[0].getAttribute('class')).toBe('zero');
    expect(texts(svg, 'text.axis').slice(0, 4)).toEqual(['£0', '£50', '£100', '£150']);
    expect(svg.querySelector('rect')).toBeNull();
  });

  test('the overdrawn zone, the labels and the drawing order', () => {
    const d = days([-50000, 200000], 31).map((x, i) => ({ ...x, date: ['2025-03-31', '2025-04-01'][i] }));
    const svg = forecastChart(d).querySelector('svg');
    const rect = svg.querySelector('rect.below');
    expect([rect.getAttribute('y'), rect.getAttribute('height')]).toEqual(['220', '68']);
    expect(svg.getAttribute('aria-label')).toBe('Forecast balance from -£500.00 today to £2,000.00 on 1 Apr.');
    expect(texts(svg, 'text.axis')).toEqual(['-£1,000', '£0', '£1,000', '£2,000', '£3,000', 'Today', 'Apr']);
    expect(svg.querySelector('text.end-label').textContent).toBe('£2,000.00');
    expect([...svg.children].map((n) => n.getAttribute('class')).slice(-7)).toEqual(['axis', 'axis', 'below', 'line', 'end-label', 'cross', 'dot']);
  });

  test('the first day is "Today" even on the first of a month', () => {
    const d = [{ date: '2025-04-01', balance: 1, items: [] }, { date: '2025-04-02', balance: 1, items: [] }, { date: '2025-05-01', balance: 1, items: [] }];
    const labels = [...forecastChart(d).querySelectorAll('text.axis')].slice(-2);
    expect(labels.map((t) => [t.textContent, t.getAttribute('text-anchor'), t.getAttribute('x')])).toEqual([
      ['Today', 'start', '64'],
      ['May', 'middle', '944'],
    ]);
  });

  test('date labels never touch: on a narrow chart months are left out, "Today" is kept', () => {
    // Twelve months from the 28th of December: "Jan" falls four days after "Today".
    const d = [];
    for (let t = Date.UTC(2025, 11, 28); t <= Date.UTC(2026, 11, 27); t += 864e5) d.push({ date: new Date(t).toISOString().slice(0, 10), balance: 1, items: [] });
    const wide = chartGeometry(d);
    const narrow = chartGeometry(d, 320, 240);
    const wideLabels = dateLabels(d, wide.x, 'Today').map((l) => l.text);
    expect(wideLabels[0]).toBe('Today');
    expect(wideLabels).not.toContain('Jan');
    expect(wideLabels).toHaveLength(12);
    const narrowLabels = dateLabels(d, narrow.x, 'Today');
    expect(narrowLabels.length).toBeLessThan(8);
    const ends = narrowLabels.map(({ i, text }) => (i ? [narrow.x(i) - text.length * 3.6, narrow.x(i) + text.length * 3.6] : [narrow.x(0), narrow.x(0) + 36]));
    for (let k = 1; k < ends.length; k++) expect(ends[k][0] - ends[k - 1][1]).toBeGreaterThanOrEqual(10);
  });

  test('keys step through the days and the tip shows at most five items', () => {
    const d = days([100, -200, 300]);
    d[1].items = Array.from({ length: 7 }, (_, i) => ({ name: `Item ${i}`, amount: -10 }));
    const wrap = forecastChart(d);
    document.body.append(wrap);
    const tip = wrap.querySelector('.tip');
    const key = (k) => {
      const e = new KeyboardEvent('keydown', { key: k, cancelable: true });
      wrap.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(tip.hidden).toBe(true);
    wrap.dispatchEvent(new Event('focus'));
    expect(tip.querySelector('strong').textContent).toBe('£1.00');
    expect(key('ArrowRight')).toBe(true);
    expect(tip.querySelectorAll('.tip-row')).toHaveLength(5);
    expect(tip.querySelector('.bad.small').textContent).toBe('Overdrawn');
    expect(wrap.querySelector('line.cross').getAttribute('x1')).toBe('504');
    key('End');
    key('ArrowRight');
    expect(tip.querySelector('strong').textContent).toBe('£3.00');
    key('Home');
    key('ArrowLeft');
    expect(tip.querySelector('strong').textContent).toBe('£1.00');
    expect(key('a')).toBe(false);
    wrap.dispatchEvent(new Event('blur'));
    expect(tip.hidden).toBe(true);
    expect(wrap.querySelector('circle.dot').getAttribute('visibility')).toBe('hidden');
  });

  test('a single day sits at the left edge and never moves', () => {
    const wrap = forecastChart(days([500]));
    expect(wrap.querySelector('path.line').getAttribute('d')).toBe('M64.0,61.3');
    wrap.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    expect(wrap.querySelector('line.cross').getAttribute('x1')).toBe('64');
  });
});

describe('forecast page', () => {
  const FORECAST = {
    start_balance: 100000,
    month_ends: [{ month: '2025-03', balance: -500 }],
    lowest: { balance: -800, date: '2025-03-20' },
    days: [
      { date: '2025-03-15', balance: 100000, items: [] },
      { date: '2025-03-16', balance: -800, items: [{ name: 'Rent', amount: -90000, kind: 'late' }, { name: 'Gym', amount: -3000, kind: 'plan' }, { name: 'Food', amount: -2000, kind: 'budget' }] },
      { date: '2025-03-17', balance: -2800, items: [{ name: 'Food', amount: -2000, kind: 'budget' }] },
    ],
    accounts: [{ id: 'a1', balance: 100000, end: -800 }],
    account_names: { a1: 'Current' },
    to: '2025-03-31',
  };

  async function draw(query) {
    const calls = await openTestBudget({}, { [`GET ${B}/forecast`]: FORECAST });
    const page = document.createElement('div');
    await forecastPage(page, new URLSearchParams(query));
    return { page, calls };
  }

  beforeEach(() => document.body.replaceChildren());

  test.each([
    ['', '3', '3 months'],
    ['months=12', '12', '12 months'],
    ['months=2', '2', undefined],
  ])('"%s" asks for %s months and marks %s', async (query, sent, marked) => {
    const { page, calls } = await draw(query);
    expect(calls[0].url).toBe(`${B}/forecast?months=${sent}`);
    expect(texts(page, '.seg a.on')[0]).toBe(marked);
    expect(texts(page, '.seg a')).toEqual(['This month', '3 months', '6 months', '12 months']);
  });

  test('stats, accounts and the days table', async () => {
    const { page } = await draw('');
    expect(texts(page, '.stat dt')).toEqual(['Today', 'End of March 2025', 'Lowest point']);
    expect(page.querySelector('.stat dd').textContent).toBe('£1,000.00now');
    expect(page.querySelectorAll('.stat-value.bad')).toHaveLength(2);
    expect(texts(page, 'section:not(.chart-box) th')).toEqual(['Account', 'Now', 'On 31 Mar']);
    expect(page.querySelector('section:not(.chart-box) td.bad').textContent).toBe('-£8.00');
    expect(page.querySelector('details summary').textContent).toBe('Every day with something on it (1)');
    const rows = [...page.querySelectorAll('details tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));
    expect(rows).toEqual([
      ['Sun 16 Mar', 'Rent late', '−£900.00', ''],
      ['', 'Gym', '−£30.00', '-£8.00'],
    ]);
    expect(page.querySelectorAll('details td.bad')).toHaveLength(2);
  });
});
