// @ts-check
// Events of the mobile app itself.
import { on } from './core.js';

/** The app was opened by an address (the sign-in callback comes back this way). @param {(url: string) => void} handler */
export const onOpenedByUrl = (handler) => on('appEvents', 'openedByUrl', (data) => handler(String(data?.url ?? '')));
