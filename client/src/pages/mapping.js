// @ts-check
// Column mapping: the user says which column of a spreadsheet-like statement holds what.
import { el, icon, toast, field, errorLine, errorText } from '../kit.js';
import { budgetRequest } from '../session.js';
import { go, refresh, pollStatus } from '../frame.js';

/** [key, field label, empty choice] of the column roles, in the grid's order after the date. */
const ROLES = [
  ['date', 'Date', 'Choose…'],
  ['payee', 'Payee / name', 'None'],
  ['description', 'Description / reference', 'None'],
  ['amount', 'Amount (one column, signed)', 'None'],
  ['debit', 'Money out', 'None'],
  ['credit', 'Money in', 'None'],
  ['balance', 'Balance', 'None'],
  ['direction', 'Money in or out', 'None'],
];
const FORMATS = { DMY: 'Day/month/year (UK)', MDY: 'Month/day/year (US)', YMD: 'Year-month-day' };

/** @param {string} heading @param {number} i */
const columnName = (heading, i) => heading || `Column ${i + 1}`;

/** Sample rows cut or padded to exactly one cell per heading. @param {string[]} header @param {string[][]} sample */
export const previewRows = (header, sample) => sample.map((row) => header.map((_, i) => row[i] ?? ''));

/** @param {any} imp @param {HTMLElement} head */
export function mappingForm(imp, head) {
  /** @type {string[]} */
  const header = imp.header || [];
  const mapping = imp.mapping || {};
  const suggested = mapping.suggested || {};

  const selects = ROLES.map(([key, , none]) => {
    const select = el('select', { class: 'input' },
      el('option', { value: '' }, none),
      header.map((h, i) => el('option', { value: String(i) }, columnName(h, i))));
    select.value = suggested[key] == null ? '' : String(suggested[key]);
    return select;
  });
  const format = el('select', { class: 'input' },
    Object.entries(FORMATS).map(([k, label]) => el('option', { value: k }, label)));
  format.value = Object.hasOwn(FORMATS, suggested.date_format) ? suggested.date_format : 'DMY';
  const invert = el('input', { type: 'checkbox', checked: suggested.invert === true });
  const err = errorLine();

  const fields = ROLES.map(([, label], i) => field(label, selects[i]));
  fields.splice(1, 0, field('Date format', format));

  async function use() {
    err.textContent = '';
    /** @type {Record<string, any>} */
    const body = { date_format: format.value, invert: invert.checked };
    ROLES.forEach(([key], i) => { body[key] = selects[i].value === '' ? null : Number(selects[i].value); });
    let answer;
    try {
      answer = await budgetRequest('POST', `/imports/${imp.id}/mapping`, { mapping: body });
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    if (answer?.status === 'done') toast(`${answer.stats?.added ?? 0} added. This layout is remembered for next time.`);
    pollStatus();
    refresh();
  }

  async function cancel() {
    await budgetRequest('POST', `/imports/${imp.id}/discard`);
    go('#/import');
  }

  return el('section', { class: 'card-box' },
    head,
    el('p', {}, imp.message || ''),
    mapping.by === 'ai' && el('p', { class: 'muted small' }, icon('sparkle', 14),
      ` The AI suggested these (${Math.round((mapping.confidence ?? 0) * 100)}% sure). Check them against the sample.`),
    el('div', { class: 'table-wrap short' }, el('table', { class: 'simple' },
      el('thead', {}, el('tr', {}, header.map((h, i) => el('th', {}, columnName(h, i))))),
      el('tbody', {}, previewRows(header, imp.sample || []).map((row) => el('tr', {}, row.map((cell) => el('td', {}, cell))))))),
    el('div', { class: 'map-grid' }, fields),
    el('label', { class: 'check' }, invert, el('span', {}, 'Money out is shown as a positive amount (common for credit cards)')),
    err,
    el('div', { class: 'row-end' },
      el('button', { class: 'btn ghost', type: 'button', onclick: cancel }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: use }, 'Use these columns')),
  );
}
