// @ts-check
// Plan: this month's due dates and the regular money in and out, with the editor.
import '../styles/item-rows.css';
import { clear, confirmBox, dialog, el, errorLine, errorText, field, focusSoon, icon, pageHead } from '../kit.js';
import { dayLabel, money, moneyInput, monthLabel, ordinal, readMoney, shortDate, signedMoney } from '../format.js';
import { accountName, accountSelect, budget, budgetRequest, canManage, categoryName, categorySelect } from '../session.js';
import { refresh } from '../frame.js';

const FREQS = [
  ['once', 'Once'],
  ['weekly', 'Every week'],
  ['fortnightly', 'Every 2 weeks'],
  ['four_weekly', 'Every 4 weeks'],
  ['monthly', 'Every month'],
  ['quarterly', 'Every 3 months'],
  ['yearly', 'Every year'],
];
const SHIFTS = [
  ['none', 'Stays on that day'],
  ['before', 'Moves to the working day before'],
  ['after', 'Moves to the working day after'],
];
const WITH_DAY = ['monthly', 'quarterly', 'yearly'];

/**
 * @typedef {{freq: string, start: string, end?: string | null, day?: number | null, last_working?: boolean, shift?: string}} Schedule
 */

/** One line of text for a Schedule. @param {Schedule} s */
export function describeSchedule(s) {
  if (s.freq === 'monthly') {
    if (s.last_working) return 'Last working day of each month';
    return `Monthly on the ${s.day === -1 ? 'last day' : ordinal(s.day ?? Number(s.start.slice(8)))}`;
  }
  if (s.freq === 'once') return `Once, ${dayLabel(s.start, { day: 'numeric', month: 'short', year: 'numeric' })}`;
  const label = FREQS.find(([k]) => k === s.freq)?.[1] ?? s.freq;
  return `${label} from ${shortDate(s.start)}`;
}

/** The "Day of the month" choice as the Schedule's `day` and `last_working`. @param {string} value the select's value */
export function dayChoice(value) {
  if (value === 'lw') return { day: null, last_working: true };
  return { day: value ? Number(value) : null, last_working: false };
}

/**
 * A planned item and one of its due dates, as the service sends them (amounts in pence).
 * @typedef {{id: string, name: string, amount: number, schedule: Schedule, category_id?: string | null,
 *   account_id?: string | null, active?: boolean} & Record<string, any>} Planned
 * @typedef {{date: string, amount: number, paid_by?: string | null, late?: boolean} & Record<string, any>} Due
 */

/** The state chip of a due date. @param {Due} d @param {string} today */
function dueChip(d, today) {
  if (d.paid_by) return el('span', { class: 'chip good-chip' }, icon('check', 12), 'Paid');
  if (d.late) return el('span', { class: 'chip warn' }, icon('alert', 12), 'Not seen');
  return el('span', { class: 'chip' }, d.date <= today ? 'Due' : 'Coming');
}

/** @param {Planned} p @param {boolean} manage */
function itemRow(p, manage) {
  const sub = [describeSchedule(p.schedule), p.category_id && ` · ${categoryName(p.category_id)}`, p.account_id && ` · ${accountName(p.account_id)}`];
  return el(
    'li',
    { class: p.active ? 'plan-item' : 'plan-item inactive' },
    el(
      'button',
      { class: 'plan-main', type: 'button', disabled: !manage, onclick: () => openPlanEditor(p) },
      el(
        'span',
        { class: 'strong' },
        p.name,
        p.created_by === 'ai' && el('span', { class: 'chip ai', title: 'The AI spotted this in your statements' }, icon('sparkle', 12), 'AI'),
        !p.active && el('span', { class: 'chip' }, 'Paused'),
      ),
      el('span', { class: 'muted small' }, sub),
      el(
        'span',
        { class: 'muted small' },
        p.next ? `Next: ${shortDate(p.next.date)}` : 'No more dates',
        p.last_paid && ` · Last paid ${shortDate(p.last_paid.date)} (${money(Math.abs(p.last_paid.amount))})`,
      ),
    ),
    el(
      'a',
      { class: p.amount > 0 ? 'num strong good' : 'num strong', href: `#/transactions?planned=${encodeURIComponent(p.id)}`, title: 'Payments of this' },
      signedMoney(p.amount),
    ),
  );
}

/** @param {string} title @param {Planned[]} items @param {string} emptyText @param {boolean} manage */
function listCard(title, items, emptyText, manage) {
  return el(
    'section',
    { class: 'card-box' },
    el('h2', {}, title),
    items.length ? el('ul', { class: 'plain plan-list' }, items.map((p) => itemRow(p, manage))) : el('p', { class: 'muted' }, emptyText),
  );
}

/** @param {HTMLElement} container */
export default async function planPage(container) {
  /** @type {[{planned: Planned[]}, {due: Due[], today: string}]} */
  const [{ planned }, { due, today }] = await Promise.all([budgetRequest('GET', '/planned'), budgetRequest('GET', '/planned/due')]);
  const manage = canManage();
  const sum = (/** @type {(amount: number) => boolean} */ pick) => due.reduce((n, d) => (pick(d.amount) ? n + d.amount : n), 0);
  clear(
    container,
    pageHead('The plan', manage && el('button', { class: 'btn', type: 'button', onclick: () => openPlanEditor(null) }, icon('plus', 18), 'Add')),
    el(
      'p',
      { class: 'muted' },
      'Salary, rent, bills, subscriptions and anything else regular. Ostrel Budget matches each one to the payment in your statements, warns you when one is late, and the AI suggests new ones it spots.',
    ),
    el(
      'section',
      { class: 'card-box' },
      el('h2', {}, `${monthLabel(budget.month)}: ${signedMoney(sum((a) => a > 0))} in, ${signedMoney(sum((a) => a < 0))} out`),
      due.length
        ? el(
            'ul',
            { class: 'plain due-list' },
            due.map((d) =>
              el(
                'li',
                { class: 'row' },
                el('span', { class: 'date' }, shortDate(d.date)),
                el('span', { class: 'grow' }, d.name),
                dueChip(d, today),
                el('span', { class: d.amount > 0 ? 'num good' : 'num' }, signedMoney(d.amount)),
              ),
            ),
          )
        : el('p', { class: 'muted' }, 'Nothing planned this month yet.'),
    ),
    el(
      'div',
      { class: 'grid2' },
      listCard('Money in', planned.filter((p) => p.amount > 0), 'Add your salary or other income.', manage),
      // An item of £0 (a paused price, a free month) is listed with money out, where the editor puts it.
      listCard('Money out', planned.filter((p) => p.amount <= 0), 'Add rent, bills and subscriptions.', manage),
    ),
  );
}

/** A select of [value, label] rows with one chosen (else the first). @param {string[][]} rows @param {string} chosen */
function select(rows, chosen) {
  const node = el('select', { class: 'input' }, rows.map(([value, label]) => el('option', { value }, label)));
  node.value = chosen;
  if (node.selectedIndex < 0) node.selectedIndex = 0;
  return node;
}

/** The plan editor, for an item or for a new one (`p` null). @param {any} p the planned item as the service sent it */
export function openPlanEditor(p) {
  const s = p?.schedule ?? { freq: 'monthly', start: budget.today, end: null, day: null, last_working: false, shift: 'none' };
  const name = el('input', { class: 'input', placeholder: 'e.g. Rent, Netflix, Salary', value: p?.name ?? '' });
  const direction = select([['out', 'Money out'], ['in', 'Money in']], p?.amount > 0 ? 'in' : 'out');
  const amount = moneyInput(p ? Math.abs(p.amount) : null);
  const freq = select(FREQS, s.freq);
  const start = el('input', { class: 'input', type: 'date', value: s.start });
  const end = el('input', { class: 'input', type: 'date', value: s.end ?? '' });
  const days = [['', 'Same day as the first date']];
  for (let d = 1; d <= 31; d++) days.push([String(d), ordinal(d)]);
  days.push(['-1', 'Last day'], ['lw', 'Last working day']);
  const day = select(days, s.last_working ? 'lw' : s.day == null ? '' : String(s.day));
  const shift = select(SHIFTS, s.shift);
  const category = categorySelect(p?.category_id, { none: 'No category' });
  const account = accountSelect(p?.account_id, { none: 'Any account' });
  const match = el('input', { class: 'input', placeholder: 'e.g. HOMELET or NETFLIX.COM', value: p?.match ?? '' });
  const tolerance = el('input', { class: 'input narrow', type: 'number', min: 0, max: 50, value: String(p?.tolerance_pct ?? 10) });
  const active = el('input', { type: 'checkbox', checked: p ? p.active : true });
  const error = errorLine();
  const dayField = el('div', {}, field('Day of the month', day));
  const showDay = () => {
    dayField.hidden = !WITH_DAY.includes(freq.value);
  };
  freq.addEventListener('change', showDay);
  showDay();
  const path = p && `/planned/${encodeURIComponent(p.id)}`;

  async function save() {
    try {
      const size = Math.abs(readMoney(amount, 'Amount', { required: true }));
      const body = {
        name: name.value,
        amount: direction.value === 'out' ? -size || 0 : size,
        category_id: category.value || null,
        account_id: account.value || null,
        match: match.value,
        tolerance_pct: Number(tolerance.value) || 0,
        active: active.checked,
        // The day choice goes with every frequency, also while its field is hidden.
        schedule: { freq: freq.value, start: start.value, end: end.value || null, ...dayChoice(day.value), shift: shift.value },
      };
      await (p ? budgetRequest('PATCH', path, body) : budgetRequest('POST', '/planned', body));
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    dlg.close();
    refresh();
  }

  async function remove() {
    if (!(await confirmBox(`Delete “${p.name}” from the plan? Payments already matched to it stay, unmatched.`, 'Delete', true))) return;
    await budgetRequest('DELETE', path);
    dlg.close();
    refresh();
  }

  const dlg = dialog({
    title: p ? `Edit ${p.name}` : 'Add to the plan',
    wide: true,
    body: [
      field('Name', name),
      el('div', { class: 'row-wrap' }, field('Direction', direction), field('Amount (£)', amount)),
      el('div', { class: 'row-wrap' }, field('How often', freq), field('First date', start), field('Ends (optional)', end)),
      dayField,
      field('On a weekend or bank holiday', shift, 'UK salaries usually come the working day before; direct debits the working day after.'),
      el('div', { class: 'row-wrap' }, field('Category', category), field('Account', account)),
      field('Words in the bank statement', match, 'Helps match it exactly. Leave empty to use the name.'),
      field('Allowed difference (%)', tolerance, 'Bills that vary a little (energy, phone) still match within this.'),
      p && el('label', { class: 'check' }, active, 'Active (untick to pause it)'),
      error,
    ],
    actions: [
      p && el('button', { class: 'btn ghost danger-text', type: 'button', onclick: remove }, 'Delete'),
      el('span', { class: 'grow' }),
      el('button', { class: 'btn ghost', type: 'button', onclick: () => dlg.close() }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: save }, 'Save'),
    ].filter(Boolean),
  });
  focusSoon(name);
}
