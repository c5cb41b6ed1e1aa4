// Every text colour on the background it is drawn on, in both themes, against WCAG AA:
// 4.5:1 for text, 3:1 for large text and for meters and the chart line against their track.
import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, test } from 'vitest';

// The tests run from client/, as its package script runs them.
const css = fs.readFileSync(path.resolve('src/styles.css'), 'utf8');
const tokens = (re) => Object.fromEntries([...css.match(re)[1].matchAll(/--([\w-]+):\s*(#[0-9a-f]+);/gi)].map((m) => [m[1], m[2]]));
const light = tokens(/:root \{([^}]*)\}/);
const dark = { ...light, ...tokens(/prefers-color-scheme: dark\) \{\s*:root \{([^}]*)\}/) };

/** "#rgb", "#rrggbb" or with alpha, as [r, g, b, a]. */
function rgba(hex) {
  let h = hex.slice(1);
  if (h.length <= 4) h = [...h].map((c) => c + c).join('');
  const n = [0, 2, 4, 6].map((i) => (i < h.length ? parseInt(h.slice(i, i + 2), 16) : 255));
  return [n[0], n[1], n[2], n[3] / 255];
}

/** `top` laid over `bottom`, or mixed `share` to the rest as color-mix does. */
const blend = (top, bottom, share = top[3]) => [0, 1, 2].map((i) => top[i] * share + bottom[i] * (1 - share)).concat(1);

function luminance([r, g, b]) {
  const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function ratio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * [what, text, background, least ratio]: a token name, a literal colour, or
 * [colour, share, under] for a mix (chips, the current side link, the action banner).
 */
const PAIRS = [
  ['body text', 'fg', 'bg', 4.5],
  ['text on cards', 'fg', 'surface', 4.5],
  ['text on the second surface', 'fg', 'surface-2', 4.5],
  ['muted text', 'muted', 'bg', 4.5],
  ['muted text on cards', 'muted', 'surface', 4.5],
  ['muted text on the second surface', 'muted', 'surface-2', 4.5],
  ['main button', 'primary-fg', 'primary', 4.5],
  ['main button, hovered', 'primary-fg', 'primary-hover', 4.5],
  ['danger button and badge', 'bad-fg', 'bad', 4.5],
  ['links', 'link', 'surface', 4.5],
  ['links on the page', 'link', 'bg', 4.5],
  ['AI working sign', 'link', 'surface-2', 4.5],
  ['AI chip', 'link', ['primary', 0.16, 'surface'], 4.5],
  ['money in', 'good', 'surface', 4.5],
  ['done step and paid chip', 'good', 'good-bg', 4.5],
  ['done step number', 'surface', 'good', 4.5],
  ['overspent', 'bad', 'surface', 4.5],
  ['overspent on the page', 'bad', 'bg', 4.5],
  ['serious alert', 'fg', 'bad-bg', 4.5],
  ['near the limit', 'warn', 'surface', 4.5],
  ['warning chip', 'warn', 'warn-bg', 4.5],
  ['banner and alert', 'fg', 'warn-bg', 4.5],
  ['chip', 'fg', ['#7f7f7f', 0.1412, 'surface'], 4.5],
  ['current side link', 'fg', ['yellow', 0.45, 'bg'], 4.5],
  ['action banner', 'fg', ['yellow', 0.35, 'surface'], 4.5],
  ['toast', '#ffffff', 'navy', 4.5],
  ['toast action', 'yellow', 'navy', 4.5],
  ['step number', 'navy', 'yellow', 4.5],
  ['avatar', '#ffffff', 'blue', 4.5],
  ['chart axis', 'muted', 'surface', 4.5],
  ['meter', 'primary', 'track', 3],
  ['meter near the limit', 'warn', 'track', 3],
  ['meter over', 'bad', 'track', 3],
  ['chart line', 'chart-line', 'surface', 3],
  ['large figure over budget', 'bad', 'surface', 3],
];

describe.each([
  ['light', light],
  ['dark', dark],
])('%s theme', (_, theme) => {
  const colour = (c) => {
    if (Array.isArray(c)) return blend(colour(c[0]), colour(c[2]), c[1]);
    const value = c.startsWith('#') ? c : theme[c];
    if (!value) throw new Error(`no colour ${c}`);
    const parsed = rgba(value);
    return parsed[3] < 1 ? blend(parsed, colour('surface')) : parsed;
  };
  test.each(PAIRS)('%s: %s on %s at least %d:1', (what, fg, bg, least) => {
    expect(ratio(colour(fg), colour(bg))).toBeGreaterThanOrEqual(least);
  });
});

test('the ratio is the WCAG one', () => {
  expect(ratio([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 5);
  expect(ratio([255, 255, 255], [255, 255, 255])).toBe(1);
  // The dark theme's old danger colour under white text: the fault this table was written for.
  expect(ratio(rgba('#ffffff'), rgba('#ff8a80'))).toBeCloseTo(2.28, 2);
});
