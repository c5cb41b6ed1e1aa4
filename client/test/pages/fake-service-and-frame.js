// A fake budget service at the fetch boundary, and a budget opened through it.
import { vi } from 'vitest';
import { openBudget, setMe } from '../../src/session.js';
import { showFrame } from '../../src/frame.js';
import { pageFor } from '../../src/pages/index.js';

/**
 * Routes are "METHOD /path" (query included or not) mapped to an answer, or to a
 * function of the call giving one; `{ status, error }` answers as a refusal.
 */
export function fakeService(routes) {
  const calls = [];
  globalThis.fetch = vi.fn(async (url, init = {}) => {
    const method = init.method || 'GET';
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body;
    const call = { method, url: String(url), body };
    calls.push(call);
    const key = `${method} ${url}`;
    let answer = key in routes ? routes[key] : routes[key.split('?')[0]];
    if (typeof answer === 'function') answer = await answer(call);
    if (answer instanceof Response) return answer;
    if (answer === undefined) answer = {};
    if (answer && answer.status >= 400) {
      return new Response(JSON.stringify({ error: answer.error }), { status: answer.status, headers: { 'Content-Type': 'application/json' } });
    }
    return new Response(JSON.stringify(answer), { status: 200, headers: { 'Content-Type': 'application/json' } });
  });
  /** Calls other than the session's own loading, as "METHOD path" with body. */
  calls.sent = (method) => calls.filter((c) => !method || c.method === method);
  return calls;
}

export const B = '/api/b/b1';

/** Opens budget b1 with the given lists; later routes are added to `routes`. */
export async function openTestBudget({ budget = {}, accounts = [], categories = [], groups = [] } = {}, routes = {}) {
  const calls = fakeService({
    'GET /api/b/b1': { id: 'b1', name: 'Ours', terms: true, can_manage: true, today: '2025-03-14', month: '2025-03', ...budget },
    [`GET ${B}/accounts`]: { accounts },
    [`GET ${B}/categories`]: { categories, groups },
    ...routes,
  });
  await openBudget('b1');
  calls.length = 0;
  return calls;
}

/** Lets pending promise chains (fetch, json, handlers) run to the end. */
export const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

export const texts = (root, sel) => [...root.querySelectorAll(sel)].map((n) => n.textContent);

/** Sets a control's value and fires the event the page listens to. */
export function choose(control, value, event = 'change') {
  control.value = value;
  control.dispatchEvent(new Event(event, { bubbles: true }));
}

export const button = (root, label) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
export const openDialog = () => [...document.querySelectorAll('dialog.dlg')].at(-1);

/** Writes only: what a page sent beyond its reads and the frame's polls. */
export const writes = (calls) => calls.filter((c) => c.method !== 'GET');

/** Builds the real app frame on `route` and waits for its page, so `refresh` redraws it. */
export async function showTestFrame(route) {
  setMe({ signedIn: true, name: 'Ada', email: 'ada@example.org', website: '', budgets: [{ id: 'b1', name: 'Ours', personal: true }] });
  const app = document.createElement('div');
  app.id = 'app';
  document.body.replaceChildren(app);
  location.hash = route;
  await new Promise((r) => setTimeout(r, 0)); // let that hash change pass before the frame listens
  showFrame({ pageFor, onSignOut: () => {}, onBudgetOpened: async () => {} });
  await vi.waitFor(() => {
    if (!document.querySelector('main .page')) throw new Error('page not drawn yet');
  });
  return document.querySelector('main .page');
}
