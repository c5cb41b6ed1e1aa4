// @ts-check
// The one road to the budget service, plus the shell bridge and file hand-off.
import { DEFAULT_SERVICE_ORIGIN } from './config.js';

const SERVER_KEY = 'ostrel-budget-server';
const TOKEN_KEY = 'ostrel-budget-token';
export const CURRENT_KEY = 'ostrel-budget-current';

/** @returns {any} */
const win = () => /** @type {any} */ (window);

// Modes are decided on every call: the shells may inject their objects late.
export const isDesktop = () => !!(win().__OSTREL_SHELL__ || win().__OSTREL_SHELL_INTERNALS__);
// The mobile shell's global object; its modules under mobile/ speak to it.
export const isMobileApp = () => {
  try {
    return !!win().__OSTREL_MOBILE__?.isNative();
  } catch {
    return false;
  }
};
export const isApp = () => isDesktop() || isMobileApp();

/** Guarded local-storage read: unavailable storage gives the fallback. @param {string} key */
export function readStored(key, fallback = '') {
  try {
    const v = localStorage.getItem(key);
    return v == null ? fallback : v;
  } catch {
    return fallback;
  }
}

/** Guarded write: null or '' removes the key; failures are skipped. @param {string} key @param {string | null | undefined} value */
export function writeStored(key, value) {
  try {
    if (value) localStorage.setItem(key, value);
    else localStorage.removeItem(key);
  } catch {
    /* storage unavailable: nothing survives a reload */
  }
}

export function serverBase() {
  if (!isApp()) return '';
  // The desktop program names the service it found or started for this user (its port may not
  // be the usual one when another person on the machine has that).
  const shellOrigin = typeof win().__OSTREL_SHELL__?.serviceOrigin === 'string' ? win().__OSTREL_SHELL__.serviceOrigin : '';
  const base = readStored(SERVER_KEY) || shellOrigin || DEFAULT_SERVICE_ORIGIN;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

export const getToken = () => readStored(TOKEN_KEY);
/** @param {string|null|undefined} token */
export const setToken = (token) => writeStored(TOKEN_KEY, token || '');

/** @type {(() => void) | null} */
let sessionEnded = null;
/**
 * Who to tell when the service answers 401: the session is gone (signed out elsewhere or
 * expired), so no "Try again" can help; the gate sends the user back to the signed-out screen.
 * @param {(() => void) | null} fn
 */
export const onSessionEnded = (fn) => { sessionEnded = fn; };

export class ServiceError extends Error {
  /** @param {number} status @param {string} [message] */
  constructor(status, message) {
    super(message || `The server said ${status}.`);
    this.name = 'ServiceError';
    this.status = status;
  }
}

/**
 * @param {string} method
 * @param {string} path
 * @param {any} [body]
 * @param {string} [contentType]
 * @returns {Promise<any>} the service's JSON answer (a Blob for a file)
 */
export async function request(method, path, body, contentType) {
  const app = isApp();
  /** @type {Record<string,string>} */
  const headers = {};
  if (app) headers.Authorization = 'Bearer ' + getToken();
  let payload;
  if (body instanceof Blob) {
    headers['Content-Type'] = contentType || body.type || 'application/octet-stream';
    payload = body;
  } else if (body !== undefined && body !== null) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const res = await fetch(serverBase() + path, {
    method,
    headers,
    body: payload,
    credentials: app ? 'omit' : 'same-origin',
  });
  if (!res.ok) {
    const data = await res.json().catch(() => ({}));
    const error = new ServiceError(res.status, typeof data?.error === 'string' ? data.error : '');
    if (res.status === 401) {
      if (app) setToken('');
      sessionEnded?.();
    }
    throw error;
  }
  if ((res.headers.get('Content-Type') || '').includes('application/json')) return res.json();
  return res.blob();
}

/** @param {string} path @param {Blob} file */
export const upload = (path, file) => request('POST', path, file, file.type || 'application/octet-stream');

/** @param {string} command @param {object} [args] */
export function invoke(command, args = {}) {
  const shell = win().__OSTREL_SHELL__;
  const bridge = shell && typeof shell.invoke === 'function' ? shell : win().__OSTREL_SHELL_INTERNALS__;
  return bridge.invoke(command, args);
}

/** @param {string} name @param {Blob} file */
export async function saveFile(name, file) {
  if (isDesktop()) {
    const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
    await invoke('save_file', { name, bytes });
    return;
  }
  if (isMobileApp()) {
    const { saveAndShare } = await import('./mobile/files.js');
    await saveAndShare(name, file);
    return;
  }
  const url = URL.createObjectURL(file);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
