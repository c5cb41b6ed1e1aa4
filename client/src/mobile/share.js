// @ts-check
// The mobile shell's share sheet.
import { call } from './core.js';

/** @param {string} title @param {string[]} files */
export const share = (title, files) => call('shareSheet', 'share', { title, files });
