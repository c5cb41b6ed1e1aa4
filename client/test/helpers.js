// Shared fakes for the service (at fetch) and the shells (their window objects).
import { vi } from 'vitest';

/**
 * Fakes fetch with a route table: "METHOD /path" → answer. An answer is a status and
 * body ({status, body, type}) or a plain object (200 JSON). Records every call.
 */
export function fakeService(routes) {
  const calls = [];
  const fetch = vi.fn(async (url, init = {}) => {
    const method = init.method || 'GET';
    calls.push({ url: String(url), method, init, body: init.body && typeof init.body === 'string' ? JSON.parse(init.body) : init.body });
    const path = String(url).replace(/^https?:\/\/[^/]+/, '');
    const key = `${method} ${path}`;
    let answer = routes[key] ?? routes[key.split('?')[0]];
    if (typeof answer === 'function') answer = await answer(calls.at(-1));
    if (answer === undefined) return new Response(JSON.stringify({ error: `No fake for ${key}` }), { status: 404, headers: { 'Content-Type': 'application/json' } });
    if (answer instanceof Error) throw answer;
    if (answer && answer.status !== undefined && 'body' in answer) {
      const body = typeof answer.body === 'string' || answer.body === null ? answer.body : JSON.stringify(answer.body);
      return new Response(body, { status: answer.status, headers: { 'Content-Type': answer.type ?? 'application/json' } });
    }
    return new Response(JSON.stringify(answer), { status: 200, headers: { 'Content-Type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, calls };
}

/** Puts the desktop shell's public bridge on the window; returns its invoke spy. */
export function desktopShell(impl = async () => null) {
  const invoke = vi.fn(impl);
  window.__OSTREL_SHELL__ = { invoke };
  return invoke;
}

export function resetShells() {
  delete window.__OSTREL_SHELL__;
  delete window.__OSTREL_SHELL_INTERNALS__;
  delete window.__OSTREL_MOBILE__;
  localStorage.clear();
  document.body.replaceChildren();
  vi.unstubAllGlobals();
}
