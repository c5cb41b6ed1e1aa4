// @ts-check
// Statement import: upload a file, list earlier imports, show one import by its state.
import { el, clear, icon, toast, when, field, pageHead, errorLine, errorText } from '../kit.js';
import { upload } from '../api.js';
import { accounts, budgetPath, budgetRequest, accountName, accountSelect } from '../session.js';
import { go, refresh, pollStatus, routeId } from '../frame.js';
import { chip } from '../widgets.js';
import { mappingForm } from './mapping.js';
import { checkView, resultView, accountChoice } from './import-result.js';
import '../styles/cards-and-forms.css';

const KINDS = { csv: 'CSV', ofx: 'OFX', qif: 'QIF', pdf: 'PDF' };
/** state → [label, chip style in the list] */
const STATES = {
  reading: ['Reading', ''],
  mapping: ['Needs its columns', 'warn'],
  check: ['Needs a look', 'warn'],
  done: ['Added', 'good-chip'],
  failed: ['Failed', 'warn'],
  undone: ['Undone', ''],
  discarded: ['Thrown away', ''],
};
const POLL_MS = 8000;

/** The one import poll timer of the client: a render of this page always cancels it first. */
let pollTimer = 0;

/** @param {Record<string, any>} table @param {string} key */
const lookup = (table, key) => (Object.hasOwn(table, key) ? table[key] : undefined);
/** @param {string} status */
const stateLabel = (status) => lookup(STATES, status)?.[0] ?? status;

/** The id in the address's query, when the address is this page's. */
const shownId = () => routeId() === 'import' && new URLSearchParams(location.hash.split('?')[1] || '').get('id');

/** @param {any} stats */
export function uploadToast(stats = {}) {
  const added = stats.added ?? 0;
  return stats.duplicates
    ? `${added} added, ${stats.duplicates} already there. The AI is sorting them now.`
    : `${added} added. The AI is sorting them now.`;
}

/** @param {HTMLElement} box @param {URLSearchParams} query */
export default async function importPage(box, query) {
  clearTimeout(pollTimer);
  if (!accounts.length) {
    box.append(
      pageHead('Import a statement'),
      el('div', { class: 'empty' }, icon('bank', 40), el('p', {}, 'Add the account the statement is for first.'),
        el('a', { class: 'btn', href: '#/accounts?new=1' }, 'Add an account')),
    );
    return;
  }
  const id = query.get('id');
  const [list, detail] = await Promise.all([
    budgetRequest('GET', '/imports'),
    id ? budgetRequest('GET', `/imports/${encodeURIComponent(id)}`) : null,
  ]);

  const chosen = query.get('account') || accounts.find((a) => !a.archived)?.id;
  const account = accountSelect(chosen);
  const file = el('input', { type: 'file', class: 'input', accept: '.csv,.txt,.ofx,.qfx,.qif,.pdf,text/csv,application/pdf' });
  const err = errorLine();
  const label = () => [icon('upload', 18), 'Import'];
  const button = el('button', { class: 'btn', type: 'button', onclick: () => {
    const f = file.files?.[0];
    if (f) send(f);
    else err.textContent = 'Choose a statement file first.';
  } }, label());

  /** @param {File} f */
  async function send(f) {
    err.textContent = '';
    button.disabled = true;
    clear(button, 'Reading…');
    let imp;
    try {
      imp = await upload(`${budgetPath()}/imports?account=${account.value}&name=${encodeURIComponent(f.name)}`, f);
    } catch (e) {
      err.textContent = errorText(e);
      button.disabled = false;
      clear(button, label());
      return;
    }
    if (imp.status === 'done') toast(uploadToast(imp.stats));
    pollStatus();
    go(`#/import?id=${imp.id}`);
  }

  /** @param {boolean} on */
  const over = (on) => (/** @type {DragEvent} */ e) => {
    e.preventDefault();
    drop.classList.toggle('over', on);
  };
  const drop = el('div', {
    class: 'drop',
    ondragenter: over(true),
    ondragover: over(true),
    ondragleave: over(false),
    ondrop: (/** @type {DragEvent} */ e) => {
      over(false)(e);
      const f = e.dataTransfer?.files?.[0];
      if (f) send(f);
    },
  },
  icon('upload', 32),
  el('p', {}, 'Drop a statement file here, or choose one.'),
  el('p', { class: 'muted small' }, "CSV, OFX, QFX or QIF from online banking work best. PDF statements are read by the AI and checked against the statement's balances."));

  /** @type {any[]} */
  const imports = list.imports || [];
  box.append(
    pageHead('Import a statement'),
    el('section', { class: 'card-box' },
      drop,
      el('div', { class: 'row-wrap' }, field('Account', account), field('Statement file', file), button),
      err,
      el('p', { class: 'muted small' }, 'Transactions already in your budget are skipped, so overlapping statements are fine. Ostrel Budget never connects to your bank.')),
    el('div', {}, detail && detailView(detail.import)),
    el('section', { class: 'card-box' },
      el('h2', {}, 'Earlier imports'),
      imports.length
        ? el('ul', { class: 'plain' }, imports.map((i) => el('li', { class: 'row' },
          el('a', { class: 'grow', href: `#/import?id=${i.id}` }, i.filename,
            el('span', { class: 'muted small' }, ` · ${accountName(i.account_id)} · ${lookup(KINDS, i.kind) ?? i.kind} · ${when(i.created_at)}`)),
          chip(stateLabel(i.status), lookup(STATES, i.status)?.[1]),
          i.status === 'done' && el('span', { class: 'muted small' }, `${i.stats?.added ?? 0} added`))))
        : el('p', { class: 'muted' }, 'None yet.')),
  );
}

/** @param {any} imp */
function detailView(imp) {
  const head = el('div', { class: 'main-head' }, el('h2', { class: 'grow' }, imp.filename), chip(stateLabel(imp.status)));
  switch (imp.status) {
    case 'reading':
      pollTimer = window.setTimeout(() => shownId() === imp.id && refresh(), POLL_MS);
      return el('section', { class: 'card-box' }, head,
        el('p', {}, icon('sparkle', 16), ' ', imp.message || 'Reading…'),
        el('p', { class: 'muted small' }, 'You can leave this page; it carries on.'));
    case 'mapping':
      return mappingForm(imp, head);
    case 'check':
      return checkView(imp, head);
    case 'done':
      return resultView(imp, head);
    default:
      return el('section', { class: 'card-box' }, head, el('p', {}, imp.message || ''),
        imp.status === 'failed' && imp.accounts?.length > 0 && accountChoice(imp));
  }
}
