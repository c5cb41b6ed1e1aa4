// @ts-check
// Home: how the current budget month is going, all from one request.
import '../styles/home.css';
import '../styles/stats-and-facts.css';
import { clear, el, icon, pageHead, when } from '../kit.js';
import { money, moneyShort, signedMoney, monthLabel, shortDate } from '../format.js';
import { budgetRequest } from '../session.js';
import { plural, statItem, usageMeter, leftText } from '../widgets.js';

const STEPS = [
  ['accounts', 'Add your accounts', 'Your current account, savings, credit cards and cash. Just names: Ostrel Budget never connects to your bank.', '#/accounts?new=1', 'Add an account'],
  ['imported', 'Import a statement', 'Download a CSV, OFX or PDF statement from online banking and upload it. The AI sorts every transaction.', '#/import', 'Import'],
  ['planned', "Plan what's regular", 'Salary, rent, bills and subscriptions. The AI also spots them in your statements and suggests them.', '#/plan', 'Open the plan'],
  ['amounts', 'Set your budget', "How much each category gets each month. Budget can suggest amounts from what you've spent.", '#/budget', 'Set amounts'],
];

/** The first steps, ticked as they are done. @param {Record<string, boolean>} setup */
function steps(setup) {
  return el(
    'ol',
    { class: 'steps' },
    STEPS.map(([flag, title, text, href, action], i) => {
      const done = !!setup[flag];
      return el(
        'li',
        { class: done ? 'step card-box done' : 'step card-box' },
        el('span', { class: 'step-n' }, done ? icon('check', 18) : String(i + 1)),
        el('div', { class: 'grow' }, el('h2', {}, title), el('p', { class: 'muted' }, text)),
        el('a', { class: done ? 'btn ghost' : 'btn', href }, done ? 'Open' : action),
      );
    }),
  );
}

/** @param {string} href @param {string} text @param {number} [size] */
const more = (href, text, size) => el('a', { class: 'more-link', href }, text, icon('next', size));

/** The month's headline: what is left. @param {any} t the month's totals @param {{date: string, balance: number}} end the forecast's month-end day */
function hero(t, end) {
  let line;
  if (!t.budgeted) line = el('a', { href: '#/budget' }, "Set your budget to see what's left");
  else if (t.left > 0) line = `About ${money(t.per_day)} a day`;
  else if (t.left < 0) line = 'Over budget: the AI moves money from flexible categories when it can';
  else line = "All of this month's budget is used";
  return el(
    'section',
    { class: 'hero card-box' },
    el(
      'div',
      { class: 'hero-main' },
      el('div', { class: 'label' }, 'Left to spend this month'),
      el('div', { class: t.left < 0 ? 'hero-figure bad' : 'hero-figure' }, money(t.left)),
      el('div', { class: 'muted' }, line),
    ),
    el(
      'dl',
      { class: 'stats' },
      statItem('Spent', money(t.spent), { sub: `of ${moneyShort(t.budgeted)} budgeted` }),
      statItem('Bills still to come', money(t.planned_left), { sub: 'from your plan' }),
      statItem('Income', money(t.income_received), {
        sub: t.income_planned_left ? `${moneyShort(t.income_planned_left)} still expected` : 'all in',
      }),
      statItem('Forecast at month end', money(end.balance), { sub: `all accounts, ${shortDate(end.date)}`, bad: end.balance < 0 }),
    ),
  );
}

/** @param {any[]} top the categories with the most spent */
function categories(top) {
  return el(
    'section',
    { class: 'card-box' },
    el('h2', {}, 'Categories'),
    top.length
      ? el(
          'ul',
          { class: 'cat-list' },
          top.map((c) =>
            el(
              'li',
              {},
              el('div', { class: 'cat-row' }, el('span', { class: 'strong' }, c.name), leftText(c.left)),
              usageMeter(c.spent + c.planned_left, c.budgeted),
              el(
                'div',
                { class: 'muted small' },
                `${money(c.spent)} spent${c.planned_left ? ` · ${money(c.planned_left)} planned` : ''} · ${money(c.budgeted)} budget`,
              ),
            ),
          ),
        )
      : el('p', { class: 'muted' }, 'Set amounts on the Budget page.'),
    more('#/budget', 'All categories', 16),
  );
}

/** @param {any} d the home answer */
function sideCards(d) {
  return el(
    'div',
    { class: 'stack' },
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, 'Accounts'),
      el(
        'ul',
        { class: 'plain' },
        d.accounts.map((/** @type {any} */ a) =>
          el(
            'li',
            { class: 'row' },
            icon(a.kind === 'credit' ? 'wallet' : 'bank', 18),
            el('span', { class: 'grow' }, a.name),
            el('span', { class: a.balance < 0 ? 'num bad' : 'num' }, money(a.balance)),
          ),
        ),
      ),
      el('div', { class: 'row total' }, el('span', { class: 'grow strong' }, 'Total'), el('span', { class: 'num strong' }, money(d.balance))),
    ),
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, 'Coming up'),
      d.upcoming.length
        ? el(
            'ul',
            { class: 'plain' },
            d.upcoming.map((/** @type {any} */ u) =>
              el(
                'li',
                { class: 'row' },
                el('span', { class: 'date' }, shortDate(u.date)),
                el('span', { class: 'grow' }, u.name),
                el('span', { class: u.amount > 0 ? 'num good' : 'num' }, signedMoney(u.amount)),
              ),
            ),
          )
        : el('p', { class: 'muted' }, 'Nothing planned in the next 10 days.'),
      more('#/plan', 'The plan'),
    ),
  );
}

/** @param {any[]} recent the AI's latest changes @param {any} note its latest note */
function aiAndNote(recent, note) {
  return el(
    'div',
    { class: 'grid2' },
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, icon('sparkle', 18), ' What the AI did'),
      recent.length
        ? el(
            'ul',
            { class: 'plain log-mini' },
            recent.map((c) => el('li', {}, c.data?.summary ?? '', ' ', el('span', { class: 'muted small' }, when(c.at)))),
          )
        : el('p', { class: 'muted' }, 'Nothing yet. Import a statement and the AI gets to work.'),
      more('#/log', 'AI log'),
    ),
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, 'Latest note'),
      note
        ? [
            el('p', { class: 'note-text' }, note.text),
            el(
              'p',
              { class: 'muted small' },
              `${note.kind === 'month' ? 'Month-end note' : 'Weekly note'} · ${when(note.at)}${note.by === 'plain' ? '' : ' · written by the AI'}`,
            ),
          ]
        : el('p', { class: 'muted' }, "Every Monday and at the end of each budget month, the AI writes a short note on how you're doing."),
    ),
  );
}

/** @param {HTMLElement} container */
export default async function homePage(container) {
  const d = await budgetRequest('GET', '/home');
  if (d.empty) {
    clear(container, pageHead('Welcome'), steps(d.setup || {}));
    return;
  }
  const s = d.setup || {};
  // The banner above says how much waits in Review; an alert saying it again is left out.
  /** @type {any[]} */
  const alerts = d.alerts.filter((/** @type {{kind: string}} */ a) => a.kind !== 'review');
  const allSet = s.accounts && s.imported && s.planned && s.amounts;
  clear(
    container,
    pageHead(
      monthLabel(d.month),
      el('span', { class: 'muted small' }, `${shortDate(d.from)} – ${shortDate(d.to)} · ${plural(d.days_left, 'day')} left`),
    ),
    d.working &&
      el('div', { class: 'banner info' }, icon('sparkle'), "The AI is working on your latest transactions. This page updates when it's done."),
    !allSet && el('details', { class: 'card-box getting-started', open: !s.imported }, el('summary', {}, 'Getting started'), steps(s)),
    d.review > 0 &&
      el(
        'a',
        { class: 'banner action', href: '#/review' },
        icon('inbox'),
        `${plural(d.review, 'thing')} waiting for you in Review.`,
        icon('next'),
      ),
    hero(d.totals, d.end_of_month),
    alerts.length > 0 &&
      el(
        'section',
        { class: 'alerts' },
        alerts.map((a) =>
          el(
            'a',
            { class: `alert ${a.kind}`, href: a.link || '#/home' },
            icon(a.kind === 'low' || a.kind === 'over' ? 'alert' : 'clock', 18),
            a.text,
          ),
        ),
      ),
    el('div', { class: 'grid2' }, categories(d.top), sideCards(d)),
    aiAndNote(d.recent, d.summary),
  );
}
