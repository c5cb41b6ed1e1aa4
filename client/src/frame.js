// @ts-check
// The app frame: top bar, side navigation, hash routing and the status poll.
import { IDP_ACCOUNT_PAGE, PRODUCT_NAME } from './config.js';
import { el, clear, icon, iconBtn, menu, toast, initials, errorText } from './kit.js';
import { me, budget, budgetRequest, openBudget, newHousehold } from './session.js';
import { noteTyping, takePlace } from './place.js';

/** @type {{id: string, label: string, icon: string}[]} */
export const PAGES = [
  { id: 'home', label: 'Home', icon: 'home' },
  { id: 'transactions', label: 'Transactions', icon: 'list2' },
  { id: 'budget', label: 'Budget', icon: 'pound' },
  { id: 'plan', label: 'Plan', icon: 'calendar' },
  { id: 'forecast', label: 'Forecast', icon: 'chart' },
  { id: 'reports', label: 'Reports', icon: 'book' },
  { id: 'import', label: 'Import', icon: 'upload' },
  { id: 'review', label: 'Review', icon: 'inbox' },
  { id: 'log', label: 'AI log', icon: 'sparkle' },
  { id: 'rules', label: 'Rules', icon: 'filter' },
  { id: 'accounts', label: 'Accounts', icon: 'bank' },
  { id: 'settings', label: 'Settings', icon: 'settings' },
];

const POLL_MS = 15000;
const LOADING_MS = 150;
// Pages whose content the AI's work changes; they redraw when it finishes.
const AI_PAGES = ['home', 'transactions', 'review', 'log', 'budget'];

/**
 * What the frame is given by the start sequence: the page for each route, and what to do on
 * signing out and once another budget is open (the budget may need its terms or setup first).
 * @typedef {{
 *   pageFor: (id: string) => (container: HTMLElement, query: URLSearchParams) => Promise<void> | void,
 *   onSignOut: () => void,
 *   onBudgetOpened: () => Promise<void>,
 * }} FrameWiring
 */

/** @type {FrameWiring} */
let wiring;
/** @type {any} */
let side = null;
/** @type {any} */
let main = null;
/** @type {any} */
let badge = null;
/** @type {any} */
let aiDot = null;
/** @type {ReturnType<typeof setInterval> | undefined} */
let timer;
let renders = 0;
let aiShown = false;
// The fragment of the page in the main area: drawing it again keeps the user's place.
let drawnFragment = '';

const fragment = () => location.hash.replace(/^#\/?/, '');

export const routeId = () => fragment().split('?')[0] || 'home';

const query = () => new URLSearchParams(fragment().split('?')[1] || '');

const closeNav = () => document.body.classList.remove('nav-open');

const openWindow = (/** @type {string} */ url) => window.open(url, '_blank', 'noopener');

/** @param {HTMLElement} anchor */
export function budgetMenu(anchor) {
  return menu(anchor, [
    ...(me?.budgets || []).map((b) => ({
      label: b.personal ? b.name : `${b.name} (household)`,
      icon: b.personal ? 'wallet' : 'people',
      checked: b.id === budget?.id,
      run: async () => {
        await openBudget(b.id);
        await wiring.onBudgetOpened();
      },
    })),
    '-',
    {
      label: 'New household budget…',
      icon: 'plus',
      run: async () => {
        if (await newHousehold()) await wiring.onBudgetOpened();
      },
    },
  ]);
}

/** @param {HTMLElement} anchor @param {() => void} onSignOut */
function accountMenu(anchor, onSignOut) {
  return menu(anchor, [
    { label: me.email || me.name, icon: 'people', run: () => openWindow(IDP_ACCOUNT_PAGE) },
    { label: 'Settings', icon: 'settings', run: () => { location.hash = '#/settings'; } },
    { label: 'About Ostrel Budget', icon: 'bulb', run: () => openWindow(me.website) },
    '-',
    { label: 'Sign out', icon: 'signout', run: onSignOut },
  ]);
}

function drawSide() {
  const current = routeId();
  clear(
    side,
    PAGES.map((p) =>
      el(
        'a',
        {
          class: p.id === current ? 'side-link on' : 'side-link',
          href: '#/' + p.id,
          'aria-current': p.id === current ? 'page' : null,
          onclick: closeNav,
        },
        icon(p.icon, 20),
        el('span', { class: 'side-label' }, p.label),
        p.id === 'review' && el('span', { class: 'count', id: 'side-review' }),
      ),
    ),
    el('hr'),
    el('div', { class: 'side-foot muted small' }, budget.personal ? 'Personal budget' : `Household · ${budget.role}`),
  );
}

/** @param {FrameWiring} given */
export function showFrame(given) {
  wiring = given;
  const app = /** @type {HTMLElement} */ (document.getElementById('app'));
  side = el('nav', { class: 'side', 'aria-label': 'Pages' });
  main = el('main', { class: 'main', id: 'main', tabindex: -1 });
  noteTyping(main);
  drawnFragment = '';
  badge = el('span', { class: 'badge', hidden: true });
  aiDot = el(
    'span',
    { class: 'ai-dot', title: 'The AI is working on your budget', hidden: true },
    icon('sparkle', 16),
    el('span', { class: 'only-wide' }, 'AI working'),
  );
  aiShown = false;
  const budgetBtn = el(
    'button',
    { type: 'button', class: 'budget-btn', 'aria-label': 'Switch budget', onclick: () => budgetMenu(budgetBtn) },
    el('span', { class: 'budget-name' }, budget.name),
    icon('down', 16),
  );
  const avatar = el(
    'button',
    { type: 'button', class: 'avatar', title: me.name, 'aria-label': 'Your account', onclick: () => accountMenu(avatar, wiring.onSignOut) },
    initials(me.name, me.email),
  );
  clear(
    app,
    el('a', { class: 'skip', href: '#main', onclick: (/** @type {Event} */ e) => { e.preventDefault(); main.focus(); } }, 'Skip to content'),
    el(
      'header',
      { class: 'topbar' },
      iconBtn('menu', 'Menu', () => document.body.classList.toggle('nav-open'), { class: 'only-narrow' }),
      el(
        'a',
        { class: 'brand', href: '#/home', 'aria-label': 'Ostrel Budget home' },
        el('img', { class: 'logo light-only', src: './img/ostrel-budget-light.svg', alt: 'Ostrel Budget' }),
        el('img', { class: 'logo dark-only', src: './img/ostrel-budget-dark.svg', alt: 'Ostrel Budget' }),
        el('img', { class: 'logo-mark', src: './img/budget-icon.svg', alt: 'Ostrel Budget' }),
      ),
      budgetBtn,
      el(
        'div',
        { class: 'top-right' },
        aiDot,
        el('a', { class: 'ibtn review-link', href: '#/review', title: 'Review', 'aria-label': 'Review' }, icon('inbox'), badge),
        avatar,
      ),
    ),
    el('div', { class: 'body' }, side, el('div', { class: 'scrim', onclick: closeNav }), main),
  );
  drawSide();
  window.onhashchange = () => { render(); };
  render();
  clearInterval(timer);
  timer = setInterval(pollStatus, POLL_MS);
  pollStatus();
}

/** The frame is leaving #app (the gate shows terms or setup): no more polls or route renders. */
export function stopFrame() {
  clearInterval(timer);
  window.onhashchange = null;
  badge = null;
}

export async function render() {
  const mine = ++renders;
  const id = routeId();
  const page = PAGES.find((p) => p.id === id) || PAGES[0];
  // The same page drawn again after a change: the old drawing stays until the new one is ready.
  const again = fragment() === drawnFragment && main.firstChild != null;
  drawSide();
  document.title = `${page.label} · ${PRODUCT_NAME}`;
  const container = el('div', { class: 'page' });
  const loading = setTimeout(() => {
    if (mine !== renders) return;
    if (again) main.setAttribute('aria-busy', 'true');
    else clear(main, el('div', { class: 'loading', 'aria-busy': 'true' }, 'Loading…'));
  }, LOADING_MS);
  try {
    await wiring.pageFor(page.id)(container, query());
  } catch (e) {
    clear(
      container,
      el(
        'div',
        { class: 'empty' },
        icon('alert', 40),
        el('p', null, errorText(e)),
        el('button', { type: 'button', class: 'btn', onclick: () => render() }, 'Try again'),
      ),
    );
  }
  clearTimeout(loading);
  // A render started later owns the main area: a slow page never draws over a newer one.
  if (mine !== renders) return;
  main.removeAttribute('aria-busy');
  const keep = again && fragment() === drawnFragment ? takePlace(main) : null;
  clear(main, container);
  drawnFragment = fragment();
  if (keep) keep();
  else main.scrollTop = 0;
  pollStatus();
}

export const refresh = () => render();

/** Go to an address; when the address is already that, draw the page again instead. @param {string} hash */
export function go(hash) {
  if (location.hash === hash) refresh();
  else location.hash = hash;
}

export async function pollStatus() {
  if (!badge) return;
  let count;
  let jobs;
  try {
    [count, jobs] = await Promise.all([budgetRequest('GET', '/review/count'), budgetRequest('GET', '/jobs')]);
  } catch {
    return; // the next poll tries again
  }
  const n = Number(count?.count) || 0;
  badge.hidden = n === 0;
  badge.textContent = n > 99 ? '99+' : String(n);
  const sideCount = document.getElementById('side-review');
  if (sideCount) sideCount.textContent = n === 0 ? '' : String(n);
  const wasShown = aiShown;
  aiShown = !!jobs?.working;
  aiDot.hidden = !aiShown;
  if (wasShown && !aiShown && AI_PAGES.includes(routeId())) {
    toast('The AI has finished looking at your budget.');
    render();
  }
}
