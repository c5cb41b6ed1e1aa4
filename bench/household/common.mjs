// What the household generators share: their command line, a seeded random source and the
// date and text helpers their statement files are written with.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = dirname(fileURLToPath(import.meta.url));

/** `--name value` pairs of the command line. */
export const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);

/** The starter set's category names: a household's true categories must be among them. */
export const categoryNames = (() => {
  const starter = JSON.parse(readFileSync(join(here, '../../service/data/starter-categories.json'), 'utf8'));
  return new Set(starter.groups.flatMap((g) => g.categories.map((c) => c.name)));
})();

function mulberry32(a) {
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A random source, the same for the same seed, and the draws made from it. */
export function randomness(seed) {
  const rand = mulberry32(seed);
  return {
    rand,
    chance: (p) => rand() < p,
    pick: (list) => list[Math.floor(rand() * list.length)],
    between: (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1)),
    // Pence around a typical amount, spread like shop bills are (a long tail upwards).
    around: (typicalPounds, spread = 0.5) =>
      Math.max(50, Math.round(typicalPounds * 100 * Math.exp((rand() - 0.5) * 2 * spread))),
  };
}

export const DAY = 86400000;
export const addDays = (d, n) => new Date(d.getTime() + n * DAY);
export const iso = (d) => d.toISOString().slice(0, 10);
export const pad = (n) => String(n).padStart(2, '0');
export const dmy = (d) => `${pad(d.getUTCDate())}/${pad(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
export const ymdCompact = (d) => iso(d).replaceAll('-', '');
// Day `day` of month `m` of year `y`, or the month's last day when it is shorter.
export const dayOf = (y, m, day) => new Date(Date.UTC(y, m, Math.min(day, new Date(Date.UTC(y, m + 1, 0)).getUTCDate())));
// The day before the same date `years` later.
export const lastDay = (start, years) =>
  addDays(new Date(Date.UTC(start.getUTCFullYear() + years, start.getUTCMonth(), start.getUTCDate())), -1);

export const money = (p) => (p / 100).toFixed(2);
export const csvCell = (s) => (/[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s);
