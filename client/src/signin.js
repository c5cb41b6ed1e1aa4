// @ts-check
// Sign-in with the identity provider (authorization code with PKCE) and sign-out.
import { isApp, isDesktop, isMobileApp, serverBase, setToken, request, invoke } from './api.js';
import { APP_ID, PRODUCT_NAME, SIGNIN_CALLBACK } from './config.js';

/** @param {ArrayBuffer | Uint8Array} bytes */
export function base64url(bytes) {
  let text = '';
  for (const b of new Uint8Array(bytes)) text += String.fromCharCode(b);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** @param {number} n */
const randomText = (n) => base64url(crypto.getRandomValues(new Uint8Array(n)));

/** @returns {Promise<{verifier: string, challenge: string, state: string}>} */
export async function pkce() {
  const verifier = randomText(32);
  const challenge = base64url(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)));
  return { verifier, challenge, state: randomText(16) };
}

export function deviceName() {
  const ua = navigator.userAgent;
  const apple = /iPhone|iPad/.test(ua);
  const platform = /Windows/.test(ua)
    ? 'Windows'
    : /Mac OS X|Macintosh/.test(ua) && !apple
      ? 'Mac'
      : /Android/.test(ua)
        ? 'Android'
        : apple
          ? 'iPhone'
          : 'Linux';
  return isDesktop() ? `${PRODUCT_NAME} (desktop, ${platform})` : `${PRODUCT_NAME} (${platform})`;
}

export const mobileRedirect = () => `${APP_ID.toLowerCase()}://auth/callback`;

/**
 * @param {string} endpoint @param {string} clientId @param {string} redirect
 * @param {{challenge: string, state: string}} p @param {boolean} signUp
 */
export function authorizationUrl(endpoint, clientId, redirect, p, signUp) {
  const url = new URL(endpoint);
  const query = new URLSearchParams({
    client_id: clientId,
    redirect_uri: redirect,
    response_type: 'code',
    scope: 'openid profile email offline_access',
    code_challenge: p.challenge,
    code_challenge_method: 'S256',
    state: p.state,
  });
  if (signUp) query.set('prompt', 'create');
  url.search = query.toString();
  return url.toString();
}

/** @param {string} issuer */
async function authorizationEndpoint(issuer) {
  const base = issuer.endsWith('/') ? issuer.slice(0, -1) : issuer;
  let doc;
  try {
    const res = await fetch(base + '/.well-known/openid-configuration');
    doc = await res.json();
  } catch {
    return base + '/oauth/v2/authorize';
  }
  // A document that answers but names no endpoint is an error, not a reason to guess.
  if (!doc || typeof doc.authorization_endpoint !== 'string') throw new Error('The sign-in service gave no sign-in address.');
  return doc.authorization_endpoint;
}

/** @param {string} callback @param {string} state @returns {string} the code */
export function readCallback(callback, state) {
  const query = new URL(callback).searchParams;
  if (query.get('state') !== state) throw new Error("The sign-in didn't match. Please try again.");
  const code = query.get('code');
  if (!code) throw new Error(query.get('error_description') || 'Sign-in was cancelled.');
  return code;
}

/** @param {object} body */
async function exchange(body) {
  const res = await fetch(serverBase() + '/api/auth/app', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    credentials: 'omit',
  });
  const data = await res.json().catch(() => ({}));
  return { ok: res.ok, data: data || {} };
}

/** @param {boolean} [signUp] */
export async function signIn(signUp = false) {
  if (!isApp()) {
    location.href = signUp
      ? '/auth/signup'
      : '/auth/login?return=' + encodeURIComponent('/' + location.hash);
    return;
  }
  const config = await (await fetch(serverBase() + '/api/auth/app-config', { credentials: 'omit' })).json();
  if (config.devLogin === true) {
    const { data } = await exchange({ as: 'dev', device: deviceName() });
    setToken(data.token);
    return;
  }
  const p = await pkce();
  const redirect = isMobileApp() ? mobileRedirect() : SIGNIN_CALLBACK;
  const endpoint = await authorizationEndpoint(String(config.issuer || ''));
  const address = authorizationUrl(endpoint, config.clientId, redirect, p, signUp);
  const callback = isDesktop() ? String(await invoke('sign_in', { url: address })) : await signInInAppBrowser(address);
  const code = readCallback(callback, p.state);
  const { ok, data } = await exchange({ code, verifier: p.verifier, redirect_uri: redirect, state: p.state, device: deviceName() });
  if (!ok) throw new Error(data.error || "Sign-in didn't work. Please try again.");
  setToken(data.token);
}

/** @param {string} address @returns {Promise<string>} the callback address */
export async function signInInAppBrowser(address) {
  const [browser, events] = await Promise.all([import('./mobile/browser.js'), import('./mobile/events.js')]);
  const redirect = mobileRedirect();
  return new Promise((resolve, reject) => {
    let done = false;
    /** @type {{remove: () => void} | undefined} */
    let opened;
    /** @type {{remove: () => void} | undefined} */
    let finished;
    const stop = () => { opened?.remove(); finished?.remove(); };
    events
      .onOpenedByUrl((url) => {
        if (done || !url.toLowerCase().startsWith(redirect)) return;
        done = true;
        stop();
        browser.closeBrowser().catch(() => {});
        resolve(url);
      })
      .then((l) => { opened = l; });
    browser
      .onBrowserFinished(() => {
        if (done) return;
        setTimeout(() => {
          if (done) return;
          done = true;
          stop();
          reject(new Error('Sign-in was cancelled.'));
        }, 1500);
      })
      .then((l) => { finished = l; });
    browser.openBrowser(address).catch((e) => { done = true; stop(); reject(e); });
  });
}

export async function signOut() {
  let next = '/';
  try {
    const answer = await request('POST', '/auth/logout');
    if (answer && typeof answer.redirect === 'string' && answer.redirect) next = answer.redirect;
  } catch {
    /* signing out never fails visibly */
  }
  setToken('');
  if (isApp()) location.reload();
  else location.href = next;
}
