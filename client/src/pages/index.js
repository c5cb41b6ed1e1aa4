// @ts-check
// Route id → page module. Each page is its own chunk, fetched the first time it is shown, so the
// entry script holds only the frame. The routes are those of the side navigation, one for one.
import { el, icon } from '../kit.js';

/** @typedef {(container: HTMLElement, query: URLSearchParams) => Promise<void> | void} PageFn */
/** @typedef {() => Promise<{default: PageFn}>} PageModule */

/** @type {Record<string, PageModule>} */
export const PAGE_MODULES = {
  home: () => import('./home.js'),
  transactions: () => import('./transactions.js'),
  budget: () => import('./budget.js'),
  plan: () => import('./plan.js'),
  forecast: () => import('./forecast.js'),
  reports: () => import('./reports.js'),
  import: () => import('./import.js'),
  review: () => import('./review.js'),
  log: () => import('./log.js'),
  rules: () => import('./rules.js'),
  accounts: () => import('./accounts.js'),
  settings: () => import('./settings.js'),
};

/** @type {PageFn} */
const notReady = (container) => {
  container.append(el('div', { class: 'empty' }, icon('note', 40), el('p', null, 'This page is not ready yet.')));
};

/** @param {string} id @returns {PageFn} */
export function pageFor(id) {
  const load = Object.hasOwn(PAGE_MODULES, id) ? PAGE_MODULES[id] : null;
  if (!load) return notReady;
  return async (container, query) => {
    const page = (await load()).default;
    await (typeof page === 'function' ? page : notReady)(container, query);
  };
}
