import { describe, expect, test } from 'vitest';
import { chooserChip, leftText, plural, usageMeter } from '../src/widgets.js';

describe('usage meter', () => {
  test.each([
    // used, budget, state, label, fill
    [95, 100, 'near', '95% used', '95%'],
    [100, 100, 'ok', '100% used', '100%'],
    [90, 100, 'ok', '90% used', '90%'],
    [120, 100, 'over', '120% used', '100%'],
    [5, 0, 'over', 'No budget', '100%'],
    [0, 0, 'ok', 'No budget', '0%'],
  ])('%i of %i is %s', (used, budget, state, label, fill) => {
    const m = usageMeter(used, budget);
    expect(m.className).toBe(`meter ${state}`);
    expect(m.getAttribute('role')).toBe('img');
    expect(m.getAttribute('aria-label')).toBe(label);
    expect(m.querySelector('.meter-fill').style.width).toBe(fill);
  });
});

test('counted words take the singular only for exactly one', () => {
  expect([0, 1, 2].map((n) => plural(n, 'day'))).toEqual(['0 days', '1 day', '2 days']);
});

test('left text says over with the size of a negative left', () => {
  const over = leftText(-1250);
  expect(over.className).toBe('bad strong');
  expect(over.textContent).toBe(' £12.50 over');
  expect(over.querySelector('svg.icon')).not.toBeNull();
  expect(leftText(0)).toMatchObject({ className: 'muted', textContent: '£0.00 left' });
});

describe('chooser chip', () => {
  test.each([
    [{ cat_source: 'ai', cat_confidence: 0.876 }, 'chip ai', 'AI', 'The AI chose this (88% sure)'],
    [{ cat_source: 'ai', cat_confidence: null }, 'chip ai', 'AI', 'The AI chose this'],
    [{ cat_source: 'ai', cat_confidence: 0 }, 'chip ai', 'AI', 'The AI chose this'],
    [{ cat_source: 'rule' }, 'chip', 'Rule', 'A rule chose this'],
    [{ cat_source: 'plan' }, 'chip', 'Plan', 'From the planned item it paid'],
  ])('%o', (tx, cls, text, title) => {
    const chip = chooserChip(tx);
    expect([chip.className, chip.textContent, chip.title]).toEqual([cls, text, title]);
  });
  test('nothing for the user or no source', () => {
    expect(chooserChip({ cat_source: 'user' })).toBeNull();
    expect(chooserChip({ cat_source: null })).toBeNull();
  });
});
