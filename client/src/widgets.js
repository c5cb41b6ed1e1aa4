// @ts-check
// Small display pieces shared by the money pages.
import { el, icon } from './kit.js';
import { money } from './format.js';

/** "1 day", "2 days": the singular only for exactly one. @param {number} n @param {string} word */
export const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** How full a budget is: ratio of used to budget and the meter state. @param {number} used @param {number} budget */
export function meterState(used, budget) {
  const ratio = budget > 0 ? used / budget : used > 0 ? 1.01 : 0;
  // Exactly 100 % is fine: the whole budget used, nothing over.
  const state = ratio > 1 ? 'over' : ratio > 0.9 && ratio < 1 ? 'near' : 'ok';
  return { ratio, state };
}

/** @param {number} used @param {number} budget */
export function usageMeter(used, budget) {
  const { ratio, state } = meterState(used, budget);
  return el(
    'div',
    { class: `meter ${state}`, role: 'img', 'aria-label': budget ? `${Math.round(ratio * 100)}% used` : 'No budget' },
    el('div', { class: 'meter-fill', style: { width: `${Math.min(100, Math.max(0, ratio * 100))}%` } }),
  );
}

/**
 * One `div.stat` for a `dl.stats`.
 * @param {string} caption @param {any} value @param {{sub?: string, bad?: boolean}} [options]
 */
export function statItem(caption, value, { sub = '', bad = false } = {}) {
  return el(
    'div',
    { class: 'stat' },
    el('dt', {}, caption),
    el('dd', {}, el('span', { class: bad ? 'stat-value bad' : 'stat-value' }, value), sub && el('span', { class: 'muted small' }, sub)),
  );
}

/** A category's "left" figure: over budget in red with a warning sign. @param {number} left pence */
export function leftText(left) {
  return left < 0
    ? el('span', { class: 'bad strong' }, icon('alert', 14), ` ${money(-left)} over`)
    : el('span', { class: 'muted' }, `${money(left)} left`);
}

/** A small label beside a name or a state. @param {string} text @param {string} [style] */
export const chip = (text, style) => el('span', { class: style ? `chip ${style}` : 'chip' }, text);

/** @type {Record<string, [string, string]>} who chose → [label, title] */
const CHOSEN_BY = {
  rule: ['Rule', 'A rule chose this'],
  plan: ['Plan', 'From the planned item it paid'],
};

/** Who chose a transaction's category; nothing when the user did. @param {{cat_source?: string | null, cat_confidence?: number | null}} tx */
export function chooserChip(tx) {
  if (tx.cat_source === 'ai') {
    const c = tx.cat_confidence;
    return el(
      'span',
      { class: 'chip ai', title: c ? `The AI chose this (${Math.round(c * 100)}% sure)` : 'The AI chose this' },
      icon('sparkle', 12),
      'AI',
    );
  }
  const c = tx.cat_source && Object.hasOwn(CHOSEN_BY, tx.cat_source) ? CHOSEN_BY[tx.cat_source] : null;
  return c ? el('span', { class: 'chip', title: c[1] }, c[0]) : null;
}

/**
 * A light stand-in for a long select: a button showing the current choice, which puts the real
 * select from `build` in its place when the pointer comes over it or it takes the focus. A page
 * of rows then builds one select, not one per row. `current` gives the select once it is made.
 * @param {string} text @param {string} label @param {() => any} build @param {string} [cls]
 */
export function lightSelect(text, label, build, cls = '') {
  const light = el(
    'button',
    { type: 'button', class: `input cat-light ${cls}`.trim(), 'aria-label': label, 'aria-haspopup': 'listbox', title: text },
    text,
  );
  /** @type {any} */
  let select = null;
  const upgrade = (/** @type {boolean} */ focus) => {
    if (!select) {
      select = build();
      light.replaceWith(select);
    }
    if (focus) select.focus();
    return select;
  };
  light.addEventListener('pointerenter', () => upgrade(false));
  light.addEventListener('focus', () => upgrade(true));
  light.addEventListener('click', () => {
    try {
      upgrade(true).showPicker?.();
    } catch {
      // Opening the list needs a user gesture some views do not pass on; the select is focused anyway.
    }
  });
  return { light, current: () => select };
}
