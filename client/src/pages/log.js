// @ts-check
// AI log: every change the AI, plan matching and the checks made, newest as the service orders them.
import { el, icon, toast, confirmBox, when, pageHead, errorText } from '../kit.js';
import { budget, budgetRequest } from '../session.js';
import { refresh } from '../frame.js';
import { CHANGE_KINDS, statusLabel, canUndo } from '../changes.js';
import '../styles/cards-and-forms.css';

/** @param {string} actor @returns {[string, string]} icon and label */
const actorOf = (actor) => (actor === 'ai' ? ['sparkle', 'AI'] : actor === 'plan' ? ['calendar', 'Plan matching'] : ['filter', 'Rules and checks']);

/** @param {any} c */
export function metaLine(c) {
  const sure = c.actor === 'ai' && c.confidence != null ? [`${Math.round(c.confidence * 100)}% sure`] : [];
  return [when(c.at), actorOf(c.actor)[1], ...sure, statusLabel(c.status)].join(' · ');
}

/** @param {any} settings */
export const introText = (settings = {}) =>
  `What the AI and the automatic checks did. The AI acts on its own when it's at least ${Math.round((settings.ai_threshold ?? 0) * 100)}% sure` +
  `${settings.ai_auto === false ? ' (turned off: everything waits for you in Review)' : ''}; you can undo any change.`;

/** @param {any} c */
async function undo(c) {
  if (c.kind === 'budget_move' && !(await confirmBox('Undo this re-plan? The categories go back to their amounts before it.', 'Undo'))) return;
  try {
    await budgetRequest('POST', `/changes/${c.id}/undo`);
  } catch (e) {
    toast(errorText(e));
    return;
  }
  toast('Undone.');
  refresh();
}

/** @param {any} c */
function action(c) {
  if (canUndo(c)) return el('button', { class: 'btn sm ghost', type: 'button', onclick: () => undo(c) }, 'Undo');
  return c.status === 'proposed' && el('a', { class: 'btn sm ghost', href: '#/review' }, 'Review');
}

/** @param {any} c */
const logItem = (c) => el('li', { class: `log-item ${c.status}` },
  el('span', { class: 'log-icon' }, icon(actorOf(c.actor)[0], 18)),
  el('div', { class: 'grow' },
    el('div', {}, c.data?.summary),
    c.data?.reason && el('div', { class: 'muted small' }, c.data.reason),
    el('div', { class: 'muted small' }, metaLine(c))),
  action(c));

const PAGE = 300;

/** @param {HTMLElement} box @param {URLSearchParams} query */
export default async function logPage(box, query) {
  const kind = query.get('kind') || '';
  const only = kind ? `&kind=${encodeURIComponent(kind)}` : '';
  const { changes = [], total = 0 } = await budgetRequest('GET', `/changes?limit=${PAGE}${only}`);
  const show = el('select', {
    class: 'input narrow',
    'aria-label': 'Show',
    onchange: () => { location.hash = show.value ? `#/log?kind=${encodeURIComponent(show.value)}` : '#/log'; },
  }, Object.entries({ '': 'Everything', ...CHANGE_KINDS }).map(([k, label]) => el('option', { value: k }, label)));
  show.value = kind;

  const list = el('ul', { class: 'plain log-list' }, changes.map(logItem));
  let shown = changes.length;
  // Older entries come a page at a time, added under what is shown.
  const more = el('button', {
    class: 'btn ghost load-more',
    type: 'button',
    onclick: async () => {
      const page = await budgetRequest('GET', `/changes?limit=${PAGE}&offset=${shown}${only}`);
      list.append(...(page.changes ?? []).map(logItem));
      shown += (page.changes ?? []).length;
      if (shown >= (page.total ?? 0) || !(page.changes ?? []).length) more.remove();
    },
  }, 'Show more');

  box.append(
    pageHead('AI log', show),
    el('p', { class: 'muted' }, introText(budget?.settings)),
    changes.length ? list : el('div', { class: 'empty' }, icon('sparkle', 40), el('p', {}, 'Nothing here yet.')),
    shown < total && more,
  );
}
