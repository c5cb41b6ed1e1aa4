// A fake budget service at the fetch boundary, and a budget opened through the real session.
import { vi } from 'vitest';
import { el } from '../../src/kit.js';
import { openBudget } from '../../src/session.js';

const BASE = '/api/b/b1';

/**
 * Answers by "METHOD path" (budget paths without "/api/b/b1"); the full path with query is tried first.
 * A value may be a function of the parsed body, a Response, or an object to send as JSON.
 * Unknown paths answer 404. Returns the list of calls made.
 */
export function fakeService(routes = {}) {
  const calls = [];
  globalThis.fetch = vi.fn(async (url, init = {}) => {
    const method = init.method || 'GET';
    const full = String(url).replace(/^https?:\/\/[^/]+/, ''); // app mode puts the service origin in front
    const path = full.startsWith(BASE + '/') ? full.slice(BASE.length) : full;
    const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body;
    calls.push({ method, path, body });
    let answer = routes[`${method} ${path}`] ?? routes[`${method} ${path.split('?')[0]}`];
    if (typeof answer === 'function') answer = await answer(body);
    if (answer instanceof Response) return answer;
    if (answer === undefined) return json({ error: `Nothing at ${method} ${path}.` }, 404);
    return json(answer);
  });
  return calls;
}

export const json = (value, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

export const BUDGET = {
  id: 'b1', name: 'Mine', personal: true, role: 'owner', can_manage: true, terms: true, set_up: true,
  today: '2025-03-14', month: '2025-03', ai: true,
  settings: { ai_auto: true, ai_threshold: 0.8, replan: true, summaries: false, unexpected_pence: 5000, late_days: 3, month_start: 1 },
};

/** Opens budget b1 with these lists, then leaves `routes` as the service. */
export async function openTestBudget({ budget = {}, accounts = [], categories = [], groups = [] } = {}, routes = {}) {
  const record = { ...BUDGET, ...budget };
  fakeService({
    'GET /api/b/b1': record,
    'GET /accounts': { accounts },
    'GET /categories': { categories, groups },
  });
  await openBudget('b1');
  return fakeService({ 'GET /api/b/b1': record, 'GET /accounts': { accounts }, 'GET /categories': { categories, groups }, ...routes });
}

/** Draws a page into a container in the document, as the frame does. */
export async function draw(page, query = '') {
  const box = el('div', { class: 'page' });
  document.body.replaceChildren(box);
  await page(box, new URLSearchParams(query));
  return box;
}

/** Lets pending promise chains (handlers, requests) settle. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export const texts = (root, selector) => [...root.querySelectorAll(selector)].map((n) => n.textContent);
export const button = (root, text) => [...root.querySelectorAll('button, a')].find((b) => b.textContent === text);
