// @ts-check
// The start sequence and the screens shown before the app frame.
import { request, ServiceError, isApp, isDesktop, invoke } from './api.js';
import { el, clear, errorLine, toast } from './kit.js';
import { budget, setMe, pickBudget, openBudget } from './session.js';
import { signIn, signOut } from './signin.js';
import { showTerms, showSetup } from './terms.js';
import { showFrame, stopFrame } from './frame.js';

export { signOut };

const root = () => /** @type {HTMLElement} */ (document.getElementById('app'));
const reload = () => location.reload();
/** @param {unknown} e */
export const errorText = (e) => (e && typeof e === 'object' && 'message' in e && e.message ? String(e.message) : String(e));

/** @param {...any} children */
export const signinCard = (...children) =>
  el(
    'div',
    { class: 'signin' },
    el(
      'div',
      { class: 'signin-card' },
      el('img', { class: 'logo light-only', src: './img/ostrel-budget-light.svg', alt: 'Ostrel Budget' }),
      el('img', { class: 'logo dark-only', src: './img/ostrel-budget-dark.svg', alt: 'Ostrel Budget' }),
      children,
    ),
  );

/** @param {string} title @param {string} text @param {...any} rest */
const screen = (title, text, ...rest) => clear(root(), signinCard(el('h1', null, title), el('p', { class: 'muted' }, text), rest));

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
}

export const showNoBudget = () =>
  screen('No budget yet', "Ostrel Accounts didn't return your personal organisation. Try again in a minute.");

/** @param {unknown} e */
export const showFailure = (e) =>
  screen('Something went wrong', errorText(e), el('button', { type: 'button', class: 'btn', onclick: reload }, 'Try again'));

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
    showFrame(signOut);
    return;
  }
  stopFrame();
  if (!budget.terms) showTerms();
  else showSetup();
}

export async function start() {
  let me;
  try {
    me = await request('GET', '/api/me');
  } catch (e) {
    if (e instanceof ServiceError && e.status === 401) showSignedOut();
    else showCantReach();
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
