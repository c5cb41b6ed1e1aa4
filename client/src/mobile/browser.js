// @ts-check
// The mobile shell's in-app browser.
import { call, on } from './core.js';

/** @param {string} url */
export const openBrowser = (url) => call('inAppBrowser', 'open', { url, presentationStyle: 'popover' });
export const closeBrowser = () => call('inAppBrowser', 'close');
/** @param {() => void} handler */
export const onBrowserFinished = (handler) => on('inAppBrowser', 'finished', handler);
