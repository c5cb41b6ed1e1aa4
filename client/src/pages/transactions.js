// @ts-check
// Transactions: the filtered list, 200 at a time, with in-place category choice.
import '../styles/item-rows.css';
import { clear, el, icon, pageHead, toast } from '../kit.js';
import { dayLabel, signedMoney } from '../format.js';
import { getToken, isApp, saveFile, serverBase, ServiceError } from '../api.js';
import { accountName, accountSelect, budgetPath, budgetRequest, categories, categoryName, categorySelect } from '../session.js';
import { chooserChip, lightSelect, plural } from '../widgets.js';
import { LONG_DAY, openAddTransaction, openTransaction } from './transaction-dialog.js';

const FILTERS = ['account', 'category', 'q', 'review', 'from', 'to', 'planned', 'import'];
const PAGE = 200;

/** The list query: set filters in their fixed order, then the page window. @param {Record<string, string>} filters @param {number} offset */
export function listQuery(filters, offset) {
  const q = new URLSearchParams();
  for (const k of FILTERS) if (filters[k]) q.append(k, filters[k]);
  q.append('limit', String(PAGE));
  q.append('offset', String(offset));
  return q.toString();
}

/**
 * A transaction as the list has it: the fields the rows read and change.
 * @typedef {{id: string, date: string, amount: number, payee?: string, description?: string,
 *   account_id: string, category_id?: string | null, cat_source?: string | null, cat_confidence?: number | null,
 *   transfer_id?: string | null, planned_id?: string | null, review?: string | null}} Tx
 */

/** The row's category: a light button until it is used, then the real select. @param {Tx} tx */
export function categoryChoice(tx) {
  const name = tx.category_id ? categoryName(tx.category_id) : 'Uncategorised';
  const archived = categories.find((c) => c.id === tx.category_id)?.archived;
  return lightSelect(
    archived ? `${name} (archived)` : name,
    'Category',
    () => {
      const select = categorySelect(tx.category_id, { none: 'Uncategorised' });
      select.classList.add('cat-inline');
      select.setAttribute('aria-label', 'Category');
      select.addEventListener('change', () => saveCategory(tx, select));
      return select;
    },
    'cat-inline',
  ).light;
}

/** Sends the row's new category; a refusal puts the previous one back before it is reported. @param {Tx} tx @param {HTMLSelectElement} select */
export async function saveCategory(tx, select) {
  const before = tx.category_id ?? '';
  const category_id = select.value || null;
  let res;
  try {
    res = await budgetRequest('PATCH', `/transactions/${encodeURIComponent(tx.id)}`, { category_id });
  } catch (e) {
    select.value = before;
    throw e;
  }
  toast(res?.learned ? 'Saved. The AI will put this payee there from now on.' : 'Saved.');
  tx.category_id = category_id;
  tx.cat_source = 'user';
}

/** One transaction row; the category choice changes the record in place. @param {Tx} tx @param {() => void} onChange */
export function txRow(tx, onChange) {
  const payee = tx.payee || tx.description || '(no description)';
  const choice = tx.transfer_id ? el('span', { class: 'cat-inline muted small' }, 'Transfer') : categoryChoice(tx);
  return el(
    'div',
    { class: tx.review ? 'tx needs' : 'tx' },
    el(
      'button',
      { class: 'tx-main', type: 'button', onclick: () => openTransaction(tx.id, onChange) },
      el('span', { class: 'tx-payee' }, payee),
      el(
        'span',
        { class: 'tx-sub muted small' },
        tx.payee && tx.description && `${tx.description} · `,
        accountName(tx.account_id),
        tx.planned_id && el('span', { class: 'chip' }, icon('calendar', 12), 'Planned'),
        tx.transfer_id && el('span', { class: 'chip' }, icon('swap', 12), 'Transfer'),
        tx.review && el('span', { class: 'chip warn' }, tx.review === 'duplicate' ? 'Possible duplicate' : 'Review'),
        chooserChip(tx),
      ),
    ),
    choice,
    el('span', { class: tx.amount > 0 ? 'num tx-amt good' : 'num tx-amt' }, signedMoney(tx.amount)),
  );
}

/** Saves every transaction as CSV: a download in a browser, a file hand-off in the apps. */
export async function exportCsv() {
  const path = budgetPath() + '/export.csv';
  if (!isApp()) {
    location.assign(path);
    return;
  }
  const res = await fetch(serverBase() + path, { headers: { Authorization: 'Bearer ' + getToken() }, credentials: 'omit' });
  if (!res.ok) {
    const data = await res.json().catch(() => ({}));
    throw new ServiceError(res.status, typeof data?.error === 'string' ? data.error : '');
  }
  await saveFile('ostrel-budget-transactions.csv', await res.blob());
}

/** @param {HTMLElement} container @param {URLSearchParams} query */
export default async function transactionsPage(container, query) {
  /** @type {Record<string,string>} */
  const filters = {};
  for (const k of FILTERS) filters[k] = query.get(k) || '';

  const summary = el('p', { class: 'muted small' });
  const list = el('div', { class: 'tx-list' });
  let shown = 0;
  let lastDate = '';
  let latest = 0;
  /** @type {HTMLButtonElement|null} */
  let moreBtn = null;

  /** Loads the first page of rows (`fresh`) or the next one. @param {boolean} fresh */
  async function load(fresh) {
    const mine = ++latest;
    if (moreBtn) moreBtn.disabled = true;
    let page;
    try {
      page = await budgetRequest('GET', `/transactions?${listQuery(filters, fresh ? 0 : shown)}`);
    } finally {
      if (moreBtn) moreBtn.disabled = false;
    }
    // A newer load owns the list; this late answer would mix two filter sets.
    if (mine !== latest) return;
    if (fresh) {
      shown = 0;
      lastDate = '';
      clear(list);
    }
    summary.textContent = `${plural(page.total, 'transaction')} · ${signedMoney(page.sum)} in total`;
    moreBtn?.remove();
    moreBtn = null;
    const refill = () => load(true);
    for (const tx of page.transactions) {
      if (tx.date !== lastDate) {
        lastDate = tx.date;
        list.append(el('h3', { class: 'date-head', 'data-date': tx.date }, dayLabel(tx.date, LONG_DAY)));
      }
      list.append(txRow(tx, refill));
    }
    shown += page.transactions.length;
    if (shown < page.total) {
      moreBtn = el('button', { class: 'btn ghost load-more', type: 'button', onclick: () => load(false) }, 'Show more');
      list.append(moreBtn);
    }
    if (!page.total) {
      const any = FILTERS.some((k) => filters[k]);
      list.append(
        el(
          'div',
          { class: 'empty' },
          icon('list2', 40),
          el('p', {}, any ? 'Nothing matches.' : 'No transactions yet. Import a statement or add one.'),
          el('a', { class: 'btn', href: '#/import' }, 'Import a statement'),
        ),
      );
    }
  }

  const search = el('input', {
    class: 'input',
    type: 'search',
    placeholder: 'Search payee, description or amount',
    'aria-label': 'Search',
    value: filters.q,
  });
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  search.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (!container.isConnected) return; // the page was drawn again meanwhile
      filters.q = search.value.trim();
      load(true);
    }, 300);
  });

  const accountChoice = accountSelect(filters.account, { none: 'All accounts' });
  const categoryFilter = categorySelect(filters.category, { withArchived: true });
  categoryFilter.options[0].remove();
  categoryFilter.prepend(
    el('option', { value: '' }, 'All categories'),
    el('option', { value: 'none' }, 'Uncategorised'),
    el('option', { value: 'transfers' }, 'Transfers'),
  );
  categoryFilter.value = filters.category;
  const dateInput = (/** @type {string} */ label, /** @type {string} */ key) => el('input', { class: 'input', type: 'date', 'aria-label': label, value: filters[key] });
  const from = dateInput('From', 'from');
  const to = dateInput('To', 'to');
  for (const [control, key] of [[accountChoice, 'account'], [categoryFilter, 'category'], [from, 'from'], [to, 'to']]) {
    control.addEventListener('change', () => {
      filters[key] = control.value;
      load(true);
    });
  }

  const clearChip = (filters.import || filters.planned) && el('a', { class: 'chip', href: '#/transactions' }, 'Clear filter ', icon('close', 12));

  clear(
    container,
    pageHead(
      'Transactions',
      el('button', { class: 'btn ghost', type: 'button', onclick: exportCsv }, icon('download', 18), 'Export'),
      el('button', { class: 'btn', type: 'button', onclick: () => openAddTransaction(() => load(true)) }, icon('plus', 18), 'Add'),
    ),
    el(
      'div',
      { class: 'filters' },
      search,
      accountChoice,
      categoryFilter,
      from,
      to,
      clearChip,
    ),
    summary,
    list,
  );
  await Promise.all([load(true), clearChip && nameFilter(clearChip, filters)]);
}

/** Names what the "Clear filter" chip clears: the planned item's payments or one import's rows. */
/** @param {HTMLElement} chip @param {Record<string, string>} filters */
async function nameFilter(chip, filters) {
  let what;
  try {
    if (filters.planned) {
      /** @type {{planned: {id: string, name: string}[]}} */
      const { planned } = await budgetRequest('GET', '/planned');
      const item = planned.find((p) => p.id === filters.planned);
      what = item ? `payments of ${item.name}` : 'one planned item';
    } else {
      const imp = await budgetRequest('GET', `/imports/${encodeURIComponent(filters.import)}`);
      what = imp?.filename ? `from ${imp.filename}` : 'one import';
    }
  } catch {
    what = filters.planned ? 'one planned item' : 'one import';
  }
  chip.title = `Show every transaction, not only ${what}`;
  clear(chip, `Clear filter: ${what} `, icon('close', 12));
}
