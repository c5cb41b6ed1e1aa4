// The frame as the pages see it: redraws and polls are recorded, the route is read from the address.
import { vi } from 'vitest';

export const refresh = vi.fn();
export const pollStatus = vi.fn();
export const routeId = () => location.hash.replace(/^#\/?/, '').split('?')[0] || 'home';
