import { describe, test, expect, beforeEach, vi } from 'vitest';
import { isDesktop, isMobileApp, isApp, serverBase, getToken, setToken, request, upload, invoke, saveFile, ServiceError } from '../src/api.js';
import { fakeService, desktopShell, resetShells } from './helpers.js';

beforeEach(resetShells);

describe('modes and the service base', () => {
  test('browser mode: relative paths, cookies, no Authorization header', async () => {
    const { calls } = fakeService({ 'GET /api/me': { signedIn: true } });
    expect([isDesktop(), isMobileApp(), isApp()]).toEqual([false, false, false]);
    localStorage.setItem('ostrel-budget-server', 'https://elsewhere.example');
    expect(serverBase()).toBe('');
    await request('GET', '/api/me');
    expect(calls[0].url).toBe('/api/me');
    expect(calls[0].init.credentials).toBe('same-origin');
    expect(calls[0].init.headers.Authorization).toBeUndefined();
  });

  test('desktop mode through either bridge object; mobile mode only on a native platform', () => {
    window.__OSTREL_SHELL_INTERNALS__ = { invoke: () => {} };
    expect(isDesktop()).toBe(true);
    delete window.__OSTREL_SHELL_INTERNALS__;
    window.__OSTREL_MOBILE__ = { isNative: () => false };
    expect(isApp()).toBe(false);
    window.__OSTREL_MOBILE__ = { isNative: () => true };
    expect([isDesktop(), isMobileApp(), isApp()]).toEqual([false, true, true]);
  });

  test('app mode: stored server without one trailing slash, else the shell\'s service, else the default origin', () => {
    desktopShell();
    expect(serverBase()).toBe('http://127.0.0.1:8787');
    // The desktop program started this user's service on a port of its own.
    window.__OSTREL_SHELL__ = { invoke: () => {}, serviceOrigin: 'http://127.0.0.1:40123' };
    expect(serverBase()).toBe('http://127.0.0.1:40123');
    localStorage.setItem('ostrel-budget-server', 'https://budget.example/');
    expect(serverBase()).toBe('https://budget.example');
  });

  test('app mode: bearer token (empty when none stored), no cookies', async () => {
    desktopShell();
    const { calls } = fakeService({ 'GET /api/me': {} });
    await request('GET', '/api/me');
    setToken('tok1');
    await request('GET', '/api/me');
    expect(calls.map((c) => c.init.headers.Authorization)).toEqual(['Bearer ', 'Bearer tok1']);
    expect(calls[0].init.credentials).toBe('omit');
    expect(calls[0].url).toBe('http://127.0.0.1:8787/api/me');
  });

  test('storage that throws: reads give defaults, writes are skipped', () => {
    desktopShell();
    const get = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('denied'); });
    const set = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('denied'); });
    expect(serverBase()).toBe('http://127.0.0.1:8787');
    expect(getToken()).toBe('');
    expect(() => setToken('x')).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });

  test('setToken with an empty value removes the token', () => {
    setToken('abc');
    setToken('');
    expect(localStorage.getItem('ostrel-budget-token')).toBeNull();
  });
});

describe('request', () => {
  test('bodies: JSON, blobs with their own or a given type, none', async () => {
    const { calls } = fakeService({ 'POST /x': {} });
    await request('POST', '/x', { a: 1 });
    await request('POST', '/x', new Blob(['a'], { type: 'text/csv' }));
    await request('POST', '/x', new Blob(['a']));
    await request('POST', '/x', new Blob(['a'], { type: 'text/csv' }), 'text/plain');
    await request('POST', '/x');
    expect(calls.map((c) => c.init.headers['Content-Type'])).toEqual([
      'application/json', 'text/csv', 'application/octet-stream', 'text/plain', undefined,
    ]);
    expect(calls[0].body).toEqual({ a: 1 });
    expect(calls[4].init.body).toBeUndefined();
  });

  test.each([
    ['JSON error text', { status: 409, body: { error: 'That name is taken.' } }, 409, 'That name is taken.'],
    ['HTML body', { status: 502, body: '<html>bad gateway</html>', type: 'text/html' }, 502, 'The server said 502.'],
    ['empty body', { status: 500, body: null }, 500, 'The server said 500.'],
    ['JSON without error', { status: 403, body: { detail: 'x' } }, 403, 'The server said 403.'],
  ])('a refusal with %s is a ServiceError', async (_, answer, status, message) => {
    fakeService({ 'GET /x': answer });
    const error = await request('GET', '/x').catch((e) => e);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toBeInstanceOf(Error);
    expect([error.status, error.message]).toEqual([status, message]);
  });

  test('non-JSON successes come back as blobs, 204 as an empty blob', async () => {
    fakeService({ 'GET /csv': { status: 200, body: 'a,b\n', type: 'text/csv' }, 'DELETE /x': { status: 204, body: null, type: '' } });
    const csv = await request('GET', '/csv');
    expect(csv).toBeInstanceOf(Blob);
    expect(await csv.text()).toBe('a,b\n');
    const none = await request('DELETE', '/x');
    expect(none).toBeInstanceOf(Blob);
    expect(none.size).toBe(0);
  });

  test('a failed connection is passed on unchanged, never a ServiceError', async () => {
    const offline = new TypeError('Failed to fetch');
    fakeService({ 'GET /x': offline });
    await expect(request('GET', '/x')).rejects.toBe(offline);
  });

  test('upload posts the file raw with its type', async () => {
    const { calls } = fakeService({ 'POST /api/b/1/imports?account=a1&name=s.csv': { id: 'i1' } });
    expect(await upload('/api/b/1/imports?account=a1&name=s.csv', new File(['x'], 's.ofx'))).toEqual({ id: 'i1' });
    expect(calls[0].init.headers['Content-Type']).toBe('application/octet-stream');
  });
});

describe('bridge and file hand-off', () => {
  test('invoke prefers the public bridge and sends an empty object by default', async () => {
    const internal = vi.fn(async () => 'internal');
    window.__OSTREL_SHELL_INTERNALS__ = { invoke: internal };
    expect(await invoke('app_info')).toBe('internal');
    const pub = desktopShell(async () => 'public');
    expect(await invoke('app_ready')).toBe('public');
    expect(pub).toHaveBeenCalledWith('app_ready', {});
  });

  test('desktop saveFile sends every byte as numbers; a failure reaches the caller', async () => {
    const invoke = desktopShell();
    await saveFile('a.csv', new Blob([new Uint8Array([0, 255, 65])]));
    expect(invoke).toHaveBeenCalledWith('save_file', { name: 'a.csv', bytes: [0, 255, 65] });
    invoke.mockRejectedValueOnce('Could not write the file.');
    await expect(saveFile('a.csv', new Blob(['x']))).rejects.toBe('Could not write the file.');
  });

  test('browser saveFile clicks a download link and revokes its address a minute later', async () => {
    vi.useFakeTimers();
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x');
    const clicked = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () { clicked.push([this.download, this.href]); });
    await saveFile('export.csv', new Blob(['a']));
    expect(clicked).toEqual([['export.csv', 'blob:x']]);
    expect(document.querySelector('a')).toBeNull();
    vi.advanceTimersByTime(59999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith('blob:x');
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  test('mobile saveFile writes Base64 to the cache and shares it; a failed share is ignored', async () => {
    const call = vi.fn(async (module, method) => {
      if (module === 'fileStore') return { uri: 'file:///cache/a.csv' };
      throw new Error('cancelled');
    });
    window.__OSTREL_MOBILE__ = { isNative: () => true, call };
    await saveFile('a.csv', new Blob(['hi']));
    expect(call.mock.calls).toEqual([
      ['fileStore', 'writeFile', { path: 'a.csv', data: 'aGk=', directory: 'cache', encoding: 'base64' }],
      ['shareSheet', 'share', { title: 'a.csv', files: ['file:///cache/a.csv'] }],
    ]);
  });
});
