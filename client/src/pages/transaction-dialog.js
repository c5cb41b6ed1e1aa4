// @ts-check
// The transaction dialog (facts, category, plan link, note, history) and the add form.
import '../styles/stats-and-facts.css';
import { confirmBox, dialog, el, errorLine, errorText, field, focusSoon, icon, toast, when } from '../kit.js';
import { dayLabel, moneyInput, readMoney, signedMoney } from '../format.js';
import { accountName, accounts, accountSelect, budget, budgetRequest, categorySelect } from '../session.js';
import { statusLabel } from '../changes.js';

/** @type {Intl.DateTimeFormatOptions} */
export const LONG_DAY = { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' };
const LEARNED = 'Saved. The AI will put this payee there from now on.';

/**
 * The PATCH body of "Save": the note always, the rest only when it changed.
 * @param {any} tx the transaction as loaded
 * @param {{memo: string, category_id: string|null, planned_id: string|null, planned_date: string}} v the form's values
 */
export function changeBody(tx, v) {
  /** @type {Record<string, any>} */
  const body = { memo: v.memo };
  if (!tx.transfer_id && v.category_id !== (tx.category_id ?? null)) body.category_id = v.category_id;
  if (v.planned_id !== (tx.planned_id ?? null) || (v.planned_id && v.planned_date !== tx.planned_date)) {
    body.planned_id = v.planned_id;
    body.planned_date = v.planned_date;
  }
  return body;
}

/** A term and its value in the dialog's list of facts. @param {string} term @param {any} value @param {string} [cls] */
const fact = (term, value, cls) => [el('dt', {}, term), el('dd', { class: cls }, value)];

/**
 * Open one transaction; `onChange` runs after anything was changed.
 * @param {string} id @param {() => void} onChange
 */
export async function openTransaction(id, onChange) {
  const path = `/transactions/${encodeURIComponent(id)}`;
  const detail = await budgetRequest('GET', path);
  /** @type {{planned: {id: string, name: string, amount: number}[]}} */
  const { planned } = await budgetRequest('GET', '/planned');
  const tx = detail.transaction;
  const pair = detail.transfer_pair;
  /** @type {any[]} */
  const changes = detail.changes || [];

  const memo = el('textarea', { class: 'input', rows: 2, placeholder: 'A note for yourself', value: tx.memo || '' });
  const category = categorySelect(tx.category_id, { none: 'No category' });
  const plannedChoice = el(
    'select',
    { class: 'input' },
    el('option', { value: '' }, 'Not a planned payment'),
    planned.map((p) => el('option', { value: p.id }, `${p.name} (${signedMoney(p.amount)})`)),
  );
  plannedChoice.value = tx.planned_id || '';
  const due = el('input', { class: 'input', type: 'date', value: tx.planned_date || tx.date });
  const error = errorLine();

  const patch = async (/** @type {Record<string, unknown>} */ body) => {
    const res = await budgetRequest('PATCH', path, body);
    dlg.close();
    onChange();
    return res;
  };

  const pct = Math.round((tx.cat_confidence || 0) * 100);
  const body = [
    el(
      'dl',
      { class: 'facts' },
      fact('Amount', signedMoney(tx.amount), tx.amount > 0 ? 'num strong good' : 'num strong'),
      fact('Date', dayLabel(tx.date, LONG_DAY)),
      fact('Account', accountName(tx.account_id)),
      tx.payee && tx.description && fact('Description', tx.description),
      fact(
        'From',
        tx.source === 'import'
          ? el('a', { href: `#/transactions?import=${encodeURIComponent(tx.import_id)}`, onclick: () => dlg.close() }, 'A statement import')
          : 'Added by hand',
      ),
      pair && fact('Transfer', `${signedMoney(pair.amount)} in ${accountName(pair.account_id)} on ${pair.date}`),
    ),
    tx.transfer_id
      ? el(
          'p',
          { class: 'banner info' },
          icon('swap'),
          "This is money moved between your own accounts, so it isn't counted as spending.",
          el('button', { class: 'btn sm ghost', type: 'button', onclick: () => patch({ transfer: false }) }, 'Not a transfer'),
        )
      : field('Category', category, tx.cat_source === 'ai' ? `Chosen by the AI (${pct}% sure). Change it and the AI learns.` : undefined),
    field('Paid a planned item', plannedChoice),
    field('Date it was due', due, 'For a planned item: the due date this paid.'),
    field('Note', memo),
    changes.length > 0 &&
      el(
        'details',
        { class: 'history' },
        el('summary', {}, `What happened to it (${changes.length})`),
        el(
          'ul',
          { class: 'plain' },
          changes.map((c) =>
            el(
              'li',
              {},
              c.data?.summary ?? '',
              c.data?.reason && el('span', { class: 'muted' }, ` — ${c.data.reason}`),
              el('span', { class: 'muted small' }, ` ${statusLabel(c.status)} · ${when(c.at)}`),
            ),
          ),
        ),
      ),
    error,
  ];

  async function save() {
    const values = {
      memo: memo.value,
      category_id: category.value || null,
      planned_id: plannedChoice.value || null,
      planned_date: due.value,
    };
    try {
      const res = await budgetRequest('PATCH', path, changeBody(tx, values));
      if (res?.learned) toast(LEARNED);
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    dlg.close();
    onChange();
  }

  async function remove() {
    if (!(await confirmBox('Delete this transaction?', 'Delete', true))) return;
    await budgetRequest('DELETE', path);
    dlg.close();
    onChange();
  }

  const dlg = dialog({
    title: tx.payee || tx.description || 'Transaction',
    wide: true,
    body,
    actions: [
      tx.source === 'manual' && el('button', { class: 'btn ghost danger-text', type: 'button', onclick: remove }, 'Delete'),
      !tx.transfer_id && el('button', { class: 'btn ghost', type: 'button', onclick: () => patch({ transfer: true }) }, "It's a transfer"),
      el('span', { class: 'grow' }),
      el('button', { class: 'btn ghost', type: 'button', onclick: () => dlg.close() }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: save }, 'Save'),
    ].filter(Boolean),
  });
  focusSoon(dlg.el.querySelector('.dlg-body :is(input, select, textarea)'));
}

/**
 * The add-transaction form; `onChange` runs after the transaction was added.
 * @param {() => void} onChange
 */
export function openAddTransaction(onChange) {
  // Archived accounts take no new transactions, so none is offered first.
  const open = accounts.find((a) => !a.archived);
  if (!open) {
    toast('Add an account first.');
    location.hash = '#/accounts?new=1';
    return;
  }
  const account = accountSelect(open.id);
  const date = el('input', { class: 'input', type: 'date', value: budget.today });
  const direction = el(
    'select',
    { class: 'input' },
    el('option', { value: 'out' }, 'Money out'),
    el('option', { value: 'in' }, 'Money in'),
  );
  const amount = moneyInput(null);
  const payee = el('input', { class: 'input', placeholder: 'Who was paid, or who paid you' });
  const category = categorySelect(null, { none: 'No category' });
  const memo = el('input', { class: 'input', placeholder: 'Optional' });
  const error = errorLine();

  async function add() {
    try {
      const size = Math.abs(readMoney(amount, 'Amount', { required: true }));
      await budgetRequest('POST', '/transactions', {
        account_id: account.value,
        date: date.value,
        // The direction decides the sign, whatever was typed.
        amount: direction.value === 'out' ? -size || 0 : size,
        payee: payee.value,
        category_id: category.value || null,
        memo: memo.value,
      });
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    dlg.close();
    onChange();
  }

  const dlg = dialog({
    title: 'Add a transaction',
    body: [
      field('Account', account),
      el('div', { class: 'row-wrap' }, field('Date', date), field('Direction', direction), field('Amount (£)', amount)),
      field('Payee', payee),
      field('Category', category, 'Leave it empty and the AI will choose.'),
      field('Note', memo),
      error,
    ],
    actions: [
      el('button', { class: 'btn ghost', type: 'button', onclick: () => dlg.close() }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: add }, 'Add'),
    ],
  });
  focusSoon(amount);
}
