// The frame as the pages see it: redraws and polls are recorded, the route is read from the address,
// and going to the address already shown redraws it as the real frame does.
import { vi } from 'vitest';

export const refresh = vi.fn();
export const pollStatus = vi.fn();
export const routeId = () => location.hash.replace(/^#\/?/, '').split('?')[0] || 'home';
/** @param {string} hash */
export const go = (hash) => {
  if (location.hash === hash) refresh();
  else location.hash = hash;
};
