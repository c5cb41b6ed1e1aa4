// @ts-check
// The start sequence and the screens shown before the app frame.
import { request, ServiceError, isApp, isDesktop, invoke, onSessionEnded } from './api.js';
import { el, clear, errorLine, errorText, signinCard, toast, closeMenu } from './kit.js';
import { budget, setMe, pickBudget, openBudget } from './session.js';
import { signIn, signOut } from './signin.js';
import { showTerms, showSetup } from './terms.js';
import { showFrame, stopFrame } from './frame.js';
import { pageFor } from './pages/index.js';

export { signOut };

const root = () => /** @type {HTMLElement} */ (document.getElementById('app'));
const reload = () => location.reload();

/** @param {string} title @param {string} text @param {...any} rest */
const screen = (title, text, ...rest) => clear(root(), signinCard(el('h1', null, title), el('p', { class: 'muted' }, text), rest));

/** A 401 from any request: whatever was on screen, the user is signed out now. */
export function sessionEnded() {
  stopFrame();
  closeMenu();
  document.querySelectorAll('dialog').forEach((d) => d.remove());
  document.body.classList.remove('nav-open');
  showSignedOut();
}

export function showSignedOut() {
  const error = errorLine();
  const run = (/** @type {boolean} */ signUp) => async () => {
    error.textContent = '';
    try {
      await signIn(signUp);
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    // Browser mode has left the page by now; in app mode the new token needs a fresh start.
    if (isApp()) reload();
  };
  screen(
    'A budget that keeps itself on track',
    'Plan your money, import your bank statements, and let the AI sort, match and check every transaction, then adjust the plan when something unexpected comes up.',
    el('button', { type: 'button', class: 'btn big', onclick: run(false) }, 'Sign in with Ostrel ID'),
    el('button', { type: 'button', class: 'btn ghost', onclick: run(true) }, 'Create a free Ostrel ID'),
    error,
  );
}

export function showCantReach() {
  screen("Can't reach Ostrel Budget", 'Check your connection and try again.', el('button', { type: 'button', class: 'btn', onclick: reload }, 'Try again'));
  window.addEventListener('online', reload, { once: true });
  // The desktop program knows why the service it started is not there: say that instead.
  if (!isDesktop()) return;
  const text = root().querySelector('p.muted');
  invoke('app_info')
    .then((/** @type {any} */ info) => {
      if (text && info && typeof info.service_error === 'string' && info.service_error) text.textContent = info.service_error;
    })
    .catch(() => {});
}

export const showNoBudget = () =>
  screen('No budget yet', "Ostrel Accounts didn't return your personal organisation. Try again in a minute.");

/** @param {unknown} e */
export function showFailure(e) {
  // A 401 has already led to the signed-out screen; a "Try again" could never work.
  if (e instanceof ServiceError && e.status === 401) return;
  screen('Something went wrong', errorText(e), el('button', { type: 'button', class: 'btn', onclick: reload }, 'Try again'));
}

/**
 * The one global handler: what the service said is worth telling the user even when
 * a page action forgot to catch it. Other errors are left to the web view.
 * @param {PromiseRejectionEvent} event
 */
export function toastServiceErrors(event) {
  if (event.reason instanceof ServiceError) toast(event.reason.message);
}

/** Shows the terms, the setup or the frame for the open budget. */
export async function gate() {
  if (budget.terms && budget.set_up) {
    showFrame({ pageFor, onSignOut: signOut, onBudgetOpened: gate });
    return;
  }
  stopFrame();
  if (!budget.terms) showTerms(gate);
  else showSetup(gate);
}

export async function start() {
  onSessionEnded(sessionEnded);
  let me;
  try {
    me = await request('GET', '/api/me');
  } catch (e) {
    // A 401 has already led to the signed-out screen.
    if (!(e instanceof ServiceError && e.status === 401)) showCantReach();
    return;
  }
  if (!me || !me.signedIn) {
    showSignedOut();
    return;
  }
  setMe(me);
  const id = pickBudget();
  if (!id) {
    showNoBudget();
    return;
  }
  await openBudget(id);
  await gate();
  if (isDesktop()) Promise.resolve().then(() => invoke('app_ready')).catch(() => {});
}
