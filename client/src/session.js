// @ts-check
// Who is signed in, which budget is open, and that budget's cached lists.
import { request, readStored, writeStored, CURRENT_KEY } from './api.js';
import { el, promptBox, toast } from './kit.js';

/**
 * @typedef {{id: string, name: string, personal: boolean}} BudgetEntry
 * @typedef {{signedIn: boolean, name: string, email: string, website: string, budgets: BudgetEntry[]}} Me
 * @typedef {{id: string, name: string, group_id?: string | null, kind: string, archived?: boolean}} Category
 * @typedef {{id: string, name: string, kind: string, balance: number, archived?: boolean}} Account
 */

/** @type {Me} */
export let me = /** @type {any} */ (null);
/** @type {any} */
export let budget = null;
/** @type {Account[] & any[]} */
export let accounts = [];
/** @type {Category[] & any[]} */
export let categories = [];
/** @type {{id: string, name: string}[]} */
export let groups = [];

/** @param {Me} record */
export function setMe(record) {
  me = record;
}

/** @returns {string | undefined} */
export function pickBudget() {
  const list = me?.budgets || [];
  const last = readStored(CURRENT_KEY);
  return (list.find((b) => b.id === last) || list.find((b) => b.personal) || list[0])?.id;
}

/** @param {string} id */
export async function openBudget(id) {
  writeStored(CURRENT_KEY, id);
  budget = await request('GET', `/api/b/${encodeURIComponent(id)}`);
  await reloadLists();
}

export const budgetPath = () => `/api/b/${encodeURIComponent(budget.id)}`;

/** @param {string} method @param {string} path @param {any} [body] */
export const budgetRequest = (method, path, body) => request(method, budgetPath() + path, body);

export async function reloadLists() {
  // Before the terms are accepted the service keeps the lists to itself.
  if (!budget?.terms) return;
  const [a, c] = await Promise.all([budgetRequest('GET', '/accounts'), budgetRequest('GET', '/categories')]);
  accounts = a.accounts || [];
  categories = c.categories || [];
  groups = c.groups || [];
}

/** @param {string | null | undefined} id */
export const categoryName = (id) => (id ? categories.find((c) => c.id === id)?.name ?? 'Unknown category' : '');

/** @param {string | null | undefined} id */
export const accountName = (id) => (id ? accounts.find((a) => a.id === id)?.name ?? 'Account' : '');

export const canManage = () => !!budget?.can_manage;

/** Selects by value after building: option flags set before insertion are not honoured everywhere. */
function chosen(/** @type {any} */ select, /** @type {string | null | undefined} */ selected) {
  if (selected && [...select.options].some((o) => o.value === selected)) select.value = selected;
  return select;
}

/**
 * @param {string | null | undefined} selected
 * @param {{none?: string, withArchived?: boolean, kind?: string}} [options]
 */
export function categorySelect(selected, { none = 'No category', withArchived = false, kind } = {}) {
  const taken = (/** @type {Category} */ c, /** @type {string} */ groupId) =>
    (c.group_id || '') === groupId &&
    (!c.archived || withArchived || c.id === selected) &&
    (!kind || c.kind === kind);
  const select = el(
    'select',
    { class: 'input' },
    el('option', { value: '' }, none),
    [...groups, { id: '', name: 'Other' }].map((g) => {
      const list = categories.filter((c) => taken(c, g.id));
      return (
        list.length > 0 &&
        el(
          'optgroup',
          { label: g.name },
          list.map((c) => el('option', { value: c.id, selected: c.id === selected }, c.archived ? `${c.name} (archived)` : c.name)),
        )
      );
    }),
  );
  return chosen(select, selected);
}

/** @param {string | null | undefined} selected @param {{none?: string}} [options] */
export function accountSelect(selected, { none } = {}) {
  const select = el(
    'select',
    { class: 'input' },
    none != null && el('option', { value: '' }, none),
    accounts
      .filter((a) => !a.archived || a.id === selected)
      .map((a) => el('option', { value: a.id, selected: a.id === selected }, a.name)),
  );
  return chosen(select, selected);
}

/** Asks for a name, creates the household budget and opens it. @returns {Promise<boolean>} whether it did */
export async function newHousehold() {
  const name = await promptBox('Name of the household budget', '', 'Create', 'e.g. Our house');
  if (!name) return false;
  const created = await request('POST', '/api/households', { name });
  setMe(await request('GET', '/api/me'));
  await openBudget(created.id);
  toast('Household created. Invite people to it in Ostrel Accounts (Settings › People).');
  return true;
}
