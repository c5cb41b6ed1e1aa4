import { describe, test, expect } from 'vitest';
import { money, moneyShort, signedMoney, parseMoney, moneyText, monthLabel, dayLabel, shortDate, ordinal, moneyInput, readMoney, MONTHS } from '../src/format.js';

describe('money texts', () => {
  test.each([
    [123456, '£1,234.56', '£1,235', '+£1,234.56'],
    [0, '£0.00', '£0.00', '£0.00'],
    [-123456, '-£1,234.56', '-£1,235', '\u2212£1,234.56'],
    [99999, '£999.99', '£999.99', '+£999.99'],
    [100000, '£1,000.00', '£1,000', '+£1,000.00'],
    [-100049, '-£1,000.49', '-£1,000', '\u2212£1,000.49'],
    [100050, '£1,000.50', '£1,001', '+£1,000.50'],
    [-1200, '-£12.00', '-£12.00', '\u2212£12.00'],
  ])('%i pence: money %s, short %s, signed %s', (p, m, short, signed) => {
    expect([money(p), moneyShort(p), signedMoney(p)]).toEqual([m, short, signed]);
  });

  test.each([[1250, '12.50'], [-300, '-3.00'], [0, '0.00'], [123456789, '1234567.89'], [-5, '-0.05']])('moneyText(%i) is %s', (p, t) =>
    expect(moneyText(p)).toBe(t));
});

describe('parseMoney', () => {
  test.each([
    ['12.50', 1250], ['£12.5', 1250], ['1,234', 123400], ['\u22127', -700], ['-7', -700], ['12.', 1200], ['.5', 50],
    [' £ 1,000.5 ', 100050], ['0', 0], ['-0', 0], ['0.29', 29], ['1.15', 115],
  ])('%j is %i pence', (text, pennies) => expect(parseMoney(text)).toBe(pennies));

  test.each(['', '   ', '1.234', '+5', '5p', '-', '.', '-.', '1-2', '£', 'abc', '1.2.3'])('%j is not an amount', (text) =>
    expect(parseMoney(text)).toBeUndefined());
});

describe('dates', () => {
  test('month labels and names', () => {
    expect(MONTHS).toHaveLength(12);
    expect(monthLabel('2024-12')).toBe('December 2024');
    expect(monthLabel('2025-03-14')).toBe('March 2025');
  });

  test('day labels never shift with the time zone, also on the night the clocks change', () => {
    expect(dayLabel('2025-03-30')).toBe('Sun 30 Mar');
    expect(dayLabel('2025-10-26')).toBe('Sun 26 Oct');
    expect(shortDate('2025-03-14')).toBe('14 Mar');
    expect(dayLabel('2025-03-14', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })).toBe('Friday, 14 March 2025');
  });

  test.each([[1, '1st'], [2, '2nd'], [3, '3rd'], [4, '4th'], [11, '11th'], [12, '12th'], [13, '13th'], [21, '21st'], [22, '22nd'], [23, '23rd'], [28, '28th'], [31, '31st']])(
    'ordinal(%i) is %s', (n, t) => expect(ordinal(n)).toBe(t));
});

describe('money inputs', () => {
  test('missing pennies give an empty input with the placeholder; 0 gives 0.00; attributes override', () => {
    const empty = moneyInput(undefined);
    expect([empty.value, empty.placeholder, empty.className, empty.getAttribute('inputmode'), empty.getAttribute('autocomplete')]).toEqual(['', '0.00', 'input money-in', 'decimal', 'off']);
    expect(moneyInput(0).value).toBe('0.00');
    expect(moneyInput(-1250, { class: 'input money-in sm', 'aria-label': 'Amount' }).outerHTML).toContain('class="input money-in sm"');
  });

  test('readMoney: empty gives nothing unless required; bad text focuses and throws the labelled sentence', () => {
    const input = moneyInput(undefined);
    document.body.append(input);
    expect(readMoney(input, 'Balance')).toBeUndefined();
    expect(() => readMoney(input, 'Balance', { required: true })).toThrow('Balance: enter an amount like 12.50.');
    input.value = '12.345';
    expect(() => readMoney(input, 'Amount')).toThrow('Amount: enter an amount like 12.50.');
    expect(document.activeElement).toBe(input);
    input.value = '£1,234.5';
    expect(readMoney(input, 'Amount', { required: true })).toBe(123450);
  });
});
