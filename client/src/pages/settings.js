// @ts-check
// Settings: how the AI treats this budget, the budget month, people, your data, where you're signed in.
import { el, icon, toast, when, field, pageHead, errorLine, errorText } from '../kit.js';
import { parseMoney, moneyInput, ordinal } from '../format.js';
import { request, isApp } from '../api.js';
import { me, budget, budgetRequest, openBudget, canManage } from '../session.js';
import { refresh } from '../frame.js';
import { PRODUCT_NAME, VERSION, IDP_ACCOUNT_PAGE, PRIVACY_PAGE, COOKIE_PAGE } from '../config.js';
import { chip } from '../widgets.js';
import '../styles/cards-and-forms.css';

/** A link opened in a new window that has no way back to this page. @param {string} href @param {string} text @param {string} [cls] */
const outLink = (href, text, cls) => el('a', { class: cls, href, target: '_blank', rel: 'noopener' }, text);

/** @param {HTMLInputElement} box @param {string} text */
const check = (box, text) => el('label', { class: 'check' }, box, el('span', {}, text));

/** @param {HTMLElement} box */
export default async function settingsPage(box) {
  const s = budget.settings || {};
  const manage = canManage();
  const off = !manage;

  const auto = el('input', { type: 'checkbox', checked: !!s.ai_auto, disabled: off });
  const pct = Math.round((s.ai_threshold ?? 0.8) * 100);
  const shown = el('span', { class: 'strong' }, `${pct}%`);
  const slider = el('input', { type: 'range', min: 50, max: 99, step: 1, value: String(pct), disabled: off,
    'aria-label': 'How sure it must be', oninput: () => { shown.textContent = `${slider.value}%`; } });
  const replan = el('input', { type: 'checkbox', checked: !!s.replan, disabled: off });
  const summaries = el('input', { type: 'checkbox', checked: !!s.summaries, disabled: off });
  const unexpected = moneyInput(s.unexpected_pence ?? 0, { class: 'input money-in narrow', disabled: off });
  const late = el('input', { type: 'number', class: 'input narrow', min: 0, max: 14, value: String(s.late_days ?? 0), disabled: off });
  const start = el('select', { class: 'input narrow', disabled: off },
    Array.from({ length: 28 }, (_, i) => el('option', { value: String(i + 1) }, ordinal(i + 1))));
  start.value = String(s.month_start ?? 1);
  const err = errorLine();

  async function save() {
    err.textContent = '';
    try {
      const pence = parseMoney(unexpected.value);
      if (pence == null || pence < 0) throw new Error('Unplanned spending: enter an amount like 50.');
      await budgetRequest('PUT', '/settings', {
        ai_auto: auto.checked,
        ai_threshold: Number(slider.value) / 100,
        replan: replan.checked,
        summaries: summaries.checked,
        unexpected_pence: pence,
        late_days: Number(late.value) || 0,
        month_start: Number(start.value),
      });
      await openBudget(budget.id);
    } catch (e) {
      err.textContent = errorText(e);
      return;
    }
    toast('Saved.');
    refresh();
  }

  // Neither list is essential: one that can't be loaded is shown empty, without a message.
  /** @type {[any[], any[]]} */
  const [members, sessions] = await Promise.all([
    budgetRequest('GET', '/members').then((r) => r?.members || [], () => []),
    request('GET', '/api/sessions').then((r) => (Array.isArray(r) ? r : []), () => []),
  ]);

  box.append(
    pageHead('Settings'),
    // A real form: Enter in any of its fields saves, as the button does.
    el('form', { onsubmit: (/** @type {Event} */ e) => { e.preventDefault(); if (manage) save(); } },
    el('section', { class: 'card-box' },
      el('h2', {}, icon('sparkle', 18), ' The AI'),
      !budget.ai && el('div', { class: 'banner' }, icon('alert'),
        el('span', {}, "The AI isn't available on this server right now: everything waits for you in Review.")),
      check(auto, "Let the AI make changes itself when it's sure enough (otherwise everything waits in Review)"),
      field('How sure it must be', el('div', { class: 'range' }, slider, shown),
        'Higher: fewer automatic changes, more in Review. Every change can be undone in the AI log.'),
      check(replan, 'When a category goes over budget, cover it from flexible categories (in the order set on the Budget page)'),
      field('Point out unplanned spending of at least (£)', unexpected),
      field('Flag a planned payment as late after (days)', late),
      check(summaries, 'Weekly and month-end notes on how the budget is doing')),
    el('section', { class: 'card-box' },
      el('h2', {}, 'Budget month'),
      field('Each budget month starts on the', start, 'e.g. your payday. Changes how every month is counted.')),
    manage
      ? el('div', { class: 'row-end' }, err, el('button', { class: 'btn', type: 'submit' }, 'Save settings'))
      : el('p', { class: 'muted' }, "Only this budget's owners and admins can change settings.")),
    el('section', { class: 'card-box' },
      el('h2', {}, 'People'),
      budget.personal
        ? el('p', { class: 'muted' }, 'This is your personal budget: only you can see it. To share a budget with your household, make a household budget (top of the page › New household budget).')
        : [
          el('ul', { class: 'plain' }, members.map((m) => el('li', { class: 'row' },
            el('span', { class: 'grow' }, m.name || m.email, m.you && ' (you)', ' ', el('span', { class: 'muted small' }, m.email)),
            chip(m.role)))),
          budget.manage_url && outLink(budget.manage_url, 'Invite or remove people (Ostrel Accounts)', 'btn ghost'),
        ]),
    el('section', { class: 'card-box' },
      el('h2', {}, 'Your data'),
      el('p', { class: 'muted' }, 'Payees, descriptions, notes, account names and uploaded statements are stored encrypted. Uploaded files are deleted after 90 days.'),
      el('div', { class: 'row-wrap' },
        el('a', { class: 'btn ghost', href: '#/transactions' }, icon('download', 18), 'Export transactions (Transactions › Export)'),
        outLink(IDP_ACCOUNT_PAGE, 'Download or delete everything (My Ostrel account)', 'btn ghost'))),
    !isApp() && sessions.length > 0 && el('section', { class: 'card-box' },
      el('h2', {}, "Where you're signed in"),
      el('ul', { class: 'plain' }, sessions.map((x) => el('li', { class: 'row' },
        el('span', { class: 'grow' }, x.label, x.current && ' (this one)', el('div', { class: 'muted small' }, when(x.last_used))),
        !x.current && el('button', { class: 'btn sm ghost', type: 'button', onclick: async () => {
          await request('DELETE', `/api/sessions/${x.id}`);
          refresh();
        } }, 'Sign out'))))),
    el('p', { class: 'muted small' }, `${PRODUCT_NAME} ${VERSION} · `,
      outLink(`${me?.website ?? ''}/terms`, 'Terms'), ' · ', outLink(PRIVACY_PAGE, 'Privacy'), ' · ', outLink(COOKIE_PAGE, 'Cookies')),
  );
}
