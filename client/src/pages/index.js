// @ts-check
// Route id → page function, from whichever page modules exist in this folder.
import { el, icon } from '../kit.js';

/** @typedef {(container: HTMLElement, query: URLSearchParams) => Promise<void> | void} PageFn */

const modules = /** @type {Record<string, {default?: PageFn}>} */ (import.meta.glob(['./*.js', '!./index.js', '!./reports.js'], { eager: true }));
// Pages few open on most days come as chunks of their own, loaded the first time they are shown.
const onDemand = /** @type {Record<string, () => Promise<{default: PageFn}>>} */ (import.meta.glob(['./reports.js']));

/** @type {Record<string, PageFn>} */
const pages = {};
for (const [file, mod] of Object.entries(modules)) {
  if (typeof mod.default === 'function') pages[file.slice(2, -3)] = mod.default;
}
for (const [file, load] of Object.entries(onDemand)) {
  pages[file.slice(2, -3)] = async (container, query) => (await load()).default(container, query);
}

/** @param {string} id @returns {PageFn} */
export function pageFor(id) {
  return (
    pages[id] ||
    ((container) => {
      container.append(
        el('div', { class: 'empty' }, icon('note', 40), el('p', null, 'This page is not ready yet.')),
      );
    })
  );
}
