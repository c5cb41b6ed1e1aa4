// Properties of the money and date readers over generated inputs: what the client writes it
// reads back exactly, whatever is typed reads as whole pennies or as nothing, and a date's label
// names that date in every time zone.
import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { MONTHS, dayLabel, money, moneyText, monthLabel, parseMoney, signedMoney } from '../src/format.js';

// The largest amount the service takes in any money field (GBP 1,000,000,000.00).
const largest = 100_000_000_000;
const pennies = fc.integer({ min: -largest, max: largest });
const runs = { numRuns: 2000, seed: 20270101 };

describe('parseMoney', () => {
  it('reads back every amount the client writes', () => {
    fc.assert(
      fc.property(pennies, (p) => {
        expect(parseMoney(moneyText(p))).toBe(p);
        expect(parseMoney(money(p))).toBe(p);
        // The signed form's "+" is a sign the reader leaves to the form; its "−" it reads.
        expect(parseMoney(signedMoney(p).replace('+', ''))).toBe(p);
      }),
      runs,
    );
  });

  it('gives whole pennies or nothing for anything typed', () => {
    const typed = fc.oneof(
      fc.string(),
      fc.stringMatching(/^[-−+£., 0-9a-z]{0,16}$/),
      fc.tuple(fc.constantFrom('', '-', '−', '£', ' £'), fc.nat(), fc.constantFrom('', '.', '.5', '.05', '.123', ',000')).map(
        ([sign, n, tail]) => `${sign}${n}${tail}`,
      ),
    );
    fc.assert(
      fc.property(typed, (text) => {
        const p = parseMoney(text);
        if (p === undefined) return;
        expect(Number.isSafeInteger(p)).toBe(true);
        expect(Object.is(p, -0)).toBe(false);
        // Never more than two decimals, and never a sign other than a leading minus.
        const bare = text.trim().replace(/[£,\s]/g, '').replace(/\u2212/g, '-');
        expect(bare).toMatch(/^-?\d*(\.\d{0,2})?$/);
        expect(p).toBe(Math.round(Number(bare) * 100) || 0);
      }),
      runs,
    );
  });
});

describe('date labels', () => {
  const dates = fc.date({ min: new Date('1900-01-01T00:00:00Z'), max: new Date('2199-12-31T00:00:00Z'), noInvalidDate: true })
    .map((d) => d.toISOString().slice(0, 10));

  it.each(['Pacific/Kiritimati', 'Pacific/Pago_Pago'])('name the day and month written, never a neighbour (%s)', (zone) => {
    process.env.TZ = zone;
    fc.assert(
      fc.property(dates, (date) => {
        const [year, month, day] = date.split('-').map(Number);
        expect(monthLabel(date)).toBe(`${MONTHS[month - 1]} ${year}`);
        const label = dayLabel(date, { day: 'numeric', month: 'long', year: 'numeric' });
        expect(label).toBe(`${day} ${MONTHS[month - 1]} ${year}`);
      }),
      runs,
    );
  });
});
