// @ts-check
// Budget: one month's amounts by category, editable in place by managers.
import '../styles/budget-table.css';
import '../styles/stats-and-facts.css';
import { clear, dialog, el, icon, iconBtn, pageHead, toast } from '../kit.js';
import { money, monthLabel, moneyText, parseMoney, shortDate } from '../format.js';
import { budget, budgetRequest, canManage, categories, categoryName, groups } from '../session.js';
import { refresh } from '../frame.js';
import { statItem, usageMeter } from '../widgets.js';
import { newGroup, openCategoryEditor, renameGroup } from './category-editor.js';

/** Goes to the month `m` ("2025-03"). @param {string} m */
const go = (m) => () => {
  location.hash = `#/budget?month=${enc(m)}`;
};
const enc = encodeURIComponent;

/** @typedef {{category_id: string, current: number, average: number, planned: number, suggested: number}} Suggestion pence */

/** Suggestions worth showing: a real change, not zero to zero. @param {Suggestion[]} list */
export const worthSuggesting = (list) => list.filter((s) => s.suggested !== s.current && (s.suggested || s.current));

/** @param {string} m the month */
async function suggest(m) {
  const { suggestions } = await budgetRequest('GET', `/month/${enc(m)}/suggest`);
  const kept = worthSuggesting(suggestions);
  if (!kept.length) {
    toast('Your amounts already match your spending and plan.');
    return;
  }
  const rows = kept.map((s) => {
    const name = categoryName(s.category_id);
    const box = el('input', { type: 'checkbox', checked: true, 'aria-label': name });
    const cells = el(
      'tr',
      {},
      el('td', {}, box),
      el('td', {}, name),
      [s.current, s.average, s.planned].map((v) => el('td', { class: 'num' }, money(v))),
      el('td', { class: 'num strong' }, money(s.suggested)),
    );
    return { s, box, cells };
  });
  const dlg = dialog({
    title: `Suggested amounts for ${monthLabel(m)}`,
    wide: true,
    body: [
      el('p', { class: 'muted' }, "From your average over the last 3 months, and never less than what's planned. Untick any you want to keep."),
      el(
        'div',
        { class: 'table-wrap' },
        el(
          'table',
          { class: 'simple' },
          el('thead', {}, el('tr', {}, el('th', {}), el('th', {}, 'Category'), ['Now', 'Average', 'Planned', 'Suggested'].map((h) => el('th', { class: 'num' }, h)))),
          el('tbody', {}, rows.map((r) => r.cells)),
        ),
      ),
    ],
    actions: [
      el('button', { class: 'btn ghost', type: 'button', onclick: () => dlg.close() }, 'Cancel'),
      el(
        'button',
        {
          class: 'btn',
          type: 'button',
          onclick: async () => {
            // One after another: a failure stops here and leaves the rest unsent.
            for (const { s, box } of rows) {
              if (box.checked) await budgetRequest('PUT', `/month/${enc(m)}/${enc(s.category_id)}`, { amount: s.suggested });
            }
            dlg.close();
            refresh();
          },
        },
        'Use these',
      ),
    ],
  });
}

/**
 * A category's figures for the month, in pence, as the service sends them.
 * @typedef {{category_id?: string, budgeted: number, spent: number, planned_left: number, left: number,
 *   from_plan: boolean, status?: string, set_by?: string}} Line
 * @typedef {import('../session.js').Category & {protected?: boolean, flexible?: boolean}} Category
 */
const ZERO = { budgeted: 0, spent: 0, planned_left: 0, left: 0, from_plan: false };

/** The next amount box down the table, for Tab and Enter: amounts are filled in as a column. @param {HTMLInputElement} input */
function nextAmount(input) {
  const all = /** @type {HTMLInputElement[]} */ ([...(input.closest('table')?.querySelectorAll('input.money-in:not([disabled])') ?? [])]);
  return all[all.indexOf(input) + 1] ?? null;
}

/**
 * The amount box of one category row; a bad amount never reaches the service. It saves when the
 * box is left with a different amount, so text typed while the page was drawn again still counts.
 * @param {Category} cat @param {Line} line @param {string} m the month @param {boolean} manage
 */
function amountInput(cat, line, m, manage) {
  const drawn = line.from_plan && !line.budgeted ? '' : moneyText(line.budgeted);
  const input = el('input', {
    class: line.from_plan ? 'input money-in sm from-plan' : 'input money-in sm',
    inputmode: 'decimal',
    autocomplete: 'off',
    placeholder: '0.00',
    'aria-label': `Budget for ${cat.name}`,
    title: line.from_plan && 'Not set: this is what the plan expects',
    disabled: !manage,
    value: drawn,
  });
  let sent = drawn;
  const save = async () => {
    // Left because the page was drawn again: the new box has the text and saves it.
    await Promise.resolve();
    if (!input.isConnected) return;
    const text = input.value.trim();
    if (text === sent) return;
    const amount = parseMoney(text);
    if (amount == null || amount < 0) {
      toast('Enter an amount like 250 or 12.50.');
      input.value = drawn;
      return;
    }
    sent = text;
    await budgetRequest('PUT', `/month/${enc(m)}/${enc(cat.id)}`, { amount });
    refresh();
  };
  input.addEventListener('blur', save);
  input.addEventListener('keydown', (/** @type {KeyboardEvent} */ e) => {
    if ((e.key !== 'Tab' && e.key !== 'Enter') || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
    const next = nextAmount(input);
    // Past the last amount Tab goes on as usual; Enter saves and stays.
    if (!next && e.key === 'Tab') return;
    e.preventDefault();
    if (next) {
      next.focus();
      next.select();
    } else save();
  });
  return input;
}

/** @param {Category} cat @param {Line} line @param {string} m the month @param {boolean} manage */
function categoryRow(cat, line, m, manage) {
  const income = cat.kind === 'income';
  const spentText = `${money(line.spent)} ${income ? 'received' : 'spent'}`;
  // A boolean: a bare 0 would be drawn as the text "0".
  const showMeter = !income && !!(line.budgeted || line.spent || line.planned_left);
  let left;
  if (income) left = el('td', { class: 'num strong' }, money(line.spent + line.planned_left));
  else if (line.left < 0) left = el('td', { class: 'num strong bad' }, `−${money(-line.left)}`);
  else left = el('td', { class: line.status === 'near' ? 'num strong warn-text' : 'num strong' }, money(line.left));
  return el(
    'tr',
    { class: cat.archived ? 'cat-tr archived' : 'cat-tr' },
    el(
      'th',
      { scope: 'row' },
      el(
        'div',
        { class: 'cat-cell' },
        el('a', { class: 'cat-link', href: `#/transactions?category=${enc(cat.id)}&from=${m}-01` }, cat.name),
        cat.protected
          ? el('span', { class: 'chip', title: 'The AI never takes money from this to cover other categories' }, 'Protected')
          : !cat.flexible && !income && el('span', { class: 'chip', title: 'Not used to cover overspending' }, 'Fixed'),
        line.set_by === 'ai' && el('span', { class: 'chip ai', title: 'The AI re-planned this amount' }, icon('sparkle', 12), 'AI'),
        manage && iconBtn('edit', `Edit ${cat.name}`, () => openCategoryEditor(cat), { class: 'sm' }),
      ),
      showMeter && usageMeter(line.spent + line.planned_left, line.budgeted),
      el('div', { class: 'muted small only-narrow-block' }, spentText, line.planned_left ? ` · ${money(line.planned_left)} planned` : ''),
    ),
    el('td', { class: 'num' }, amountInput(cat, line, m, manage)),
    el('td', { class: 'num only-wide-cell', title: spentText }, money(line.spent)),
    el('td', { class: 'num only-wide-cell' }, line.planned_left ? money(line.planned_left) : '–'),
    left,
  );
}

/** @param {HTMLElement} container @param {URLSearchParams} query */
export default async function budgetPage(container, query) {
  const m = query.get('month') || budget.month;
  const data = await budgetRequest('GET', `/month/${enc(m)}`);
  const manage = canManage();
  const t = data.totals;
  /** @type {Map<string, Line>} */
  const lines = new Map((data.categories || []).map((/** @type {Line} */ l) => [l.category_id, l]));
  const lineOf = (/** @type {Category} */ c) => lines.get(c.id) || { ...ZERO, status: c.kind === 'income' ? 'income' : 'ok' };
  const left = t.budgeted - t.spent - t.planned_left;

  const sections = [...groups, { id: '', name: 'Other' }].map((g) => {
    const cats = categories.filter(
      (c) => (c.group_id || '') === g.id && (!c.archived || lines.get(c.id)?.spent),
    );
    if (!g.id && !cats.length) return false;
    return el(
      'tbody',
      {},
      el(
        'tr',
        { class: 'group-row' },
        el(
          'th',
          { colspan: 5, scope: 'colgroup' },
          el('span', {}, g.name),
          manage &&
            g.id &&
            el(
              'span',
              { class: 'group-tools' },
              iconBtn('edit', `Rename ${g.name}`, () => renameGroup(g)),
              iconBtn('plus', `Add a category to ${g.name}`, () => openCategoryEditor(null, g.id)),
            ),
        ),
      ),
      cats.map((c) => categoryRow(c, lineOf(c), m, manage)),
    );
  });

  clear(
    container,
    pageHead(
      monthLabel(m),
      iconBtn('back', 'Previous month', go(data.previous)),
      m !== budget.month && el('button', { class: 'btn ghost sm', type: 'button', onclick: go(budget.month) }, 'This month'),
      iconBtn('next', 'Next month', go(data.next)),
      manage && el('button', { class: 'btn ghost', type: 'button', onclick: () => suggest(m) }, icon('sparkle', 18), 'Suggest amounts'),
    ),
    el(
      'p',
      { class: 'muted small' },
      `${shortDate(data.from)} to ${shortDate(data.to)}. An amount carries on into later months until you change it; a category with no amount uses what's in the plan.`,
    ),
    el(
      'dl',
      { class: 'stats wide card-box' },
      statItem('Income expected', money(t.income_budgeted || t.income_received + t.income_planned_left)),
      statItem('Budgeted to spend', money(t.budgeted)),
      statItem('Spent', money(t.spent)),
      statItem('Still planned', money(t.planned_left)),
      statItem('Left', money(left), { bad: left < 0 }),
      t.uncategorised_out !== 0 && statItem('Not in a category', money(t.uncategorised_out)),
    ),
    t.income_budgeted !== 0 &&
      t.budgeted > t.income_budgeted &&
      el(
        'div',
        { class: 'banner' },
        icon('alert'),
        `You've budgeted ${money(t.budgeted - t.income_budgeted)} more than your expected income this month.`,
      ),
    el(
      'div',
      { class: 'table-wrap' },
      el(
        'table',
        { class: 'budget-table' },
        el(
          'thead',
          {},
          el(
            'tr',
            {},
            el('th', { scope: 'col' }, 'Category'),
            el('th', { scope: 'col', class: 'num' }, 'Budget'),
            el('th', { scope: 'col', class: 'num only-wide-cell' }, 'Spent'),
            el('th', { scope: 'col', class: 'num only-wide-cell' }, 'Planned'),
            el('th', { scope: 'col', class: 'num' }, 'Left'),
          ),
        ),
        sections,
      ),
    ),
    manage &&
      el(
        'div',
        { class: 'row-end' },
        el('button', { class: 'btn ghost', type: 'button', onclick: newGroup }, icon('plus', 18), 'Add a group'),
        el('button', { class: 'btn ghost', type: 'button', onclick: () => openCategoryEditor(null) }, icon('plus', 18), 'Add a category'),
      ),
  );
}
