// @ts-check
// Category editor and the group prompts, opened from the Budget page.
import { confirmBox, dialog, el, errorLine, errorText, field, focusSoon, promptBox, toast } from '../kit.js';
import { budgetRequest, groups, reloadLists } from '../session.js';
import { refresh } from '../frame.js';

/** @type {[string, string][]} */
const PROTECTION = [
  ['flexible', 'Flexible: the AI may use it to cover overspending elsewhere'],
  ['fixed', 'Fixed: not used to cover other categories'],
  ['protected', 'Protected: never used to cover other categories, and changes only by you'],
];
/** @type {[number, string][]} priority → how the choice reads */
const COVER_ORDER = [
  [40, 'First (treats, takeaways)'],
  [100, 'Early'],
  [200, 'Later'],
  [300, 'Last (essentials)'],
];

/** @param {{protected?: boolean, flexible?: boolean}} cat */
export const protectionOf = (cat) => (cat.protected ? 'protected' : cat.flexible ? 'flexible' : 'fixed');

/** The offered priority nearest to the category's; the earlier one on a tie. */
export function coverChoice(priority = 100) {
  let best = COVER_ORDER[0][0];
  for (const [p] of COVER_ORDER) if (Math.abs(p - priority) < Math.abs(best - priority)) best = p;
  return best;
}

async function done() {
  await reloadLists();
  refresh();
}

/** A select of [value, label] rows with one chosen. @param {[string | number, string][]} rows @param {string | number} chosen */
function choices(rows, chosen) {
  const select = el('select', { class: 'input' }, rows.map(([value, label]) => el('option', { value: String(value) }, label)));
  select.value = String(chosen);
  if (select.selectedIndex < 0) select.selectedIndex = 0; // a choice no longer offered
  return select;
}

/**
 * Edit a category, or add one (`cat` null) in an optional group.
 * @param {any} cat @param {string|null} [groupId]
 */
export function openCategoryEditor(cat, groupId = null) {
  const name = el('input', { class: 'input', value: cat?.name ?? '' });
  const chosenGroup = cat ? cat.group_id : groupId;
  const group = choices([['', 'No group'], ...groups.map((g) => /** @type {[string, string]} */ ([g.id, g.name]))], chosenGroup ?? '');
  const kind = choices([['expense', 'Spending'], ['income', 'Income']], cat?.kind === 'income' ? 'income' : 'expense');
  const protection = choices(PROTECTION, cat ? protectionOf(cat) : 'flexible');
  const cover = choices(COVER_ORDER, coverChoice(cat?.priority ?? 100));
  const error = errorLine();
  const path = cat && `/categories/${encodeURIComponent(cat.id)}`;

  async function save() {
    const body = {
      name: name.value,
      group_id: group.value || null,
      kind: kind.value,
      flexible: protection.value === 'flexible',
      protected: protection.value === 'protected',
      priority: Number(cover.value),
    };
    try {
      await (cat ? budgetRequest('PATCH', path, body) : budgetRequest('POST', '/categories', body));
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    dlg.close();
    await done();
  }

  async function remove() {
    if (!(await confirmBox(`Remove ${cat.name}? If it has transactions it's archived, so its history stays.`, 'Remove', true))) return;
    const res = await budgetRequest('DELETE', path);
    toast(res?.archived ? 'Archived.' : 'Removed.');
    dlg.close();
    await done();
  }

  const dlg = dialog({
    title: cat ? `Edit ${cat.name}` : 'New category',
    body: [
      field('Name', name),
      el('div', { class: 'row-wrap' }, field('Group', group), field('Type', kind)),
      field('When something goes over budget', protection),
      field('Taken from', cover, 'When the AI re-plans, flexible categories are used in this order.'),
      error,
    ],
    actions: [
      cat && el('button', { class: 'btn ghost danger-text', type: 'button', onclick: remove }, 'Remove'),
      el('span', { class: 'grow' }),
      el('button', { class: 'btn ghost', type: 'button', onclick: () => dlg.close() }, 'Cancel'),
      el('button', { class: 'btn', type: 'button', onclick: save }, 'Save'),
    ].filter(Boolean),
  });
  focusSoon(name);
}

/** Asks for a group's name and adds the group. */
export async function newGroup() {
  const name = await promptBox('New group', '', 'Add', 'e.g. Pets');
  if (!name) return;
  await budgetRequest('POST', '/groups', { name });
  await done();
}

/** @param {{id: string, name: string}} g */
export async function renameGroup(g) {
  const name = await promptBox('Group name', g.name, 'Save');
  if (!name || name === g.name) return;
  await budgetRequest('PATCH', `/groups/${encodeURIComponent(g.id)}`, { name });
  await done();
}
