// @ts-check
// Review queue: what the AI and the checks were not sure of, grouped by kind, with the answers each kind takes.
import { el, icon, toast, pageHead } from '../kit.js';
import { money, signedMoney, shortDate } from '../format.js';
import { budgetRequest, categoryName, accountName, categorySelect } from '../session.js';
import { refresh, pollStatus } from '../frame.js';
import { openTransaction } from './transaction-dialog.js';
import { lightSelect } from '../widgets.js';
import '../styles/review.css';
import '../styles/cards-and-forms.css';

/** @type {Record<string, [string, boolean]>} kind → [section title, offers "Approve all"], in the order the sections appear. */
const SECTIONS = {
  budget_move: ['Re-planning', false],
  verify: ['Balance checks', false],
  duplicate: ['Possible duplicates', false],
  planned_new: ['New regular payments', false],
  planned_update: ['Price changes', false],
  match: ['Payments of planned items', true],
  transfer: ['Transfers', true],
  categorise: ['Categories to check', true],
};
const ORDER = Object.keys(SECTIONS);

/** Distinct kinds in section order; kinds the table lacks come first, as they first occur. @param {{kind: string}[]} changes */
export function orderKinds(changes) {
  const seen = [...new Set(changes.map((c) => c.kind))];
  return [...seen.filter((k) => !ORDER.includes(k)), ...ORDER.filter((k) => seen.includes(k))];
}

const after = () => {
  pollStatus();
  refresh();
};

/** @param {string} text @param {() => any} run @param {boolean} [ghost] */
const answer = (text, run, ghost) =>
  el('button', { class: ghost ? 'btn sm ghost' : 'btn sm', type: 'button', onclick: run }, text);

/** @param {any} c @param {any} [body] */
const approve = (c, body) => budgetRequest('POST', `/changes/${c.id}/approve`, body).then(after);
/** @param {any} c */
const reject = (c) => budgetRequest('POST', `/changes/${c.id}/reject`).then(after);

/** @param {any} c @param {string} no @param {string} yes */
const noYes = (c, no, yes) => [answer(no, () => reject(c), true), answer(yes, () => approve(c))];

/** @param {any} c */
function answers(c) {
  switch (c.kind) {
    case 'budget_move': return noYes(c, 'No', 'Re-plan');
    case 'verify': return [el('a', { class: 'btn sm ghost', href: '#/accounts' }, 'Check the account'), answer('Got it', () => approve(c))];
    case 'duplicate': return noYes(c, 'Keep both', 'Same one: remove the new copy');
    case 'categorise': {
      const proposed = c.data?.after?.category_id ?? '';
      // A long queue draws a light button per item; the select is made when one is used.
      const choice = lightSelect(proposed ? categoryName(proposed) : 'No category', 'Category', () => {
        const select = categorySelect(proposed);
        select.setAttribute('aria-label', 'Category');
        return select;
      });
      const chosen = () => choice.current()?.value ?? proposed;
      // Unchanged choice approves the proposal as it stands; otherwise the user's category goes with it.
      return [choice.light, answer('OK', () => approve(c, chosen() === proposed ? undefined : { category_id: chosen() || null }))];
    }
    default: return noYes(c, 'No', 'Yes');
  }
}

/** @param {any} tx */
export const txLine = (tx) => el('button', { class: 'tx-line', type: 'button', onclick: () => openTransaction(tx.id, refresh) },
  el('span', {}, shortDate(tx.date)),
  el('span', { class: 'grow' }, tx.payee || tx.description, el('span', { class: 'muted small' }, ` · ${accountName(tx.account_id)}`)),
  el('span', { class: tx.amount > 0 ? 'num good' : 'num' }, signedMoney(tx.amount)));

/** @param {any} c @param {Map<string, any>} txs */
function extraLines(c, txs) {
  const d = c.data || {};
  if (c.kind === 'duplicate') {
    const other = txs.get(d.other);
    return el('div', { class: 'muted small' }, 'Already in your budget: ',
      other ? `${shortDate(other.date)} · ${other.payee || other.description} · ${signedMoney(other.amount)}` : '(removed)');
  }
  if (c.kind === 'budget_move') {
    return el('ul', { class: 'plain moves' }, (/** @type {{amount: number, from: string, to: string}[]} */ (d.moves || [])).map((m) =>
      el('li', {}, `${money(m.amount)} from ${categoryName(m.from)} to ${categoryName(m.to)}`)));
  }
  return false;
}

/** @param {any} c @param {Map<string, any>} txs */
function reviewItem(c, txs) {
  const d = c.data || {};
  const tx = c.target === 'transaction' && txs.get(c.target_id);
  return el('li', { class: 'review-item' },
    el('div', { class: 'grow' },
      el('div', {}, d.summary, ' ',
        c.confidence != null && el('span', { class: 'chip ai', title: 'How sure the AI was' }, `${Math.round(c.confidence * 100)}% sure`)),
      d.reason && el('div', { class: 'muted small' }, icon('sparkle', 12), ` ${d.reason}`),
      extraLines(c, txs),
      tx && txLine(tx)),
    el('div', { class: 'review-actions' }, answers(c)));
}

/** @param {any} tx */
function needRow(tx) {
  const label = `Category for ${tx.payee || tx.description}`;
  const choice = lightSelect('Choose…', label, () => {
    const select = categorySelect(null, { none: 'Choose…' });
    select.setAttribute('aria-label', label);
    // Only this row changes: the rest of the queue stays as the user sees it.
    select.onchange = async () => {
      if (!select.value) return;
      await budgetRequest('PATCH', `/transactions/${tx.id}`, { category_id: select.value });
      row.remove();
      pollStatus();
    };
    return select;
  });
  const row = el('li', { class: 'review-item' }, txLine(tx), el('div', { class: 'review-actions' }, choice.light,
    answer('Transfer', () => budgetRequest('PATCH', `/transactions/${tx.id}`, { transfer: true }).then(after), true)));
  return row;
}

/** A page of Review from the service: `offset` proposals and `needOffset` transactions in. */
const reviewPageOf = (offset = 0, needOffset = 0) =>
  budgetRequest('GET', offset || needOffset ? `/review?offset=${offset}&need_offset=${needOffset}` : '/review');

/** @param {HTMLElement} box */
export default async function reviewPage(box) {
  const first = await reviewPageOf();
  const shown = {
    count: first.count ?? 0,
    changes: first.changes ?? [],
    transactions: first.transactions ?? [],
    need: first.need_category ?? [],
    changesTotal: first.changes_total ?? 0,
    needTotal: first.need_total ?? 0,
  };
  const draw = () => {
    box.replaceChildren();
    drawReview(box, shown, async () => {
      const more = await reviewPageOf(shown.changes.length, shown.need.length);
      shown.changes.push(...(more.changes ?? []));
      shown.transactions.push(...(more.transactions ?? []));
      shown.need.push(...(more.need_category ?? []));
      draw();
    });
  };
  draw();
}

/**
 * @param {HTMLElement} box
 * @param {{count: number, changes: any[], transactions: any[], need: any[], changesTotal: number, needTotal: number}} shown
 * @param {() => Promise<void>} showMore
 */
function drawReview(box, shown, showMore) {
  const { count, changes, transactions, need } = shown;
  const txs = new Map(transactions.map((t) => [t.id, t]));
  box.append(pageHead('Review'));
  if (!count) {
    box.append(el('div', { class: 'empty' }, icon('check', 40),
      el('p', {}, 'Nothing to review. The AI has dealt with everything it was sure about.'),
      el('a', { class: 'btn ghost', href: '#/log' }, 'See what it did')));
  }
  for (const kind of orderKinds(changes)) {
    const items = changes.filter((c) => c.kind === kind);
    const [title, all] = Object.hasOwn(SECTIONS, kind) ? SECTIONS[kind] : [kind, false];
    const approveAll = async () => {
      const { approved } = await budgetRequest('POST', '/review/approve-all', { kind });
      toast(`${approved} approved.`);
      after();
    };
    box.append(el('section', { class: 'card-box' },
      el('div', { class: 'main-head' }, el('h2', { class: 'grow' }, `${title} (${items.length})`),
        all && items.length > 1 && answer('Approve all', approveAll, true)),
      el('ul', { class: 'plain review-list' }, items.map((c) => reviewItem(c, txs)))));
  }
  if (need.length) {
    box.append(el('section', { class: 'card-box' },
      el('h2', {}, `Need a category (${shown.needTotal || need.length})`),
      el('p', { class: 'muted small' }, "The AI couldn't place these. Choose one and the AI learns that payee."),
      el('ul', { class: 'plain review-list' }, need.map(needRow))));
  }
  const left = Math.max(0, shown.changesTotal - changes.length) + Math.max(0, shown.needTotal - need.length);
  if (left > 0) {
    box.append(el('div', { class: 'more' },
      el('button', { class: 'btn ghost', type: 'button', onclick: showMore }, `Show more (${left} more waiting)`)));
  }
}
