import { describe, test, expect, beforeEach, vi } from 'vitest';
import { signIn, signOut, deviceName, base64url, pkce, authorizationUrl, readCallback } from '../src/signin.js';
import { fakeService, desktopShell, resetShells } from './helpers.js';

const setLocation = (url) => window.happyDOM.setURL(url);

beforeEach(() => {
  resetShells();
  setLocation('http://budget.test/');
});

describe('PKCE values', () => {
  test('base64url drops padding and swaps the two symbols', () => {
    expect(base64url(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
    expect(base64url(new Uint8Array([]))).toBe('');
  });

  test('verifier, challenge and state have their lengths; the challenge is the verifier’s SHA-256', async () => {
    const p = await pkce();
    expect([p.verifier.length, p.challenge.length, p.state.length]).toEqual([43, 43, 22]);
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(p.verifier));
    expect(p.challenge).toBe(base64url(digest));
    expect((await pkce()).verifier).not.toBe(p.verifier);
  });
});

describe('authorization address and callback', () => {
  const p = { challenge: 'CH', state: 'ST' };
  test('parameters in order; prompt=create last for a new account only', () => {
    const url = authorizationUrl('https://id.test/authorize?old=1', 'cid', 'http://127.0.0.1:53684/callback', p, true);
    expect([...new URL(url).searchParams.keys()]).toEqual(['client_id', 'redirect_uri', 'response_type', 'scope', 'code_challenge', 'code_challenge_method', 'state', 'prompt']);
    expect(new URL(url).searchParams.get('scope')).toBe('openid profile email offline_access');
    expect(new URL(authorizationUrl('https://id.test/authorize', 'cid', 'r', p, false)).searchParams.has('prompt')).toBe(false);
  });

  test.each([
    ['a different state', 'http://127.0.0.1:53684/callback?code=c&state=XX', "The sign-in didn't match. Please try again."],
    ['no code, a description', 'http://127.0.0.1:53684/callback?state=ST&error=access_denied&error_description=You+said+no+%26+left', 'You said no & left'],
    ['no code, no description', 'http://127.0.0.1:53684/callback?state=ST&code=', 'Sign-in was cancelled.'],
  ])('a callback with %s fails with its message', (_, callback, message) => {
    expect(() => readCallback(callback, 'ST')).toThrow(message);
  });
});

describe('device name', () => {
  test.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true, 'Ostrel Budget (desktop, Linux)'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', false, 'Ostrel Budget (iPhone)'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', false, 'Ostrel Budget (Mac)'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false, 'Ostrel Budget (Windows)'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', false, 'Ostrel Budget (Android)'],
  ])('%s', (ua, desktop, name) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    if (desktop) desktopShell();
    expect(deviceName()).toBe(name);
    vi.restoreAllMocks();
  });
});

describe('signIn', () => {
  test('browser mode: login keeps the fragment as the return address; sign-up has none', async () => {
    setLocation('http://budget.test/#/transactions?q=rent');
    await signIn(false);
    expect(location.href).toBe('http://budget.test/auth/login?return=' + encodeURIComponent('/#/transactions?q=rent'));
    setLocation('http://budget.test/#/home');
    await signIn(true);
    expect(location.href).toBe('http://budget.test/auth/signup');
  });

  test('development sign-in stores the token, without an Authorization header', async () => {
    desktopShell();
    const { calls } = fakeService({ 'GET /api/auth/app-config': { devLogin: true }, 'POST /api/auth/app': { token: 'dev-token' } });
    await signIn();
    expect(localStorage.getItem('ostrel-budget-token')).toBe('dev-token');
    expect(calls[1].body).toEqual({ as: 'dev', device: expect.stringMatching(/^Ostrel Budget \(desktop, /) });
    expect(calls.every((c) => !c.init.headers?.Authorization)).toBe(true);
  });

  test('desktop: discovery falls back without a doubled slash, sign_in opens the address, the code is exchanged', async () => {
    const invoke = desktopShell(async (command, { url }) => {
      const sent = new URL(url);
      return `http://127.0.0.1:53684/callback?code=abc&state=${sent.searchParams.get('state')}`;
    });
    const { calls } = fakeService({
      'GET /api/auth/app-config': { devLogin: false, issuer: 'https://id.test/', clientId: 'cid' },
      'GET /.well-known/openid-configuration': new TypeError('Failed to fetch'),
      'POST /api/auth/app': { token: 'real' },
    });
    await signIn(true);
    expect(calls[1].url).toBe('https://id.test/.well-known/openid-configuration');
    const address = new URL(invoke.mock.calls[0][1].url);
    expect(invoke.mock.calls[0][0]).toBe('sign_in');
    expect(address.origin + address.pathname).toBe('https://id.test/oauth/v2/authorize');
    expect(address.searchParams.get('redirect_uri')).toBe('http://127.0.0.1:53684/callback');
    expect(address.searchParams.get('prompt')).toBe('create');
    const body = calls[2].body;
    expect(Object.keys(body)).toEqual(['code', 'verifier', 'redirect_uri', 'state', 'device']);
    expect(body.code).toBe('abc');
    expect(body.state).toBe(address.searchParams.get('state'));
    expect(localStorage.getItem('ostrel-budget-token')).toBe('real');
  });

  test.each([
    ['with its error', { status: 400, body: { error: 'That code has expired.' } }, 'That code has expired.'],
    ['without a readable answer', { status: 502, body: '<html>', type: 'text/html' }, "Sign-in didn't work. Please try again."],
  ])('a refused exchange fails %s and stores nothing', async (_, answer, message) => {
    desktopShell(async (c, { url }) => `http://127.0.0.1:53684/callback?code=abc&state=${new URL(url).searchParams.get('state')}`);
    fakeService({
      'GET /api/auth/app-config': { issuer: 'https://id.test', clientId: 'cid' },
      'GET /.well-known/openid-configuration': { authorization_endpoint: 'https://id.test/auth' },
      'POST /api/auth/app': answer,
    });
    await expect(signIn()).rejects.toThrow(message);
    expect(localStorage.getItem('ostrel-budget-token')).toBeNull();
  });

  test('a closed sign-in window rejects with the shell’s text', async () => {
    desktopShell(async () => { throw 'Sign-in was cancelled.'; });
    fakeService({ 'GET /api/auth/app-config': { issuer: 'https://id.test', clientId: 'cid' }, 'GET /.well-known/openid-configuration': { authorization_endpoint: 'https://id.test/auth' } });
    await expect(signIn()).rejects.toBe('Sign-in was cancelled.');
  });

  test('mobile: the in-app browser finishing without a callback cancels after 1.5 s; a late callback still wins', async () => {
    vi.useFakeTimers();
    const handlers = {};
    const shell = {
      isNative: () => true,
      call: vi.fn(async () => {}),
      on: vi.fn(async (module, event, handler) => { handlers[event] = handler; return { remove: vi.fn() }; }),
    };
    window.__OSTREL_MOBILE__ = shell;
    fakeService({
      'GET /api/auth/app-config': { issuer: 'https://id.test', clientId: 'cid' },
      'GET /.well-known/openid-configuration': { authorization_endpoint: 'https://id.test/auth' },
      'POST /api/auth/app': { token: 'm' },
    });
    const run = signIn();
    await vi.waitFor(() => expect(shell.call).toHaveBeenCalledWith('inAppBrowser', 'open', expect.objectContaining({ presentationStyle: 'popover' })));
    const state = new URL(shell.call.mock.calls[0][2].url).searchParams.get('state');
    handlers.finished();
    await vi.advanceTimersByTimeAsync(1000);
    handlers.openedByUrl({ url: `example.ostrel.budget://auth/callback?code=k&state=${state}` });
    await run;
    expect(localStorage.getItem('ostrel-budget-token')).toBe('m');
    const cancelled = signIn().catch((e) => e);
    await vi.waitFor(() => expect(shell.call.mock.calls.filter((c) => c[1] === 'open')).toHaveLength(2));
    handlers.finished();
    await vi.advanceTimersByTimeAsync(1500);
    expect((await cancelled).message).toBe('Sign-in was cancelled.');
    vi.useRealTimers();
  });
});

describe('signOut', () => {
  test('app mode: the token goes even when the service is unreachable, and the page reloads', async () => {
    desktopShell();
    localStorage.setItem('ostrel-budget-token', 't');
    fakeService({ 'POST /auth/logout': new TypeError('Failed to fetch') });
    const reload = vi.fn();
    vi.spyOn(window.location, 'reload').mockImplementation(reload);
    await signOut();
    expect(localStorage.getItem('ostrel-budget-token')).toBeNull();
    expect(reload).toHaveBeenCalled();
  });

  test.each([
    ['the address the service names', { redirect: 'http://budget.test/bye' }, 'http://budget.test/bye'],
    ['"/" when the service is unreachable', new TypeError('Failed to fetch'), 'http://budget.test/'],
  ])('browser mode goes to %s', async (_, answer, next) => {
    setLocation('http://budget.test/#/home');
    fakeService({ 'POST /auth/logout': answer });
    await signOut();
    expect(location.href).toBe(next);
  });
});
