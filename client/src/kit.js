// @ts-check
// The small kit every screen is built from: elements, icons, toasts, dialogs, menus.
import { iconPaths } from './icons.js';

const SVG = 'http://www.w3.org/2000/svg';

/** Appends children: skips null, undefined and false, flattens lists, keeps 0. @param {Node} parent @param {any[]} children */
function append(parent, children) {
  for (const child of children) {
    if (child == null || child === false) continue;
    if (Array.isArray(child)) append(parent, child);
    else if (child instanceof Node) parent.appendChild(child);
    else parent.appendChild(document.createTextNode(String(child)));
  }
}

/**
 * @param {string} tag
 * @param {Record<string, any> | null} [attrs]
 * @param {...any} children
 * @returns {any}
 */
export function el(tag, attrs, ...children) {
  const node = /** @type {any} */ (document.createElement(tag));
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value == null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'style' && typeof value === 'object') Object.assign(node.style, value);
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2).toLowerCase(), value);
    else if (key === 'value' || key === 'checked' || key === 'selected') node[key] = value;
    else if (value === true) node.setAttribute(key, '');
    else if (key in node && !key.includes('-') && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, String(value));
  }
  append(node, children);
  return node;
}

/** @template {Element} T @param {T} node @param {...any} children @returns {T} */
export function clear(node, ...children) {
  node.replaceChildren();
  append(node, children);
  return node;
}

/** @param {string} name @param {number} [size] @returns {any} */
export function icon(name, size = 20) {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [k, v] of [['viewBox', '0 0 24 24'], ['width', size], ['height', size], ['aria-hidden', 'true'], ['class', 'icon']]) {
    svg.setAttribute(String(k), String(v));
  }
  const path = document.createElementNS(SVG, 'path');
  const attrs = {
    d: iconPaths[name] || iconPaths.note,
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
  };
  for (const [k, v] of Object.entries(attrs)) path.setAttribute(k, v);
  svg.appendChild(path);
  return svg;
}

/**
 * @param {string} name @param {string} label @param {(e: Event) => void} [onClick]
 * @param {Record<string, any>} [options]
 */
export function iconBtn(name, label, onClick, options = {}) {
  const { class: cls, ...rest } = options;
  return el(
    'button',
    { type: 'button', ...rest, class: cls ? 'ibtn ' + cls : 'ibtn', title: label, 'aria-label': label, onclick: onClick },
    icon(name, 20),
  );
}

/** @type {HTMLElement | null} */
let toastBox = null;

/**
 * @param {string} message
 * @param {{label: string, run: () => void} | null} [action]
 * @param {number} [duration]
 */
export function toast(message, action, duration = 5000) {
  if (!toastBox || !toastBox.isConnected) {
    toastBox = el('div', { class: 'toasts', role: 'status', 'aria-live': 'polite' });
    document.body.append(/** @type {HTMLElement} */ (toastBox));
  }
  const item = el(
    'div',
    { class: 'toast' },
    el('span', null, message),
    action &&
      el('button', { type: 'button', class: 'toast-act', onclick: () => { action.run(); item.remove(); } }, action.label),
    el('button', { type: 'button', class: 'ibtn sm', 'aria-label': 'Close', onclick: () => item.remove() }, icon('close', 16)),
  );
  /** @type {HTMLElement} */ (toastBox).append(item);
  setTimeout(() => item.remove(), duration);
  return item;
}

/**
 * @param {{title?: string, body?: any, actions?: any[], wide?: boolean, cls?: string, onClose?: () => void}} options
 * @returns {{el: any, close: () => void}}
 */
export function dialog({ title, body, actions, wide, cls, onClose } = {}) {
  let closed = false;
  const dlg = el('dialog', { class: ['dlg', wide && 'wide', cls].filter(Boolean).join(' ') });
  const close = () => {
    if (closed) return;
    closed = true;
    if (dlg.open && typeof dlg.close === 'function') dlg.close();
    dlg.remove();
    onClose?.();
  };
  // A real form, so Enter in a field presses the main action: the last filled button.
  const shown = (actions || []).filter(Boolean);
  const main = shown.findLast((a) => a instanceof HTMLButtonElement && a.classList.contains('btn') && !a.classList.contains('ghost'));
  if (main) main.type = 'submit';
  append(dlg, [
    title && el('div', { class: 'dlg-head' }, el('h2', null, title), iconBtn('close', 'Close', close)),
    el(
      'form',
      {
        class: 'dlg-form',
        onsubmit: (/** @type {SubmitEvent} */ e) => {
          e.preventDefault();
          // A press of the button has run its action already; a submit without it presses it.
          if (main && e.submitter !== main) main.click();
        },
      },
      el('div', { class: 'dlg-body' }, body),
      shown.length > 0 && el('div', { class: 'dlg-actions' }, shown),
    ),
  ]);
  // Escape closes a modal dialog by itself; the backdrop is the dialog element as target.
  dlg.addEventListener('close', close);
  dlg.addEventListener('click', (/** @type {Event} */ e) => { if (e.target === dlg) close(); });
  document.body.append(dlg);
  if (typeof dlg.showModal === 'function') dlg.showModal();
  else dlg.setAttribute('open', '');
  return { el: dlg, close };
}

/**
 * Puts the caret in a dialog's first field once the dialog has settled (opening it focuses its
 * first button), unless the person has already gone to a field themselves: typing that has
 * begun is never sent somewhere else.
 * @param {HTMLElement | null | undefined} control @param {boolean} [selectAll]
 */
export function focusSoon(control, selectAll = false) {
  setTimeout(() => {
    const now = document.activeElement;
    if (!control || (now && now !== control && now.matches('input, select, textarea'))) return;
    control.focus();
    if (selectAll && control instanceof HTMLInputElement) control.select();
  }, 30);
}

/** @param {string} message @param {string} [okLabel] @param {boolean} [danger] @returns {Promise<boolean>} */
export function confirmBox(message, okLabel = 'OK', danger = false) {
  return new Promise((resolve) => {
    let yes = false;
    const d = dialog({
      body: el('p', null, message),
      actions: [
        el('button', { type: 'button', class: 'btn ghost', onclick: () => d.close() }, 'Cancel'),
        el('button', { type: 'button', class: danger ? 'btn danger' : 'btn', onclick: () => { yes = true; d.close(); } }, okLabel),
      ],
      onClose: () => resolve(yes),
    });
  });
}

/**
 * @param {string} title @param {string} [initial] @param {string} [okLabel] @param {string} [placeholder]
 * @returns {Promise<string | undefined>}
 */
export function promptBox(title, initial = '', okLabel = 'Save', placeholder = '') {
  return new Promise((resolve) => {
    /** @type {string | undefined} */
    let taken;
    const input = el('input', { class: 'input', value: initial, placeholder, 'aria-label': title });
    const take = () => { taken = input.value.trim(); d.close(); };
    const d = dialog({
      title,
      body: input,
      actions: [
        el('button', { type: 'button', class: 'btn ghost', onclick: () => d.close() }, 'Cancel'),
        el('button', { type: 'button', class: 'btn', onclick: take }, okLabel),
      ],
      onClose: () => resolve(taken),
    });
    focusSoon(input, true);
  });
}

/** @type {{node: HTMLElement, onPress: (e: Event) => void} | null} */
let openMenu = null;

export function closeMenu() {
  if (!openMenu) return;
  document.removeEventListener('pointerdown', openMenu.onPress, true);
  openMenu.node.remove();
  openMenu = null;
}

/**
 * @typedef {{label: string, icon?: string, run: () => void, danger?: boolean, checked?: boolean}} MenuItem
 * @param {HTMLElement} anchor @param {(MenuItem | '-')[]} items
 */
export function menu(anchor, items) {
  closeMenu();
  const node = el(
    'div',
    { class: 'menu', role: 'menu' },
    items.map((item) =>
      item === '-'
        ? el('hr')
        : el(
            'button',
            {
              type: 'button',
              class: item.danger ? 'menu-item danger' : 'menu-item',
              role: 'menuitem',
              onclick: () => { closeMenu(); item.run(); },
            },
            item.icon ? icon(item.icon, 18) : el('span', { class: 'menu-gap' }),
            el('span', null, item.label),
            item.checked && icon('check', 16),
          ),
    ),
  );
  document.body.append(node);
  placeMenu(node, anchor.getBoundingClientRect());
  const onPress = (/** @type {Event} */ e) => {
    if (!node.contains(/** @type {Node} */ (e.target))) closeMenu();
  };
  const entry = { node, onPress };
  openMenu = entry;
  // From the next turn on, so the press that opened the menu does not close it.
  setTimeout(() => { if (openMenu === entry) document.addEventListener('pointerdown', onPress, true); }, 0);
  node.addEventListener('keydown', (/** @type {KeyboardEvent} */ e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    closeMenu();
    anchor.focus();
  });
  node.querySelector('button, input')?.focus();
  return node;
}

/** @param {HTMLElement} node @param {DOMRect} at */
function placeMenu(node, at) {
  const box = node.getBoundingClientRect();
  const left = Math.max(8, Math.min(at.left, window.innerWidth - box.width - 8));
  let top = at.bottom + 4;
  if (top + box.height > window.innerHeight - 8) top = Math.max(8, at.top - box.height - 4);
  node.style.left = left + 'px';
  node.style.top = top + 'px';
}

/** @param {string} [name] @param {string} [email] */
export function initials(name, email) {
  const source = (name || '').trim() || (email || '').trim() || '?';
  return source
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((part) => part[0])
    .join('')
    .toUpperCase();
}

const sameDay = (/** @type {Date} */ a, /** @type {Date} */ b) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// Made once: a formatter per call costs about a millisecond, which a list of hundreds feels.
const clock = new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hour12: false });
const dayMonth = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' });
const dayMonthYear = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });

/** @param {string | number | Date} timestamp */
export function when(timestamp) {
  const at = new Date(timestamp);
  const now = new Date();
  const time = clock.format(at);
  if (sameDay(at, now)) return `Today, ${time}`;
  if (sameDay(at, new Date(now.getTime() + 86400000))) return `Tomorrow, ${time}`;
  const date = (at.getFullYear() === now.getFullYear() ? dayMonth : dayMonthYear).format(at);
  return `${date}, ${time}`;
}

/** @param {string} caption @param {any} control @param {string} [hint] */
export const field = (caption, control, hint) =>
  el('label', { class: 'field' }, el('span', null, caption), control, hint && el('span', { class: 'muted small hint-text' }, hint));

/** @param {any} title @param {...any} actions */
export const pageHead = (title, ...actions) =>
  el('div', { class: 'main-head' }, el('h1', { class: 'view-title' }, title), el('div', { class: 'head-actions' }, actions));

export const errorLine = () => el('p', { class: 'bad small', role: 'alert' });

/** The sentence to show for a failure: the service's own text when it gave one. @param {unknown} e */
export const errorText = (e) => (e && typeof e === 'object' && 'message' in e && e.message ? String(e.message) : String(e));

/** The card the screens before the app frame are drawn on. @param {...any} children */
export const signinCard = (...children) =>
  el(
    'div',
    { class: 'signin' },
    el(
      'div',
      { class: 'signin-card' },
      el('img', { class: 'logo light-only', src: './img/ostrel-budget-light.svg', alt: 'Ostrel Budget' }),
      el('img', { class: 'logo dark-only', src: './img/ostrel-budget-dark.svg', alt: 'Ostrel Budget' }),
      children,
    ),
  );
