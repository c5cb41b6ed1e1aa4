import { describe, test, expect, vi, beforeEach, afterEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button, json } from './fake-budget-service.js';
import importPage, { uploadToast } from '../../src/pages/import.js';
import { refresh, pollStatus } from './fake-frame.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const ACCOUNTS = [
  { id: 'a0', name: 'Closed', kind: 'current', archived: true, balance: 0, count: 3 },
  { id: 'a1', name: 'Current', kind: 'current', archived: false, balance: 0, count: 3 },
  { id: 'a2', name: 'Card', kind: 'credit', archived: false, balance: 0, count: 0 },
];
const IMPORTS = [
  { id: 'i1', filename: 'march.csv', account_id: 'a1', kind: 'csv', created_at: '2024-03-01T10:00:00Z', status: 'done', stats: { added: 12 } },
  { id: 'i2', filename: 'x.pdf', account_id: 'gone', kind: 'pdf', created_at: '2024-03-01T10:00:00Z', status: 'mapping' },
  { id: 'i3', filename: 'y.qfx', account_id: 'a2', kind: 'qfx', created_at: '2024-03-01T10:00:00Z', status: 'undone' },
];

beforeEach(() => {
  vi.clearAllMocks();
  history.replaceState(null, '', '#/import');
});
afterEach(() => vi.useRealTimers());

const file = (name = 's.csv') => new File(['Date,Amount\n'], name, { type: 'text/csv' });
/** Sets the file input's files, which a page cannot do for itself. */
function choose(box, f) {
  Object.defineProperty(box.querySelector('input[type=file]'), 'files', { value: [f], configurable: true });
}

describe('the page', () => {
  test('with no accounts it only points to adding one, and asks nothing about imports', async () => {
    const calls = await openTestBudget();
    const box = await draw(importPage);
    expect(box.textContent).toBe('Import a statementAdd the account the statement is for first.Add an account');
    expect(box.querySelector('a.btn').getAttribute('href')).toBe('#/accounts?new=1');
    expect(calls).toEqual([]);
  });

  test.each([
    ['', 'a1'],
    ['account=a0', 'a0'],
    ['account=a2', 'a2'],
  ])('account choice for "%s"', async (query, chosen) => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] } });
    const box = await draw(importPage, query);
    const select = box.querySelector('select');
    expect(select.value).toBe(chosen);
    expect([...select.options].map((o) => o.value)).toEqual(chosen === 'a0' ? ['a0', 'a1', 'a2'] : ['a1', 'a2']);
  });

  test('earlier imports show names, kinds, state chips and added counts', async () => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: IMPORTS } });
    const box = await draw(importPage);
    const rows = [...box.querySelectorAll('li.row')];
    expect(rows.map((r) => r.querySelector('a').textContent)).toEqual([
      expect.stringMatching(/^march\.csv · Current · CSV · 1 Mar 2024, \d\d:\d\d$/),
      expect.stringMatching(/^x\.pdf · Account · PDF · /),
      expect.stringMatching(/^y\.qfx · Card · qfx · /),
    ]);
    expect(rows.map((r) => r.querySelector('.chip').className)).toEqual(['chip good-chip', 'chip warn', 'chip']);
    expect(texts(box, '.chip')).toEqual(['Added', 'Needs its columns', 'Undone']);
    expect(rows[0].lastChild.textContent).toBe('12 added');
    expect(rows[0].querySelector('a').getAttribute('href')).toBe('#/import?id=i1');
  });

  test('no earlier imports reads "None yet."', async () => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] } });
    const box = await draw(importPage);
    expect(box.lastChild.textContent).toBe('Earlier importsNone yet.');
  });

  test('a failed import shows its message and no buttons', async () => {
    await openTestBudget({ accounts: ACCOUNTS }, {
      'GET /imports': { imports: [] },
      'GET /imports/i9': { import: { id: 'i9', filename: 'bad.csv', status: 'failed', message: 'The file is empty.' } },
    });
    const box = await draw(importPage, 'id=i9');
    const detail = box.children[2];
    expect(detail.textContent).toBe('bad.csvFailedThe file is empty.');
    expect(detail.querySelector('button')).toBeNull();
  });

  test('failing to load an import fails the page', async () => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] } });
    await expect(draw(importPage, 'id=nope')).rejects.toThrow('Nothing at GET /imports/nope.');
  });
});

describe('uploading', () => {
  test('Import with no file chosen says so and sends nothing', async () => {
    const calls = await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] } });
    const box = await draw(importPage);
    button(box, 'Import').click();
    expect(box.querySelector('[role=alert]').textContent).toBe('Choose a statement file first.');
    expect(calls.filter((c) => c.method === 'POST')).toEqual([]);
  });

  test('the file goes up raw with account and name; the button reads "Reading…" meanwhile', async () => {
    let answer;
    const calls = await openTestBudget({ accounts: ACCOUNTS }, {
      'GET /imports': { imports: [] },
      'POST /imports': () => new Promise((resolve) => { answer = resolve; }),
    });
    const box = await draw(importPage, 'account=a2');
    const f = file('my statement & more.csv');
    choose(box, f);
    const go = button(box, 'Import');
    go.click();
    expect([go.disabled, go.textContent]).toEqual([true, 'Reading…']);
    await settle();
    const post = calls.find((c) => c.method === 'POST');
    expect(post.path).toBe('/imports?account=a2&name=my%20statement%20%26%20more.csv');
    expect(post.body).toBe(f);
    answer(json({ id: 'i7', status: 'done', stats: { added: 4, duplicates: 2 } }));
    await settle();
    expect(texts(document, '.toast span')).toEqual(['4 added, 2 already there. The AI is sorting them now.']);
    expect(pollStatus).toHaveBeenCalled();
    expect(location.hash).toBe('#/import?id=i7');
  });

  test.each([
    [{ added: 3, duplicates: 0 }, '3 added. The AI is sorting them now.'],
    [{ added: 3 }, '3 added. The AI is sorting them now.'],
    [{ added: 1, duplicates: 1 }, '1 added, 1 already there. The AI is sorting them now.'],
  ])('toast for %j', (stats, text) => expect(uploadToast(stats)).toBe(text));

  test('an upload that needs its columns goes to the import without a toast', async () => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] }, 'POST /imports': { id: 'i8', status: 'mapping' } });
    const box = await draw(importPage);
    choose(box, file());
    button(box, 'Import').click();
    await settle();
    expect(document.querySelector('.toast')).toBeNull();
    expect(location.hash).toBe('#/import?id=i8');
  });

  test.each([
    ['a refusal', () => json({ error: 'That is not a statement.' }, 422), 'That is not a statement.'],
    ['a refusal without words', () => new Response('<html>', { status: 502 }), 'The server said 502.'],
    ['a failed connection', () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('%s shows in the error line and the button is ready again', async (_, reply, message) => {
    await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] }, 'POST /imports': reply });
    const box = await draw(importPage);
    choose(box, file());
    const go = button(box, 'Import');
    go.click();
    await settle();
    expect(box.querySelector('[role=alert]').textContent).toBe(message);
    expect([go.disabled, go.textContent]).toEqual([false, 'Import']);
    expect(location.hash).toBe('#/import');
  });

  test('a drop marks the zone while over it and uploads only the first file', async () => {
    const calls = await openTestBudget({ accounts: ACCOUNTS }, { 'GET /imports': { imports: [] }, 'POST /imports': { id: 'i5', status: 'reading' } });
    const box = await draw(importPage);
    const drop = box.querySelector('.drop');
    const drag = (type, files) => {
      const e = new Event(type, { cancelable: true });
      Object.defineProperty(e, 'dataTransfer', { value: { files } });
      drop.dispatchEvent(e);
      return e;
    };
    expect(drag('dragover', []).defaultPrevented).toBe(true);
    expect(drop.classList.contains('over')).toBe(true);
    drag('dragleave', []);
    expect(drop.classList.contains('over')).toBe(false);
    drag('dragover', []);
    drag('drop', []); // nothing dropped: nothing sent
    expect(drop.classList.contains('over')).toBe(false);
    drag('drop', [file('one.csv'), file('two.csv')]);
    await settle();
    expect(calls.filter((c) => c.method === 'POST').map((c) => c.body.name)).toEqual(['one.csv']);
  });
});

describe('a statement being read', () => {
  const routes = {
    'GET /imports': { imports: [] },
    'GET /imports/i4': { import: { id: 'i4', filename: 'big.pdf', status: 'reading', message: '' } },
  };

  test('shows progress and re-reads every 8 seconds while its id is in the address', async () => {
    vi.useFakeTimers();
    await openTestBudget({ accounts: ACCOUNTS }, routes);
    history.replaceState(null, '', '#/import?id=i4');
    const box = await draw(importPage, 'id=i4');
    expect(box.children[2].textContent).toBe('big.pdfReading Reading…You can leave this page; it carries on.');
    vi.advanceTimersByTime(7999);
    expect(refresh).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  test('each render cancels the pending poll, so polls never pile up', async () => {
    vi.useFakeTimers();
    await openTestBudget({ accounts: ACCOUNTS }, routes);
    history.replaceState(null, '', '#/import?id=i4');
    await draw(importPage, 'id=i4');
    vi.advanceTimersByTime(4000);
    await draw(importPage, 'id=i4');
    vi.advanceTimersByTime(8000);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  test.each(['#/home', '#/transactions?import=i4', '#/import?id=i40'])('stops without a request after leaving for %s', async (hash) => {
    vi.useFakeTimers();
    const calls = await openTestBudget({ accounts: ACCOUNTS }, routes);
    history.replaceState(null, '', '#/import?id=i4');
    await draw(importPage, 'id=i4');
    const before = calls.length;
    history.replaceState(null, '', hash);
    vi.advanceTimersByTime(8000);
    expect(refresh).not.toHaveBeenCalled();
    expect(calls.length).toBe(before);
  });
});
