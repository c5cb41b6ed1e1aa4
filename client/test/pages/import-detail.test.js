// Column mapping, statement check and result: the three forms an import can wait in.
import { describe, test, expect, vi, beforeEach } from 'vitest';
import { openTestBudget, draw, settle, texts, button, json } from './fake-budget-service.js';
import importPage from '../../src/pages/import.js';
import { previewRows } from '../../src/pages/mapping.js';
import { countsText } from '../../src/pages/import-result.js';
import { refresh, pollStatus } from './fake-frame.js';

vi.mock('../../src/frame.js', () => import('./fake-frame.js'));

const ACCOUNTS = [{ id: 'a1', name: 'Current', kind: 'current', archived: false, balance: 0, count: 1 }];

beforeEach(() => {
  vi.clearAllMocks();
  history.replaceState(null, '', '#/import?id=i1');
});

/** Draws the import page showing import i1 as given; returns the detail section and the calls. */
async function detail(imp, routes = {}) {
  const calls = await openTestBudget({ accounts: ACCOUNTS }, {
    'GET /imports': { imports: [] },
    'GET /imports/i1': { import: { id: 'i1', filename: 'f.csv', ...imp } },
    ...routes,
  });
  const box = await draw(importPage, 'id=i1');
  return { calls, section: box.children[2].firstChild };
}

describe('column mapping', () => {
  test.each([
    ['a longer row is cut, a shorter one padded', ['A', 'B'], [['1', '2', '3'], ['4']], [['1', '2'], ['4', '']]],
    ['no headings, no cells', [], [['1']], [[]]],
  ])('preview: %s', (_, header, sample, rows) => expect(previewRows(header, sample)).toEqual(rows));

  test('headings, presets and the AI line come from the suggestion', async () => {
    const { section } = await detail({
      status: 'mapping', message: 'Which column is which?',
      header: ['Date', '', 'Amount'], sample: [['01/03/2025', 'x', '-5.00', 'extra']],
      mapping: { by: 'ai', suggested: { date: 0, amount: 2, direction: 1, date_format: 'MDY', invert: true } },
    });
    expect(texts(section, 'th')).toEqual(['Date', 'Column 2', 'Amount']);
    expect(texts(section, 'td')).toEqual(['01/03/2025', 'x', '-5.00']);
    expect(section.querySelector('p.muted.small').textContent).toBe(' The AI suggested these (0% sure). Check them against the sample.');
    expect(texts(section, '.map-grid .field > span:first-child')).toEqual(['Date', 'Date format', 'Payee / name', 'Description / reference', 'Amount (one column, signed)', 'Money out', 'Money in', 'Balance', 'Money in or out']);
    const selects = [...section.querySelectorAll('.map-grid select')];
    expect(selects.map((s) => s.selectedOptions[0].textContent)).toEqual(['Date', 'Month/day/year (US)', 'None', 'None', 'Amount', 'None', 'None', 'None', 'Column 2']);
    expect([...selects[8].options].map((o) => o.textContent)).toEqual(['None', 'Date', 'Column 2', 'Amount']);
    expect([...selects[2].options].map((o) => o.textContent)).toEqual(['None', 'Date', 'Column 2', 'Amount']);
    expect(section.querySelector('input[type=checkbox]').checked).toBe(true);
  });

  test('without a suggestion: "Choose…", "None", UK dates, box clear, no AI line', async () => {
    const { section } = await detail({ status: 'mapping', header: ['A'], sample: [] });
    const selects = [...section.querySelectorAll('.map-grid select')];
    expect(selects.map((s) => s.selectedOptions[0].textContent)).toEqual(['Choose…', 'Day/month/year (UK)', 'None', 'None', 'None', 'None', 'None', 'None', 'None']);
    expect(section.querySelector('input[type=checkbox]').checked).toBe(false);
    expect(section.textContent).not.toContain('The AI suggested');
  });

  test('"Use these columns" sends all ten keys; a refusal stays in the form, success toasts and redraws', async () => {
    let reply = json({ error: 'Choose the date column.' }, 422);
    const { section, calls } = await detail(
      { status: 'mapping', header: ['D', 'P', 'Out', 'In'], sample: [], mapping: { suggested: { date: 0, payee: 1 } } },
      { 'POST /imports/i1/mapping': () => reply },
    );
    const selects = section.querySelectorAll('.map-grid select');
    selects[5].value = '2';
    selects[6].value = '3';
    button(section, 'Use these columns').click();
    await settle();
    expect(calls.at(-1).body).toEqual({ mapping: { date: 0, date_format: 'DMY', payee: 1, description: null, amount: null, debit: 2, credit: 3, balance: null, direction: null, invert: false } });
    expect(section.querySelector('[role=alert]').textContent).toBe('Choose the date column.');
    expect(refresh).not.toHaveBeenCalled();
    reply = json({ id: 'i1', status: 'done', stats: { added: 9 } });
    button(section, 'Use these columns').click();
    await settle();
    expect(texts(document, '.toast span')).toEqual(['9 added. This layout is remembered for next time.']);
    expect(pollStatus).toHaveBeenCalled();
    expect(refresh).toHaveBeenCalled();
  });

  test('"Cancel" throws the import away and goes back to the import page', async () => {
    const { section, calls } = await detail({ status: 'mapping', header: [], sample: [] }, { 'POST /imports/i1/discard': {} });
    button(section, 'Cancel').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'POST', path: '/imports/i1/discard' });
    expect(location.hash).toBe('#/import');
  });
});

describe('statement check', () => {
  test.each([
    [{ opening: null, closing: null }, undefined],
    [null, undefined],
    [{ opening: null, closing: 123456 }, 'Statement says: opening ?, closing £1,234.56.'],
  ])('balances %j', async (statement, line) => {
    const { section } = await detail({ status: 'check', message: 'Balances do not add up.', statement, rows: [] });
    expect(section.querySelector('.banner').textContent).toBe('Balances do not add up.');
    expect(section.querySelector('p.muted.small')?.textContent).toBe(line);
    expect(section.querySelector('table')).toBeNull();
    expect(texts(section, 'button')).toEqual(['Throw it away', 'Add them anyway']);
  });

  test('rows show the payee or else the description, signed amounts and optional balances', async () => {
    const { section } = await detail({ status: 'check', rows: [
      { date: '01/03/2025', payee: 'Shop', description: 'card', amount: -1250, balance: 10000 },
      { date: '02/03/2025', payee: '', description: 'Salary ref', amount: 200000, balance: null },
    ] });
    expect([...section.querySelectorAll('tbody tr')].map((r) => texts(r, 'td'))).toEqual([
      ['01/03/2025', 'Shop', '\u2212£12.50', '£100.00'],
      ['02/03/2025', 'Salary ref', '+£2,000.00', ''],
    ]);
  });

  test('a CSV can go back to its columns; other kinds cannot', async () => {
    const { section, calls } = await detail({ status: 'check', kind: 'csv', rows: [] }, { 'POST /imports/i1/columns': () => json({ id: 'i1', status: 'mapping' }) });
    expect(texts(section, 'button')).toEqual(['Throw it away', 'Choose the columns again', 'Add them anyway']);
    button(section, 'Choose the columns again').click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'POST', path: '/imports/i1/columns' });
    expect(refresh).toHaveBeenCalled();
    const ofx = await detail({ status: 'check', kind: 'ofx', rows: [] });
    expect(texts(ofx.section, 'button')).toEqual(['Throw it away', 'Add them anyway']);
  });

  test('"Add them anyway": refusal in the error line; success toasts, polls and redraws', async () => {
    let reply = json({ error: 'Already added.' }, 409);
    const { section } = await detail({ status: 'check', rows: [] }, { 'POST /imports/i1/accept': () => reply });
    button(section, 'Add them anyway').click();
    await settle();
    expect(section.querySelector('[role=alert]').textContent).toBe('Already added.');
    reply = json({ stats: { added: 30 } });
    button(section, 'Add them anyway').click();
    await settle();
    expect(texts(document, '.toast span')).toEqual(['30 added. The AI is sorting them now.']);
    expect(pollStatus).toHaveBeenCalled();
    expect(refresh).toHaveBeenCalled();
  });
});

describe('a file of several accounts', () => {
  test('lists them with their rows; choosing one reads that account', async () => {
    const { section, calls } = await detail({
      status: 'failed', kind: 'ofx', message: 'This OFX file holds 2 accounts. Export one account at a time, or choose which to import.',
      accounts: [{ number: '12345678', rows: 2 }, { number: '87654321', rows: 1 }],
    }, { 'POST /imports/i1/account': () => json({ id: 'i1', status: 'done' }) });
    expect(texts(section, 'li .grow')).toEqual(['Account 12345678 · 2 transactions', 'Account 87654321 · 1 transaction']);
    section.querySelectorAll('li button')[1].click();
    await settle();
    expect(calls.at(-1)).toMatchObject({ method: 'POST', path: '/imports/i1/account', body: { number: '87654321' } });
    expect(refresh).toHaveBeenCalled();
  });

  test('a failed import without accounts offers nothing', async () => {
    const { section } = await detail({ status: 'failed', message: 'No.' });
    expect(section.querySelector('button')).toBeNull();
  });
});

describe('result', () => {
  test.each([
    [{}, '0 in the file: 0 added, 0 already in your budget'],
    [{ rows: 5, added: 4, duplicates: 1, possible: 1 }, '5 in the file: 4 added, 1 already in your budget, 1 possible duplicate (in Review)'],
    [{ rows: 5, added: 5, possible: 2 }, '5 in the file: 5 added, 0 already in your budget, 2 possible duplicates (in Review)'],
  ])('counts %j', (stats, text) => expect(countsText(stats)).toBe(text));

  const facts = (section) => [...section.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextSibling.textContent, dt.nextSibling.className]);

  test('every fact the statement gives, in order', async () => {
    const { section } = await detail({ status: 'done', stats: {
      rows: 3, added: 3, from: '2025-03-01', to: '2025-03-31', check: { ok: true, message: 'Balances add up.' },
      account: { ok: false, statement: 50000, date: '2025-03-31', ours: 45000, difference: -5000 }, started_account: '2025-03-01',
    } });
    expect(facts(section)).toEqual([
      ['Transactions', '3 in the file: 3 added, 0 already in your budget', ''],
      ['Dates', '1 Mar to 31 Mar', ''],
      ['Statement check', ' Balances add up.', 'good'],
      ['Account balance', 'Ostrel Budget says £450.00, the statement £500.00 (\u2212£50.00 unaccounted for — see Review)', 'bad'],
      ['Account start', 'Moved to 1 Mar, from this statement', ''],
    ]);
    expect(section.querySelector('dd.good svg')).not.toBeNull();
    expect(section.querySelector('a.btn').getAttribute('href')).toBe('#/transactions?import=i1');
  });

  test.each([
    [{ check: { ok: false, message: 'Closing balance differs.' } }, ' Closing balance differs.'],
    [{}, '–'],
  ])('a check that failed or is missing is plain: %j', async (stats, text) => {
    const { section } = await detail({ status: 'done', stats: { ...stats, account: { ok: true, statement: 100, date: '2025-03-31' } } });
    expect(facts(section)).toEqual([
      ['Transactions', '0 in the file: 0 added, 0 already in your budget', ''],
      ['Statement check', text, ''],
      ['Account balance', 'Matches the statement (£1.00 on 31 Mar)', 'good'],
    ]);
  });

  test('"Undo import" asks first; cancelling sends nothing, confirming undoes and reloads the lists', async () => {
    const { section, calls } = await detail({ status: 'done', stats: { added: 7 } }, { 'POST /imports/i1/undo': { removed: 7 } });
    const ask = async () => {
      button(section, 'Undo import').click();
      const confirm = document.querySelectorAll('dialog')[0];
      expect(confirm.textContent).toContain('Undo this import? The 7 transactions it added are removed, with anything the AI did to them.');
      expect(button(confirm, 'Undo import').className).toBe('btn danger');
      return confirm;
    };
    button(await ask(), 'Cancel').click();
    await settle();
    expect(calls.some((c) => c.method === 'POST')).toBe(false);
    const before = calls.length;
    button(await ask(), 'Undo import').click();
    await settle();
    expect(calls.slice(before).map((c) => `${c.method} ${c.path}`)).toEqual(['POST /imports/i1/undo', 'GET /accounts', 'GET /categories']);
    expect(texts(document, '.toast span')).toEqual(['7 removed.']);
    expect(refresh).toHaveBeenCalled();
  });
});
