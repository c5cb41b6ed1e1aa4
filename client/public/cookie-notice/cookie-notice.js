/* Cookie notice shared by every Ostrel site and app. Self-contained: it builds its own
   elements and depends on nothing but the document and its cookies. */
(function () {
  'use strict';

  var NAME = 'ostrel_cookies';
  var VERSION = '1';
  var DOMAIN = 'ostrel.example';
  var POLICY = 'https://ostrel.example/cookies';
  var PRIVACY = 'https://ostrel.example/privacy';
  var ALL = 'All Ostrel websites and apps';
  // Only the public websites pop the banner up by themselves; apps and sign-in pages never do.
  var WEBSITES = ['ostrel.example', 'www.ostrel.example'];
  var SITES = [
    { heading: ALL, rows: [
      { name: 'ostrel_cookies', what: 'Remembers your cookie choice, for all Ostrel websites and apps', life: '1 year' }
    ] },
    { heading: 'budget.ostrel.example', rows: [
      { name: 'budget_session', what: "Shows that you're signed in", life: '30 days' },
      { name: 'budget_login', what: "Protects the sign-in while you're on the Ostrel ID page", life: '10 minutes' },
      { name: 'ostrel-budget-current (browser storage)', what: 'Which of your budgets you last opened', life: 'Until you clear it' }
    ] },
    { heading: 'id.ostrel.example', rows: [
      { name: 'ostrel_id_session', what: 'Keeps you signed in to your Ostrel ID', life: '30 days' },
      { name: 'ostrel_id_flow', what: 'Protects a sign-in or sign-up while it is under way', life: '15 minutes' }
    ] },
    { heading: 'ostrel.example', rows: [] }
  ];

  var script = document.currentScript;
  var host = location.hostname;
  var shared = host === DOMAIN || host.slice(-(DOMAIN.length + 1)) === '.' + DOMAIN;
  var shown = null;
  var returnFocus = null;

  function inApp() {
    var mobile = window.__OSTREL_MOBILE__;
    try {
      if (window.__ostrelDesktop || (mobile && mobile.isNative())) return true;
    } catch (e) { /* a broken shell object counts as none */ }
    return /\bOstrelApp\//.test(navigator.userAgent);
  }

  // Pages without cookie access (a sandbox, an unusual scheme) count as unanswered.
  function answered() {
    try {
      return document.cookie.split(/;\s*/).indexOf(NAME + '=' + VERSION) >= 0;
    } catch (e) {
      return false;
    }
  }

  function remember() {
    var cookie = NAME + '=' + VERSION + '; Max-Age=' + 365 * 86400 + '; Path=/; SameSite=Lax';
    if (location.protocol === 'https:') cookie += '; Secure';
    if (shared) cookie += '; Domain=' + DOMAIN;
    try {
      document.cookie = cookie;
    } catch (e) { /* it shows again next time */ }
  }

  function make(tag, attrs, children) {
    var node = document.createElement(tag);
    for (var key in attrs || {}) {
      if (key === 'onclick') node.addEventListener('click', attrs[key]);
      else node.setAttribute(key, attrs[key]);
    }
    (children || []).forEach(function (child) {
      if (child) node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return node;
  }

  function addStyles() {
    if (document.getElementById('ocn-css')) return;
    var base = (script && script.src) || new URL('/cookie-notice/cookie-notice.js', location.href).href;
    document.head.appendChild(make('link', { id: 'ocn-css', rel: 'stylesheet', href: new URL('cookie-notice.css', base).href }));
  }

  function close() {
    if (shown) shown.remove();
    shown = null;
    if (returnFocus && returnFocus.isConnected && returnFocus.focus) returnFocus.focus();
    returnFocus = null;
  }

  function accept() {
    remember();
    close();
  }

  function show(face) {
    addStyles();
    if (shown) shown.remove();
    shown = face;
    document.body.appendChild(face);
  }

  function button(text, primary, onclick) {
    return make('button', { type: 'button', 'class': 'ocn-btn ' + (primary ? 'ocn-primary' : 'ocn-ghost'), onclick: onclick }, [text]);
  }

  function banner() {
    show(make('div', { 'class': 'ocn', role: 'dialog', 'aria-labelledby': 'ocn-title', 'aria-describedby': 'ocn-text' }, [
      make('div', { 'class': 'ocn-card' }, [
        make('h2', { id: 'ocn-title' }, ['Cookies']),
        make('p', { id: 'ocn-text' }, ['We only use cookies that are essential for signing in and keeping Ostrel secure. No analytics, no ads and no tracking.']),
        make('p', { 'class': 'ocn-muted' }, ["Your choice applies to all Ostrel websites and apps, so you'll only see this once."]),
        make('div', { 'class': 'ocn-actions' }, [
          button('Cookie settings', false, function () { settings(); }),
          button('OK, got it', true, accept)
        ])
      ])
    ]));
  }

  function siteSection(site, open) {
    var here = site.heading === host;
    var details = make('details', { 'class': 'ocn-site' }, [
      make('summary', null, [site.heading, here ? make('span', { 'class': 'ocn-here' }, ['this site']) : null]),
      make('ul', { 'class': 'ocn-list' }, site.rows.map(function (row) {
        return make('li', null, [make('code', null, [row.name]), make('span', null, [row.what]), make('span', { 'class': 'ocn-muted' }, [row.life])]);
      }))
    ]);
    details.open = open;
    return details;
  }

  function sections() {
    var withRows = SITES.filter(function (s) { return s.rows.length > 0; });
    var all = withRows.filter(function (s) { return s.heading === ALL; });
    var current = withRows.filter(function (s) { return s.heading === host; });
    var others = withRows.filter(function (s) { return s.heading !== ALL && s.heading !== host; });
    var open = all.length + current.length;
    return all.concat(current, others).map(function (site, i) { return siteSection(site, i < open); });
  }

  function link(href, text) {
    return make('a', { href: href, target: '_blank', rel: 'noopener' }, [text]);
  }

  function settings() {
    var heading = make('h2', { id: 'ocn-title', tabindex: '-1' }, ['Cookie settings for all Ostrel sites']);
    var always = make('input', { type: 'checkbox', 'class': 'ocn-switch', 'aria-describedby': 'ocn-always', disabled: '' });
    always.checked = true;
    var off = make('input', { type: 'checkbox', 'class': 'ocn-switch', disabled: '', 'aria-label': 'Analytics, advertising and tracking: off' });
    var card = make('div', { 'class': 'ocn-card ocn-wide' }, [
      heading,
      make('p', null, ['These settings cover ostrel.example, Ostrel Budget (on the web, on your phone and on your computer) and Ostrel ID. Whatever you choose here applies to all of them.']),
      make('div', { 'class': 'ocn-cat' }, [
        make('div', { 'class': 'ocn-cat-head' }, [
          make('span', { 'class': 'ocn-cat-name' }, ['Essential']),
          make('label', null, [always, make('span', { id: 'ocn-always' }, ['Always on'])])
        ]),
        make('p', { 'class': 'ocn-muted' }, ["Needed to sign you in, keep your account secure and remember choices you make. Without them, Ostrel doesn't work."])
      ].concat(sections())),
      make('div', { 'class': 'ocn-cat ocn-off' }, [
        make('div', { 'class': 'ocn-cat-head' }, [make('span', { 'class': 'ocn-cat-name' }, ['Analytics, advertising and tracking']), off]),
        make('p', { 'class': 'ocn-muted' }, ["We don't use any, on any Ostrel site. If that ever changes, we'll ask you first and they'll be off unless you turn them on."])
      ]),
      make('p', { 'class': 'ocn-muted' }, ['More in our ', link(POLICY, 'cookie policy'), ' and ', link(PRIVACY, 'privacy notice'),
        '. You can reopen these settings from \u201cCookie settings\u201d at the bottom of any Ostrel page.']),
      make('div', { 'class': 'ocn-actions' }, [button('Save for all Ostrel sites', true, accept)])
    ]);
    var modal = make('div', { 'class': 'ocn ocn-modal', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'ocn-title' }, [card]);
    var back = function () { if (answered()) close(); else banner(); };
    modal.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        back();
      } else if (e.key === 'Tab') {
        var stops = Array.prototype.filter.call(card.querySelectorAll('a[href], summary, button:not([disabled])'), function (n) { return n.offsetParent !== null || n.tagName === 'SUMMARY'; });
        if (!stops.length) return;
        var first = stops[0];
        var last = stops[stops.length - 1];
        if (e.shiftKey && (document.activeElement === first || document.activeElement === heading)) { e.preventDefault(); last.focus(); }
        else if (!e.shiftKey && document.activeElement === last) { e.preventDefault(); first.focus(); }
      }
    });
    modal.addEventListener('click', function (e) { if (e.target === modal) back(); });
    show(modal);
    heading.focus({ preventScroll: true });
  }

  // Loaded twice on one page, the click handler must still open the settings only once.
  var handlerInstalled = !!window.OstrelCookies;
  window.OstrelCookies = {
    open: function () {
      returnFocus = document.activeElement;
      settings();
    }
  };

  if (!handlerInstalled) document.addEventListener('click', function (e) {
    var target = e.target && e.target.closest ? e.target.closest('[data-cookie-settings]') : null;
    if (!target) return;
    e.preventDefault();
    window.OstrelCookies.open();
  });

  function start() {
    if (!answered() && WEBSITES.indexOf(host) >= 0 && !inApp()) banner();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
