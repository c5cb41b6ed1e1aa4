// @ts-check
// The terms and first-run setup screens a budget passes through once.
import { request } from './api.js';
import { PRIVACY_PAGE } from './config.js';
import { el, clear, errorLine, errorText, signinCard } from './kit.js';
import { ordinal } from './format.js';
import { me, budget, budgetPath, openBudget, canManage } from './session.js';

/** What runs once the open budget has changed: the start sequence's next screen. @typedef {() => Promise<void>} Next */

const root = () => /** @type {HTMLElement} */ (document.getElementById('app'));

const POINTS = [
  ['Not financial advice. ', "Budget, its forecasts and its AI are tools to help you see your own figures. They don't give regulated financial, tax or debt advice. Check anything important yourself."],
  ['The AI can be wrong. ', "It sorts, matches and re-plans automatically only when it's sure enough (you choose how sure), every change is logged and can be undone, and anything it isn't sure about waits for you in Review."],
  ['Your data stays with Ostrel. ', "Statements are read by Ostrel's own AI on our own servers in the UK. Payees, descriptions, notes, account names and uploaded files are stored encrypted. Uploaded files are deleted after 90 days."],
  ['Read-only. ', 'Ostrel Budget never moves money and never asks for your online banking password.'],
  ['Shared budgets. ', 'Everyone in a household budget sees everything in it. Its owners and admins change the plan; members can add and sort transactions.'],
];

export const termsPoints = () => [
  el('p', null, 'Ostrel Budget helps you plan and track your money. Please read these points:'),
  el(
    'ul',
    null,
    POINTS.map(([lead, text]) => el('li', null, el('strong', null, lead), text)),
    el(
      'li',
      null,
      'Download or delete your data at any time from your Ostrel account. Privacy: ',
      el('a', { href: PRIVACY_PAGE, target: '_blank', rel: 'noopener' }, PRIVACY_PAGE.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '')),
      '.',
    ),
  ),
];

/** @param {Next} next */
export function budgetPicker(next) {
  const list = me?.budgets || [];
  if (list.length < 2) return null;
  const select = el(
    'select',
    {
      class: 'input',
      onchange: async () => {
        await openBudget(select.value);
        await next();
      },
    },
    list.map((b) => el('option', { value: b.id, selected: b.id === budget.id }, b.name)),
  );
  return el('label', { class: 'field' }, el('span', null, 'Budget'), select);
}

/** Posts, reopens the budget and goes on; a failure stays on the screen in its error line. */
const step = (/** @type {Next} */ next, /** @type {HTMLElement} */ error, /** @type {() => Promise<any>} */ post, /** @type {() => void} */ before = () => {}) =>
  async () => {
    error.textContent = '';
    try {
      await post();
      await openBudget(budget.id);
    } catch (e) {
      error.textContent = errorText(e);
      return;
    }
    before();
    await next();
  };

/** @param {Next} next */
export function showTerms(next) {
  const error = errorLine();
  const box = el('input', { type: 'checkbox', id: 'terms-ok' });
  const manager = canManage();
  clear(
    root(),
    signinCard(
      el('h1', null, budget.personal ? 'Before you start' : `Before you start: ${budget.name}`),
      budgetPicker(next),
      el('div', { class: 'terms' }, termsPoints()),
      manager
        ? el('label', { class: 'check' }, box, el('span', null, 'I accept the Ostrel Budget terms for this budget.'))
        : el('p', { class: 'muted' }, "Ask this budget's owner to accept the terms first."),
      manager &&
        el(
          'button',
          { type: 'button', class: 'btn big', onclick: step(next, error, () => request('POST', budgetPath() + '/terms', { accept: box.checked })) },
          'Continue',
        ),
      error,
    ),
  );
}

/** @param {Next} next */
export function showSetup(next) {
  if (!canManage()) {
    clear(
      root(),
      signinCard(el('h1', null, 'Almost ready'), el('p', { class: 'muted' }, "This budget's owner hasn't set it up yet."), budgetPicker(next), errorLine()),
    );
    return;
  }
  const error = errorLine();
  const day = el(
    'select',
    { class: 'input' },
    Array.from({ length: 28 }, (_, i) => el('option', { value: String(i + 1) }, i === 0 ? '1st (calendar months)' : ordinal(i + 1))),
  );
  const starter = el('input', { type: 'checkbox', checked: true });
  const post = () => request('POST', budgetPath() + '/setup', { month_start: Number(day.value), starter: starter.checked });
  clear(
    root(),
    signinCard(
      el('h1', null, 'Set up your budget'),
      el('p', { class: 'muted' }, 'Two quick choices. You can change both later in Settings.'),
      el(
        'label',
        { class: 'field' },
        el('span', null, 'Your budget month starts on'),
        day,
        el('span', { class: 'muted small hint-text' }, 'Paid on the 25th? Start your month then, so each month runs payday to payday.'),
      ),
      el('label', { class: 'check' }, starter, el('span', null, 'Start with a set of UK household categories (bills, groceries, eating out and so on).')),
      // Straight to Accounts with its add form open: a new budget needs an account first.
      el('button', { type: 'button', class: 'btn big', onclick: step(next, error, post, () => history.replaceState(history.state, '', '#/accounts?new=1')) }, 'Create my budget'),
      error,
    ),
  );
}
