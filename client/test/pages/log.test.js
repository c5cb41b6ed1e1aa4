import { describe, test, expect, vi, beforeEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button, json } from './fake-budget-service.js';
import logPage, { introText } from '../../src/pages/log.js';
import { statusLabel, CHANGE_KINDS } from '../../src/changes.js';
import { refresh } from './fake-frame.js';
import { iconPaths } from '../../src/icons.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const AT = new Date().toISOString();
// What can be undone is the service's to say: it sends can_undo on every change.
const change = (id, kind, status, actor = 'ai', more = {}) =>
  ({ id, kind, status, actor, confidence: 0.914, at: AT, target: 'transaction', target_id: 't1', data: { summary: `${kind} ${status}` }, can_undo: false, ...more });
const undoable = { can_undo: true };

beforeEach(() => {
  vi.clearAllMocks();
  history.replaceState(null, '', '#/log');
});

async function page(changes, query = '', routes = {}, budget = {}) {
  const calls = await openTestBudget({ budget }, { 'GET /changes': { changes }, ...routes });
  return { calls, box: await draw(logPage, query) };
}

test('status words, unknown ones raw', () => {
  expect(['applied', 'proposed', 'approved', 'rejected', 'undone', 'weird', 'toString'].map(statusLabel))
    .toEqual(['done', 'waiting in Review', 'approved', 'turned down', 'undone', 'weird', 'toString']);
});

test.each([
  [{ ai_threshold: 0.8, ai_auto: true }, "What the AI and the automatic checks did. The AI acts on its own when it's at least 80% sure; you can undo any change."],
  [{ ai_threshold: 0.855, ai_auto: false }, "What the AI and the automatic checks did. The AI acts on its own when it's at least 86% sure (turned off: everything waits for you in Review); you can undo any change."],
])('introduction for %j', (settings, text) => expect(introText(settings)).toBe(text));

describe('the list', () => {
  test('the filter lives in the address', async () => {
    const { calls, box } = await page([], 'kind=verify');
    expect(calls[0].path).toBe('/changes?limit=300&kind=verify');
    const select = box.querySelector('.head-actions select');
    expect([select.selectedOptions[0].textContent, select.getAttribute('aria-label'), select.className]).toEqual(['Balance checks', 'Show', 'input narrow']);
    expect(texts(select, 'option')).toEqual(['Everything', ...Object.values(CHANGE_KINDS)]);
    select.value = '';
    select.dispatchEvent(new Event('change'));
    expect(location.hash).toBe('#/log');
    select.value = 'match';
    select.dispatchEvent(new Event('change'));
    expect(location.hash).toBe('#/log?kind=match');
    expect(box.querySelector('.empty').textContent).toBe('Nothing here yet.');
  });

  test('items in the order received: who, certainty only for the AI, status, and the action that fits', async () => {
    const { calls, box } = await page([
      change('1', 'categorise', 'applied', 'ai', undoable),
      change('2', 'match', 'approved', 'plan', undoable),
      change('3', 'verify', 'applied', 'check', { data: { summary: 'Balance differs', reason: 'Statement says more' } }),
      change('4', 'transfer', 'proposed', 'ai', { confidence: null }),
      change('5', 'categorise', 'rejected'),
      change('6', 'budget_move', 'undone'),
      change('7', 'summary', 'applied'),
    ]);
    expect(calls[0].path).toBe('/changes?limit=300');
    const items = [...box.querySelectorAll('.log-item')];
    expect(items.map((i) => i.className)).toEqual(['log-item applied', 'log-item approved', 'log-item applied', 'log-item proposed', 'log-item rejected', 'log-item undone', 'log-item applied']);
    expect(items.map((i) => i.querySelector('.grow').lastChild.textContent.replace(/^Today, \d\d:\d\d · /, ''))).toEqual([
      'AI · 91% sure · done', 'Plan matching · approved', 'Rules and checks · done', 'AI · waiting in Review', 'AI · 91% sure · turned down', 'AI · 91% sure · undone', 'AI · 91% sure · done',
    ]);
    expect(items.slice(0, 3).map((i) => i.querySelector('.log-icon path').getAttribute('d'))).toEqual([iconPaths.sparkle, iconPaths.calendar, iconPaths.filter]);
    expect(texts(items[2], '.muted.small')[0]).toBe('Statement says more');
    expect(items.map((i) => i.querySelector('button, a')?.textContent ?? null)).toEqual(['Undo', 'Undo', null, 'Review', null, null, null]);
    expect(items[3].querySelector('a').getAttribute('href')).toBe('#/review');
  });
});

describe('undo', () => {
  test('"Undo" shows where the service says so, whatever the kind and state', async () => {
    const { box } = await page([
      change('1', 'categorise', 'applied'), // its row was since undone with its import
      change('2', 'a_kind_added_later', 'applied', 'ai', undoable),
      change('3', 'transfer', 'proposed', 'ai', { can_undo: true }),
      { ...change('4', 'match', 'applied'), can_undo: undefined }, // an answer without the field offers nothing
    ]);
    expect([...box.querySelectorAll('.log-item')].map((i) => i.querySelector('button, a')?.textContent ?? null)).toEqual([null, 'Undo', 'Undo', null]);
  });

  test('a categorisation is undone at once', async () => {
    const { calls, box } = await page([change('1', 'categorise', 'applied', 'ai', undoable)], '', { 'POST /changes/1/undo': {} });
    button(box, 'Undo').click();
    await settle();
    expect(document.querySelector('dialog')).toBeNull();
    expect(calls.at(-1)).toMatchObject({ method: 'POST', path: '/changes/1/undo' });
    expect(texts(document, '.toast span')).toEqual(['Undone.']);
    expect(refresh).toHaveBeenCalled();
  });

  test('a re-plan asks first, in the normal style; cancelling sends nothing', async () => {
    const { calls, box } = await page([change('1', 'budget_move', 'approved', 'ai', undoable)], '', { 'POST /changes/1/undo': {} });
    button(box, 'Undo').click();
    let confirm = document.querySelector('dialog');
    expect(confirm.textContent).toContain('Undo this re-plan? The categories go back to their amounts before it.');
    expect(button(confirm, 'Undo').className).toBe('btn');
    button(confirm, 'Cancel').click();
    await settle();
    expect(calls.filter((c) => c.method === 'POST')).toEqual([]);
    button(box, 'Undo').click();
    confirm = document.querySelector('dialog');
    button(confirm, 'Undo').click();
    await settle();
    expect(calls.filter((c) => c.method === 'POST')).toHaveLength(1);
  });

  test('a refusal is a toast and the page stays', async () => {
    const { box } = await page([change('1', 'match', 'applied', 'ai', undoable)], '', { 'POST /changes/1/undo': json({ error: 'Too late to undo.' }, 409) });
    document.body.querySelector('.toasts')?.replaceChildren();
    button(box, 'Undo').click();
    await settle();
    expect(texts(document, '.toast span')).toEqual(['Too late to undo.']);
    expect(refresh).not.toHaveBeenCalled();
  });
});
