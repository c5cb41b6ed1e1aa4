import { beforeEach, describe, expect, test } from 'vitest';
import homePage from '../../src/pages/home.js';
import { B, openTestBudget, texts } from './fake-service-and-frame.js';

const ALL_SET = { accounts: true, imported: true, planned: true, amounts: true };

function summary(over = {}) {
  return {
    empty: false,
    setup: ALL_SET,
    month: '2025-03',
    from: '2025-03-01',
    to: '2025-03-31',
    days_left: 12,
    working: false,
    review: 0,
    totals: { left: 40000, per_day: 3333, budgeted: 123456, spent: 50000, planned_left: 33456, income_received: 250000, income_planned_left: 0 },
    end_of_month: { balance: -1500, date: '2025-03-31' },
    alerts: [],
    top: [],
    accounts: [],
    balance: 0,
    upcoming: [],
    recent: [],
    summary: null,
    ...over,
  };
}

async function draw(data) {
  await openTestBudget({}, { [`GET ${B}/home`]: data });
  const page = document.createElement('div');
  await homePage(page, new URLSearchParams());
  return page;
}

beforeEach(() => document.body.replaceChildren());

describe('home', () => {
  test('an empty budget shows only the welcome and the four steps', async () => {
    const page = await draw(summary({ empty: true, setup: { accounts: true }, review: 3, working: true }));
    expect(texts(page, 'h1')).toEqual(['Welcome']);
    expect(page.querySelectorAll('.banner, .hero')).toHaveLength(0);
    const steps = page.querySelectorAll('ol.steps > li.step.card-box');
    expect(steps).toHaveLength(4);
    expect(steps[0].classList.contains('done')).toBe(true);
    expect(texts(page, '.step a')).toEqual(['Open', 'Import', 'Open the plan', 'Set amounts']);
    expect(steps[0].querySelector('a').className).toBe('btn ghost');
    expect(page.querySelector('.step a[href="#/accounts?new=1"]')).not.toBeNull();
  });

  test('head, banners and the hero figures', async () => {
    const page = await draw(
      summary({
        days_left: 1,
        review: 1,
        working: true,
        setup: { ...ALL_SET, imported: false },
        alerts: [{ kind: 'review', text: '1 thing is waiting for your answer in Review.', link: '#/review' }],
      }),
    );
    // The count shows once: in the banner, not again as an alert.
    expect(page.querySelectorAll('a[href="#/review"]')).toHaveLength(1);
    expect(page.querySelector('section.alerts')).toBeNull();
    expect(page.querySelector('h1').textContent).toBe('March 2025');
    expect(page.querySelector('.head-actions').textContent).toBe('1 Mar – 31 Mar · 1 day left');
    expect(page.querySelector('.banner.info').textContent).toContain('The AI is working on your latest transactions.');
    expect(page.querySelector('a.banner.action[href="#/review"]').textContent).toBe('1 thing waiting for you in Review.');
    expect(page.querySelector('details.getting-started').open).toBe(true);
    expect(page.querySelector('.hero-figure').textContent).toBe('£400.00');
    expect(page.querySelector('.hero-main .muted').textContent).toBe('About £33.33 a day');
    expect(texts(page, '.stat dd .muted')).toEqual(['of £1,235 budgeted', 'from your plan', 'all in', 'all accounts, 31 Mar']);
    expect(page.querySelectorAll('.stat-value.bad')).toHaveLength(1);
  });

  test.each([
    [{ budgeted: 0, left: -500 }, "Set your budget to see what's left"],
    [{ budgeted: 100, left: 0 }, "All of this month's budget is used"],
    [{ budgeted: 100, left: -5 }, 'Over budget: the AI moves money from flexible categories when it can'],
  ])('hero line for %o', async (t, line) => {
    const page = await draw(summary({ totals: { ...summary().totals, ...t } }));
    expect(page.querySelector('.hero-main .muted').textContent).toBe(line);
  });

  test('no setup disclosure when all is set, no review banner at 0; lists, alerts and the note', async () => {
    const page = await draw(
      summary({
        alerts: [{ kind: 'over', text: 'Food is over', link: '#/budget' }, { kind: 'late', text: '<b>Rent</b> late' }],
        top: [{ name: 'Food', budgeted: 10000, spent: 6000, planned_left: 0, left: 4000 }],
        accounts: [{ name: 'Card', kind: 'credit', balance: -2000 }],
        upcoming: [{ date: '2025-03-20', name: 'Pay', amount: 200000 }],
        summary: { text: 'Line one\nLine two', kind: 'month', at: '2024-01-02T10:00:00Z', by: 'ai' },
      }),
    );
    expect(page.querySelector('details.getting-started')).toBeNull();
    expect(page.querySelector('a.banner.action')).toBeNull();
    const alerts = page.querySelectorAll('section.alerts a');
    expect(alerts[0].className).toBe('alert over');
    expect(alerts[1].getAttribute('href')).toBe('#/home');
    expect(alerts[1].textContent).toBe('<b>Rent</b> late'); // service text stays text
    expect(page.querySelector('.cat-list .muted.small').textContent).toBe('£60.00 spent · £100.00 budget');
    expect(page.querySelector('.cat-list .meter').getAttribute('aria-label')).toBe('60% used');
    expect(page.querySelector('li.row .num.bad').textContent).toBe('-£20.00');
    expect(page.querySelector('li.row .num.good').textContent).toBe('+£2,000.00');
    expect(page.querySelector('.note-text').textContent).toBe('Line one\nLine two');
    expect(page.querySelector('.note-text + p').textContent).toMatch(/^Month-end note · .* · written by the AI$/);
  });
});
