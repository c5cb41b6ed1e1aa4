// @ts-check
// Accounts: names and starting balances of the budget's accounts; transactions come from imports.
import { el, icon, toast, dialog, confirmBox, field, pageHead, errorLine, errorText, focusSoon } from '../kit.js';
import { money, shortDate, moneyInput, readMoney } from '../format.js';
import { accounts, budget, budgetRequest, reloadLists, canManage } from '../session.js';
import { refresh } from '../frame.js';
import { chip } from '../widgets.js';
import '../styles/accounts.css';
import '../styles/cards-and-forms.css';

const KINDS = { current: 'Current account', savings: 'Savings', credit: 'Credit card', cash: 'Cash', loan: 'Loan' };

/** @param {any} a */
export function accountLine(a) {
  const n = a.count ?? 0;
  return (Object.hasOwn(KINDS, a.kind) ? KINDS[/** @type {keyof KINDS} */ (a.kind)] : a.kind) +
    (a.bank ? ` · ${a.bank}` : '') +
    ` · ${n} transaction${n === 1 ? '' : 's'}` +
    (a.last_date ? ` · latest ${shortDate(a.last_date)}` : '');
}

/** @param {any} [a] an existing account, or nothing to add one */
function accountForm(a) {
  const name = el('input', { class: 'input', placeholder: 'e.g. Monzo current account', value: a?.name ?? '' });
  const kind = el('select', { class: 'input' }, Object.entries(KINDS).map(([k, label]) => el('option', { value: k }, label)));
  kind.value = a?.kind ?? 'current';
  const bank = el('input', { class: 'input', placeholder: 'Optional', value: a?.bank ?? '' });
  const date = el('input', { class: 'input', type: 'date', value: a ? a.opening_date : budget.today });
  const balance = moneyInput(a ? a.opening_pence : 0);
  const err = errorLine();

  async function save() {
    err.textContent = '';
    try {
      const body = { name: name.value, kind: kind.value, bank: bank.value, opening_pence: readMoney(balance, 'Balance') ?? 0, opening_date: date.value };
      await (a ? budgetRequest('PATCH', `/accounts/${a.id}`, body) : budgetRequest('POST', '/accounts', body));
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    close();
    await reloadLists();
    if (!a && location.hash.startsWith('#/accounts')) {
      toast('Added. Next: import a statement for it.', { label: 'Import', run: () => { location.hash = '#/import'; } });
    }
    refresh();
  }

  /** @param {boolean} archived */
  const setArchived = async (archived) => {
    await budgetRequest('PATCH', `/accounts/${a.id}`, { archived });
    if (archived) toast('Archived.');
    close();
    refresh();
  };
  const remove = async () => {
    if (!(await confirmBox(`Delete ${a.name}?`, 'Delete', true))) return;
    await budgetRequest('DELETE', `/accounts/${a.id}`);
    close();
    refresh();
  };
  /** @param {string} text @param {() => any} run */
  const ghost = (text, run) => el('button', { class: 'btn ghost', type: 'button', onclick: run }, text);

  const { close } = dialog({
    title: a ? `Edit ${a.name}` : 'Add an account',
    cls: 'acct-form',
    body: [
      field('Name', name),
      el('div', { class: 'row-wrap' }, field('Type', kind), field('Bank', bank)),
      el('div', { class: 'row-wrap' }, field('Balance on', date), field('Balance (£)', balance, 'Overdrawn or owed on a card: put a minus sign.')),
      el('p', { class: 'muted small' }, 'Not sure? Leave it: importing your first statement sets it from the statement.'),
      err,
    ],
    actions: [
      a && (a.archived ? ghost('Unarchive', () => setArchived(false))
        : a.count > 0 ? ghost('Archive', () => setArchived(true))
          : ghost('Delete', remove)),
      el('span', { class: 'grow' }),
      ghost('Cancel', () => close()),
      el('button', { class: 'btn', type: 'button', onclick: save }, a ? 'Save' : 'Add'),
    ].filter(Boolean),
  });
  focusSoon(name);
}

/** @param {HTMLElement} box @param {URLSearchParams} query */
export default async function accountsPage(box, query) {
  await reloadLists();
  const manage = canManage();
  const total = accounts.reduce((sum, a) => (a.archived ? sum : sum + a.balance), 0);
  box.append(
    pageHead('Accounts', manage && el('button', { class: 'btn', type: 'button', onclick: () => accountForm() }, icon('plus', 18), 'Add an account')),
    accounts.length
      ? el('section', { class: 'card-box' },
        el('ul', { class: 'plain' }, accounts.map((a) => el('li', { class: a.archived ? 'row acct archived' : 'row acct' },
          icon(a.kind === 'credit' ? 'wallet' : a.kind === 'cash' ? 'pound' : 'bank', 20),
          el('div', { class: 'grow' },
            el('div', {}, el('strong', {}, a.name), a.archived && [' ', chip('Archived')]),
            el('div', { class: 'muted small' }, accountLine(a))),
          el('span', { class: a.balance < 0 ? 'num strong bad' : 'num strong' }, money(a.balance)),
          el('a', { class: 'btn sm ghost', href: `#/import?account=${a.id}` }, 'Import'),
          manage && el('button', { class: 'btn sm ghost', type: 'button', onclick: () => accountForm(a) }, 'Edit')))),
        el('div', { class: 'row total' }, el('strong', { class: 'grow' }, 'Total'), el('strong', { class: 'num' }, money(total))))
      : el('div', { class: 'empty' }, icon('bank', 40), el('p', {}, 'No accounts yet.')),
    el('p', { class: 'muted small' }, 'Ostrel Budget never connects to your bank: you import statements you download yourself. A new account starts from the first statement you import into it.'),
  );
  // Once drawn, `?new=1` opens the form a single time: the address loses the key first, so re-renders don't reopen it.
  if (query.get('new') && manage) {
    setTimeout(() => {
      if (!box.isConnected || document.querySelector('dialog[open]')) return;
      history.replaceState(history.state, '', '#/accounts');
      accountForm();
    });
  }
}
