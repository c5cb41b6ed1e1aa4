// @ts-check
// The statement check (an import that needs a look) and the result of a finished import.
import { el, icon, toast, confirmBox, errorLine, errorText } from '../kit.js';
import { money, signedMoney, shortDate } from '../format.js';
import { budgetRequest, reloadLists } from '../session.js';
import { go, refresh, pollStatus } from '../frame.js';

/** @param {any} imp @param {HTMLElement} head */
export function checkView(imp, head) {
  const err = errorLine();
  const st = imp.statement;
  /** @type {any[]} */
  const rows = imp.rows || [];
  /** @param {number|null|undefined} v */
  const bal = (v) => (v == null ? '?' : money(v));

  async function accept() {
    err.textContent = '';
    let answer;
    try {
      answer = await budgetRequest('POST', `/imports/${imp.id}/accept`);
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    toast(`${answer?.stats?.added ?? 0} added. The AI is sorting them now.`);
    pollStatus();
    refresh();
  }

  async function discard() {
    await budgetRequest('POST', `/imports/${imp.id}/discard`);
    go('#/import');
  }

  // Back to the column mapping, for a CSV whose columns were read wrong.
  async function remap() {
    err.textContent = '';
    try {
      await budgetRequest('POST', `/imports/${imp.id}/columns`);
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    refresh();
  }

  return el('section', { class: 'card-box' },
    head,
    el('div', { class: 'banner' }, icon('alert'), el('span', {}, imp.message || '')),
    st && (st.opening != null || st.closing != null) &&
      el('p', { class: 'muted small' }, `Statement says: opening ${bal(st.opening)}, closing ${bal(st.closing)}.`),
    rows.length > 0 && el('div', { class: 'table-wrap short' }, el('table', { class: 'simple' },
      el('thead', {}, el('tr', {}, el('th', {}, 'Date'), el('th', {}, 'Description'), el('th', { class: 'num' }, 'Amount'), el('th', { class: 'num' }, 'Balance'))),
      el('tbody', {}, rows.map((r) => el('tr', {},
        el('td', {}, r.date),
        el('td', {}, r.payee || r.description),
        el('td', { class: 'num' }, signedMoney(r.amount)),
        el('td', { class: 'num' }, r.balance == null ? '' : money(r.balance))))))),
    err,
    el('div', { class: 'row-end' },
      el('button', { class: 'btn ghost', type: 'button', onclick: discard }, 'Throw it away'),
      imp.kind === 'csv' && el('button', { class: 'btn ghost', type: 'button', onclick: remap }, 'Choose the columns again'),
      el('button', { class: 'btn', type: 'button', onclick: accept }, 'Add them anyway')),
  );
}

/** The accounts of a file that holds several, each to be imported on its own. @param {any} imp */
export function accountChoice(imp) {
  const err = errorLine();
  /** @param {string} number */
  async function choose(number) {
    err.textContent = '';
    try {
      await budgetRequest('POST', `/imports/${imp.id}/account`, { number });
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    pollStatus();
    refresh();
  }
  return el('div', {},
    el('ul', { class: 'plain' }, imp.accounts.map((/** @type {any} */ a) => el('li', { class: 'row' },
      el('span', { class: 'grow' }, `Account ${a.number || 'without a number'}`,
        el('span', { class: 'muted small' }, ` · ${a.rows} transaction${a.rows === 1 ? '' : 's'}`)),
      el('button', { class: 'btn ghost', type: 'button', onclick: () => choose(a.number) }, 'Import this account')))),
    err);
}

/** "12 in the file: 10 added, 2 already in your budget", with possible duplicates. @param {any} s */
export function countsText(s) {
  const possible = s.possible ?? 0;
  return `${s.rows ?? 0} in the file: ${s.added ?? 0} added, ${s.duplicates ?? 0} already in your budget` +
    (possible > 0 ? `, ${possible} possible duplicate${possible === 1 ? '' : 's'} (in Review)` : '');
}

/** @param {any} imp @param {HTMLElement} head */
export function resultView(imp, head) {
  const s = imp.stats || {};
  const check = s.check || {};
  const acct = s.account;

  async function undo() {
    const yes = await confirmBox(
      `Undo this import? The ${s.added ?? 0} transactions it added are removed, with anything the AI did to them.`,
      'Undo import', true);
    if (!yes) return;
    const answer = await budgetRequest('POST', `/imports/${imp.id}/undo`);
    toast(`${answer?.removed ?? 0} removed.`);
    await reloadLists();
    refresh();
  }

  /** @param {string} term @param {any} desc */
  const fact = (term, desc) => [el('dt', {}, term), desc];
  return el('section', { class: 'card-box' },
    head,
    el('dl', { class: 'facts' },
      fact('Transactions', el('dd', {}, countsText(s))),
      s.from && fact('Dates', el('dd', {}, `${shortDate(s.from)} to ${shortDate(s.to)}`)),
      fact('Statement check', check.ok
        ? el('dd', { class: 'good' }, icon('check', 14), ' ', check.message)
        : el('dd', {}, check.message ? ` ${check.message}` : '–')),
      acct && fact('Account balance', acct.ok
        ? el('dd', { class: 'good' }, `Matches the statement (${money(acct.statement)} on ${shortDate(acct.date)})`)
        : el('dd', { class: 'bad' }, `Ostrel Budget says ${money(acct.ours)}, the statement ${money(acct.statement)} (${signedMoney(acct.difference)} unaccounted for — see Review)`)),
      s.started_account && fact('Account start', el('dd', {}, `Moved to ${shortDate(s.started_account)}, from this statement`))),
    el('div', { class: 'row-end' },
      el('button', { class: 'btn ghost', type: 'button', onclick: undo }, 'Undo import'),
      el('a', { class: 'btn', href: `#/transactions?import=${imp.id}` }, 'See the transactions')),
  );
}
