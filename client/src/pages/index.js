// @ts-check
// Route id → page function, from whichever page modules exist in this folder. Each page is its own
// chunk, fetched the first time it is shown, so the entry script holds only the frame.
import { el, icon } from '../kit.js';

/** @typedef {(container: HTMLElement, query: URLSearchParams) => Promise<void> | void} PageFn */

const modules = /** @type {Record<string, () => Promise<{default?: PageFn}>>} */ (import.meta.glob(['./*.js', '!./index.js']));

/** @type {PageFn} */
const notReady = (container) => {
  container.append(el('div', { class: 'empty' }, icon('note', 40), el('p', null, 'This page is not ready yet.')));
};

/** @param {string} id @returns {PageFn} */
export function pageFor(id) {
  const load = modules[`./${id}.js`];
  if (!load) return notReady;
  return async (container, query) => {
    const page = (await load()).default;
    await (typeof page === 'function' ? page : notReady)(container, query);
  };
}
