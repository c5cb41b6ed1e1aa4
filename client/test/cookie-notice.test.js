import { describe, test, expect, beforeEach, vi } from 'vitest';

// The notice is a classic script: each test loads it afresh on the page it needs. Cookies
// stay between tests, so each test that needs no answer uses a host no earlier test answered on.
async function load(url, { cookie = '', desktop = false } = {}) {
  window.happyDOM.setURL(url);
  document.head.replaceChildren();
  document.body.replaceChildren();
  if (cookie) document.cookie = cookie;
  if (desktop) window.__ostrelDesktop = true;
  else delete window.__ostrelDesktop;
  vi.resetModules();
  await import('../public/cookie-notice/cookie-notice.js?' + Math.random());
}

const notice = () => document.querySelector('.ocn');
const escape = () => notice().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));

beforeEach(() => vi.restoreAllMocks());

describe('cookie notice', () => {
  test.each([
    ['inside the desktop program', 'ostrel://localhost/index.html', {}],
    ['on a web app host', 'https://budget.ostrel.example/', {}],
    ['on the identity provider', 'https://id.ostrel.example/login', {}],
    ['with the marker set', 'https://ostrel.example/', { desktop: true }],
    ['once answered', 'https://ostrel.example/', { cookie: 'ostrel_cookies=1' }],
  ])('stays quiet %s', async (_, url, options) => {
    await load(url, options);
    expect(notice()).toBeNull();
  });

  test('pops up on a website without an answer, also when the cookie has another version', async () => {
    await load('https://www.ostrel.example/', { cookie: 'ostrel_cookies=0' });
    expect(notice().querySelector('h2').textContent).toBe('Cookies');
    expect(document.getElementById('ocn-css').getAttribute('href')).toBe('https://www.ostrel.example/cookie-notice/cookie-notice.css');
    escape();
    expect(notice()).not.toBeNull();
  });

  test('accepting writes the versioned cookie for the whole domain', async () => {
    const writes = [];
    await load('https://www.ostrel.example/');
    vi.spyOn(document, 'cookie', 'set').mockImplementation((v) => writes.push(v));
    [...notice().querySelectorAll('button')].find((b) => b.textContent === 'OK, got it').click();
    expect(writes).toEqual(['ostrel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Secure; Domain=ostrel.example']);
    expect(notice()).toBeNull();
  });

  test('settings opened in the program: Escape without an answer goes back to the banner; focus returns after an answer', async () => {
    await load('ostrel://localhost/index.html');
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    window.OstrelCookies.open();
    expect(notice().classList.contains('ocn-modal')).toBe(true);
    const sections = [...notice().querySelectorAll('.ocn-site')];
    expect(sections.map((s) => [s.querySelector('summary').firstChild.textContent, s.open])).toEqual([
      ['All Ostrel websites and apps', true], ['budget.ostrel.example', false], ['id.ostrel.example', false],
    ]);
    escape();
    expect(notice().classList.contains('ocn-modal')).toBe(false);
    await load('ostrel://localhost/index.html', { cookie: 'ostrel_cookies=1' });
    const again = document.createElement('button');
    again.dataset.cookieSettings = '';
    document.body.append(again);
    again.focus();
    again.click();
    escape();
    expect(notice()).toBeNull();
    expect(document.activeElement).toBe(again);
  });

  test('the current host’s section is open and tagged; plain http has no Secure, other hosts no Domain', async () => {
    await load('http://budget.ostrel.example/');
    window.OstrelCookies.open();
    const here = [...notice().querySelectorAll('.ocn-site')][1];
    expect([here.querySelector('summary').textContent, here.open]).toEqual(['budget.ostrel.example' + 'this site', true]);
    const writes = [];
    vi.spyOn(document, 'cookie', 'set').mockImplementation((v) => writes.push(v));
    notice().querySelector('.ocn-primary').click();
    expect(writes[0]).toBe('ostrel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Domain=ostrel.example');
    await load('https://other.test/');
    window.OstrelCookies.open();
    notice().querySelector('.ocn-primary').click();
    expect(writes[1]).toBe('ostrel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Secure');
  });
});
