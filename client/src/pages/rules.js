// @ts-check
// Rules: words in the payee or description that put a transaction in a category, ahead of the AI.
import { el, icon, toast, dialog, confirmBox, field, pageHead, errorLine, errorText, focusSoon } from '../kit.js';
import { budgetRequest, categoryName, accountName, categorySelect, accountSelect } from '../session.js';
import { refresh } from '../frame.js';
import '../styles/cards-and-forms.css';

const OPS = { contains: 'contains', starts: 'starts with', equals: 'is exactly' };
const DIRECTIONS = { any: 'In or out', out: 'Money out', in: 'Money in' };

/** The direction stored as amount bounds; money out is read first, as the service writes it. @param {any} r */
export const direction = (r) => (r.amount_max === -1 ? 'out' : r.amount_min === 1 ? 'in' : 'any');

/** @param {Record<string, string>} table @param {string} [chosen] */
const options = (table, chosen) => {
  const select = el('select', { class: 'input' }, Object.entries(table).map(([k, label]) => el('option', { value: k }, label)));
  if (chosen) select.value = chosen;
  return select;
};

/** @param {any} r */
export function ruleLine(r) {
  const dir = direction(r);
  return [
    `Payee or description ${Object.hasOwn(OPS, r.op) ? OPS[/** @type {keyof OPS} */ (r.op)] : r.op} “${r.text}”`,
    dir === 'out' ? ' (money out)' : dir === 'in' ? ' (money in)' : '',
    r.account_id ? ` in ${accountName(r.account_id)}` : '',
    ' → ',
    el('strong', {}, r.category_id ? categoryName(r.category_id) : '(category removed)'),
    el('span', { class: 'muted small' }, ` · ${r.source === 'learned' ? 'learned' : 'yours'} · used ${r.hits ?? 0} time${r.hits === 1 ? '' : 's'}`),
  ];
}

/** @param {any} [rule] */
function ruleEditor(rule) {
  const op = options(OPS, rule?.op ?? 'contains');
  const words = el('input', { class: 'input', placeholder: 'e.g. TESCO', value: rule?.text ?? '' });
  const dir = options(DIRECTIONS, rule ? direction(rule) : 'any');
  const account = accountSelect(rule?.account_id, { none: 'Any account' });
  const category = categorySelect(rule?.category_id, { none: 'Choose…' });
  const err = errorLine();

  async function save() {
    err.textContent = '';
    const body = { text: words.value, op: op.value, direction: dir.value, category_id: category.value || null, account_id: account.value || null };
    try {
      if (rule) {
        await budgetRequest('PATCH', `/rules/${rule.id}`, body);
        const { applied = 0 } = (await budgetRequest('POST', `/rules/${rule.id}/apply`)) || {};
        if (applied > 0) toast(`Used on ${applied} transaction${applied === 1 ? '' : 's'}.`);
      } else {
        await budgetRequest('POST', '/rules', body);
      }
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    close();
    refresh();
  }

  async function remove() {
    if (!(await confirmBox('Delete this rule?', 'Delete', true))) return;
    await budgetRequest('DELETE', `/rules/${rule.id}`);
    close();
    refresh();
  }

  const { close } = dialog({
    title: rule ? 'Edit rule' : 'New rule',
    body: [
      el('div', { class: 'row-wrap' }, field('Payee or description', op), field('Words', words)),
      el('div', { class: 'row-wrap' }, field('Direction', dir), field('Account', account)),
      field('Category', category),
      err,
    ],
    actions: [
      rule && el('button', { class: 'btn ghost danger-text', type: 'button', onclick: remove }, 'Delete'),
      el('span', { class: 'grow' }),
      el('button', { class: 'btn ghost', type: 'button', onclick: () => close() }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: save }, 'Save'),
    ].filter(Boolean),
  });
  focusSoon(words);
}

/** @param {HTMLElement} box */
export default async function rulesPage(box) {
  /** @type {{rules: any[]}} */
  const { rules = [] } = await budgetRequest('GET', '/rules');
  box.append(
    pageHead('Rules', el('button', { class: 'btn', type: 'button', onclick: () => ruleEditor() }, icon('plus', 18), 'Add a rule')),
    el('p', { class: 'muted' }, 'Rules run before the AI, so they always win. When you change a category the AI chose, Ostrel Budget learns a rule for that payee.'),
    rules.length
      ? el('ul', { class: 'plain rule-list' }, rules.map((r) => el('li', { class: 'row' },
        el('span', { class: 'grow' }, ruleLine(r)),
        el('button', { class: 'btn sm ghost', type: 'button', onclick: () => ruleEditor(r) }, 'Edit'))))
      : el('div', { class: 'empty' }, icon('filter', 40), el('p', {}, 'No rules yet.')),
  );
}
