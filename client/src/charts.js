// @ts-check
// Charts drawn as SVG, shared by the pages that show money over time: the line of a balance
// (the forecast ahead, the reports behind) and bars by month. Every chart has a text label,
// a tip that follows the pointer, and keys to step through it.
import { clear, el } from './kit.js';
import { MONTHS, dayLabel, money, moneyShort, shortDate } from './format.js';

const NS = 'http://www.w3.org/2000/svg';
const W = 960;
const H = 320;
const LEFT = 64;
const WIDTH = 880;
const TOP = 16;
const HEIGHT = 272;

/** A round step near `r`: 1, 2, 2.5, 5 or 10 times a power of ten. @param {number} r */
export function niceStep(r) {
  const p = 10 ** Math.floor(Math.log10(Math.max(r, 1)));
  const m = r / p;
  return p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10);
}

/** The money scale: always includes zero, padded, snapped to nice steps. @param {number[]} values pence */
export function chartScale(values) {
  let low = Math.min(0, ...values);
  let high = Math.max(0, ...values);
  if (high === low) high = low + 10000;
  const pad = (high - low) * 0.08;
  if (low < 0) low -= pad;
  high += pad;
  const step = niceStep((high - low) / 4);
  return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
}

/** Positions of days and balances in the view box. @param {{balance: number}[]} days */
export function chartGeometry(days) {
  const last = days.length - 1;
  const scale = chartScale(days.map((d) => d.balance));
  const x = (/** @type {number} */ i) => LEFT + (i / Math.max(1, last)) * WIDTH;
  const y = (/** @type {number} */ v) => TOP + (1 - (v - scale.low) / (scale.high - scale.low)) * HEIGHT;
  const path = days.map((d, i) => `${i ? 'L' : 'M'}${x(i).toFixed(1)},${y(d.balance).toFixed(1)}`).join('');
  return { ...scale, last, x, y, path };
}

/**
 * An SVG element with its attributes and, when given, its text.
 * @param {string} tag @param {Record<string, string | number>} attrs @param {string | number | null} [text]
 * @returns {SVGElement}
 */
export function svg(tag, attrs, text) {
  const node = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text != null) node.textContent = String(text);
  return node;
}

const shortMonth = (/** @type {string} */ date) => MONTHS[Number(date.slice(5, 7)) - 1].slice(0, 3);

/** The scale's grid lines with their money labels. @param {SVGElement} root @param {{low: number, high: number, step: number, y: (v: number) => number}} g */
function grid(root, g) {
  for (let v = g.low; v <= g.high + 1; v += g.step) {
    root.append(
      svg('line', { x1: LEFT, x2: LEFT + WIDTH, y1: g.y(v), y2: g.y(v), class: v === 0 ? 'zero' : 'grid' }),
      svg('text', { x: 56, y: g.y(v) + 4, class: 'axis', 'text-anchor': 'end' }, moneyShort(v).replace('.00', '')),
    );
  }
}

/**
 * Makes a drawn chart operable: the pointer and the arrow, Home and End keys move a shown
 * position from 0 to `last`; `show(i)` draws it, `hide()` takes it away.
 * @param {SVGElement} root @param {HTMLElement} wrap @param {number} last
 * @param {(X: number) => number} toIndex the position under a view-box x
 * @param {(i: number) => void} show @param {() => void} hide
 */
function stepper(root, wrap, last, toIndex, show, hide) {
  let shown = 0;
  const go = (/** @type {number} */ wanted) => {
    shown = Math.min(Math.max(wanted, 0), last);
    show(shown);
  };
  root.addEventListener('pointermove', (/** @type {PointerEvent} */ e) => {
    const box = root.getBoundingClientRect();
    if (!box.width) return;
    go(toIndex(((e.clientX - box.left) / box.width) * W));
  });
  root.addEventListener('pointerleave', hide);
  wrap.addEventListener('focus', () => go(shown));
  wrap.addEventListener('blur', hide);
  /** @type {Record<string, () => number>} */
  const KEYS = { ArrowRight: () => shown + 1, ArrowLeft: () => shown - 1, End: () => last, Home: () => 0 };
  wrap.addEventListener('keydown', (/** @type {KeyboardEvent} */ e) => {
    const to = Object.hasOwn(KEYS, e.key) ? KEYS[e.key] : null;
    if (!to) return;
    e.preventDefault();
    go(to());
  });
}

/** Places the tip beside a point of the view box. @param {SVGElement} root @param {HTMLElement} tip @param {number} px @param {number} py */
function placeTip(root, tip, px, py) {
  tip.hidden = false;
  const box = root.getBoundingClientRect();
  tip.style.left = `${Math.min(Math.max(8, (px / W) * box.width + 12), box.width - tip.offsetWidth - 8)}px`;
  tip.style.top = `${Math.max(4, (py / H) * box.height - tip.offsetHeight - 12)}px`;
}

/**
 * A balance line, one point a day.
 * @param {{date: string, balance: number}[]} days
 * @param {{label: string, keys: string, first?: string, end?: boolean, lowest?: number,
 *   tip?: (day: any) => any}} options  `label` speaks for the picture, `keys` for the keys;
 *   `first` names the first day (else its month); `end` writes the last balance at the line's
 *   end; `lowest` marks and names that day; `tip` adds to a day's tip.
 */
export function lineChart(days, { label, keys, first, end = true, lowest, tip: tipMore }) {
  const g = chartGeometry(days);
  const { x, y, last } = g;
  const lastDay = days[last];
  const root = svg('svg', { class: 'chart', viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': label });
  grid(root, g);
  // Month names at their first days; over a year, every few months so they never crowd.
  const firsts = days.filter((d, i) => i && d.date.endsWith('-01')).length;
  const every = Math.ceil(firsts / 13);
  let seen = 0;
  let lastX = -Infinity;
  days.forEach((d, i) => {
    if (i && !d.date.endsWith('-01')) return;
    if (i && seen++ % every) return;
    // A month starting a few days after the first day would write over its name.
    if (x(i) - lastX < 48) return;
    lastX = x(i);
    const name = i ? shortMonth(d.date) : (first ?? shortMonth(d.date));
    const text = i && every > 1 && d.date.slice(5, 7) === '01' ? `${name} ${d.date.slice(2, 4)}` : name;
    root.append(svg('text', { x: x(i), y: 310, class: 'axis', 'text-anchor': i ? 'middle' : 'start' }, text));
  });
  if (g.low < 0) root.append(svg('rect', { x: LEFT, y: y(0), width: WIDTH, height: y(g.low) - y(0), class: 'below' }));
  root.append(svg('path', { d: g.path, class: 'line' }));
  if (end) {
    root.append(
      svg('text', { x: x(last) - 4, y: y(lastDay.balance) - 10, class: 'end-label', 'text-anchor': 'end' }, money(lastDay.balance)),
    );
  }
  if (lowest != null && days[lowest]) {
    const low = days[lowest];
    const right = x(lowest) > LEFT + WIDTH / 2;
    root.append(
      svg('circle', { cx: x(lowest), cy: y(low.balance), r: 4, class: 'low-dot' }),
      svg(
        'text',
        { x: x(lowest) + (right ? -8 : 8), y: Math.min(y(low.balance) + 18, TOP + HEIGHT - 4), class: 'low-label', 'text-anchor': right ? 'end' : 'start' },
        `Lowest ${money(low.balance)}, ${shortDate(low.date)}`,
      ),
    );
  }
  const cross = svg('line', { x1: 0, x2: 0, y1: TOP, y2: TOP + HEIGHT, class: 'cross', visibility: 'hidden' });
  const dot = svg('circle', { cx: 0, cy: 0, r: 5, class: 'dot', visibility: 'hidden' });
  root.append(cross, dot);

  const tip = el('div', { class: 'tip', role: 'status', hidden: true });
  const wrap = el('div', { class: 'chart-wrap', tabindex: 0, 'aria-label': keys }, root, tip);

  function show(/** @type {number} */ i) {
    const day = days[i];
    const px = x(i);
    const py = y(day.balance);
    cross.setAttribute('x1', String(px));
    cross.setAttribute('x2', String(px));
    dot.setAttribute('cx', String(px));
    dot.setAttribute('cy', String(py));
    cross.removeAttribute('visibility');
    dot.removeAttribute('visibility');
    const neg = day.balance < 0;
    clear(
      tip,
      el('strong', { class: neg ? 'bad' : null }, money(day.balance)),
      el('span', { class: 'muted' }, ` ${dayLabel(day.date)}`),
      tipMore?.(day),
      neg && el('div', { class: 'bad small' }, 'Overdrawn'),
    );
    placeTip(root, tip, px, py);
  }

  function hide() {
    tip.hidden = true;
    cross.setAttribute('visibility', 'hidden');
    dot.setAttribute('visibility', 'hidden');
  }

  stepper(root, wrap, last, (/** @type {number} */ X) => Math.round(((X - LEFT) / WIDTH) * last), show, hide);
  return wrap;
}

// Fills that differ in pattern as well as colour, so series can be told apart without colour.
const PATTERNS = [
  null,
  'M0,8 L8,0',
  'M0,0 L8,8',
  'M0,4 L8,4',
  'M4,0 L4,8',
  'M0,8 L8,0 M0,0 L8,8',
  'M2,2 L2.1,2.1 M6,6 L6.1,6.1',
];
let chartCount = 0;

/** The fill of series `k` in the chart whose pattern ids start with `id`. */
const fillOf = (/** @type {string} */ id, /** @type {number} */ k) => `url(#${id}-${k})`;

/** The fills of `count` series, as patterns a colour-blind reader tells apart. @param {string} id @param {number} count */
function patternDefs(id, count) {
  const defs = svg('defs', {});
  for (let k = 0; k < count; k++) {
    const p = svg('pattern', { id: `${id}-${k}`, width: 8, height: 8, patternUnits: 'userSpaceOnUse' });
    p.append(svg('rect', { width: 8, height: 8, class: `s${k}` }));
    const mark = PATTERNS[k % PATTERNS.length];
    if (mark) p.append(svg('path', { d: mark, class: 'mark' }));
    defs.append(p);
  }
  return defs;
}

/** A small square of a series' fill, for legends and tables beside the chart. @param {string} chartId @param {number} k the series */
export function swatch(chartId, k) {
  const box = svg('svg', { class: 'swatch', viewBox: '0 0 12 12', width: 12, height: 12, 'aria-hidden': 'true' });
  box.append(svg('rect', { width: 12, height: 12, fill: fillOf(chartId, k), class: 'swatch-box' }));
  return box;
}

/**
 * Bars by month: each month has one or more bars side by side, each bar a stack of series.
 * @param {{label: string, keys: string, series: string[], groups: {label: string,
 *   bars: number[][], line?: number, note?: string, tip: () => any}[]}} options
 *   `bars[b][k]` is bar b's amount of series k (series are shared by all bars); `line` draws a
 *   mark across the month (a budget); `note` is written above the month's bars.
 * @returns {{node: HTMLElement, id: string}} the chart and the prefix of its fills' ids
 */
export function barChart({ label, keys, series, groups }) {
  const id = `chart${++chartCount}`;
  const totals = groups.flatMap((g) => g.bars.map((b) => b.reduce((s, v) => s + v, 0)));
  const lines = groups.map((g) => g.line).filter((v) => v != null);
  const scale = chartScale([...totals, ...lines]);
  const y = (/** @type {number} */ v) => TOP + (1 - (v - scale.low) / (scale.high - scale.low)) * HEIGHT;
  const g = { ...scale, y };
  const slot = WIDTH / Math.max(1, groups.length);
  const barsIn = Math.max(1, ...groups.map((x) => x.bars.length));
  const barWidth = Math.min(56, (slot * 0.7) / barsIn);
  const centre = (/** @type {number} */ i) => LEFT + slot * (i + 0.5);

  const root = svg('svg', { class: 'chart bars', viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': label });
  root.append(patternDefs(id, series.length));
  grid(root, g);
  const highlight = svg('rect', { x: 0, y: TOP, width: slot, height: HEIGHT, class: 'slot', visibility: 'hidden' });
  root.append(highlight);
  groups.forEach((group, i) => {
    const left = centre(i) - (barWidth * group.bars.length) / 2;
    group.bars.forEach((bar, b) => {
      let base = 0;
      bar.forEach((v, k) => {
        if (v <= 0) return;
        root.append(
          svg('rect', { x: left + b * barWidth + 1, y: y(base + v), width: barWidth - 2, height: y(base) - y(base + v), fill: fillOf(id, k), class: 'bar' }),
        );
        base += v;
      });
    });
    if (group.line != null) {
      const w = barWidth * group.bars.length + 12;
      root.append(svg('line', { x1: centre(i) - w / 2, x2: centre(i) + w / 2, y1: y(group.line), y2: y(group.line), class: 'budget-line' }));
    }
    if (group.note) root.append(svg('text', { x: centre(i), y: TOP + 10, class: 'bar-note', 'text-anchor': 'middle' }, group.note));
    root.append(svg('text', { x: centre(i), y: 310, class: 'axis', 'text-anchor': 'middle' }, group.label));
  });

  const tip = el('div', { class: 'tip', role: 'status', hidden: true });
  const wrap = el('div', { class: 'chart-wrap', tabindex: 0, 'aria-label': keys }, root, tip);
  function show(/** @type {number} */ i) {
    highlight.setAttribute('x', String(LEFT + slot * i));
    highlight.removeAttribute('visibility');
    clear(tip, groups[i].tip());
    placeTip(root, tip, centre(i), TOP + HEIGHT / 3);
  }
  function hide() {
    tip.hidden = true;
    highlight.setAttribute('visibility', 'hidden');
  }
  stepper(root, wrap, groups.length - 1, (/** @type {number} */ X) => Math.floor((X - LEFT) / slot), show, hide);
  return { node: wrap, id };
}
