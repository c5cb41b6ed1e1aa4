// @ts-check
// Charts drawn as SVG, shared by the pages that show money over time: the line of a balance
// (the forecast ahead, the reports behind) and bars by month. Each is drawn again at the size
// of its box, one unit a pixel, so its text keeps its size however narrow the window; each has
// a text label, a tip that follows the pointer, and keys to step through it.
import { clear, el } from './kit.js';
import { MONTHS, dayLabel, money, moneyShort, shortDate } from './format.js';

const NS = 'http://www.w3.org/2000/svg';
// The drawing's size before it knows its box, and the room round the plot for the axes.
const W = 960;
const H = 320;
const LEFT = 64;
const RIGHT = 16;
const TOP = 16;
const BOTTOM = 32;
// Rough width of a 12 px label character, and the least room between two labels.
const CHAR = 7.2;
const GAP = 10;

/** A round step near `r`: 1, 2, 2.5, 5 or 10 times a power of ten. @param {number} r */
export function niceStep(r) {
  const p = 10 ** Math.floor(Math.log10(Math.max(r, 1)));
  const m = r / p;
  return p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10);
}

/**
 * The money scale, padded and snapped to nice steps. It includes zero unless that would leave
 * two thirds of the chart empty: then it starts near the values. Bars ask to keep zero, since
 * a bar cut off at its foot misleads.
 * @param {number[]} values pence @param {boolean} [keepZero]
 */
export function chartScale(values, keepZero = false) {
  const least = Math.min(...values);
  const most = Math.max(...values);
  let low = Math.min(0, least);
  let high = Math.max(0, most);
  if (!keepZero && least > 0 && least < most && most - least < most / 3) low = least;
  if (!keepZero && most < 0 && least < most && most - least < -least / 3) high = most;
  if (high === low) high = low + 10000;
  const pad = (high - low) * 0.08;
  if (low !== 0) low -= pad;
  high += pad;
  const step = niceStep((high - low) / 4);
  return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
}

/**
 * The plot inside a drawing `width` by `height`, and the y of a value on the scale.
 * @param {{low: number, high: number, step: number}} scale @param {number} width @param {number} height
 */
function plot(scale, width, height) {
  const plotWidth = width - LEFT - RIGHT;
  const plotHeight = height - TOP - BOTTOM;
  const y = (/** @type {number} */ v) => TOP + (1 - (v - scale.low) / (scale.high - scale.low)) * plotHeight;
  return { ...scale, y, width, height, plotWidth, plotHeight };
}
/** @typedef {ReturnType<typeof plot>} Plot */

/** Positions of days and balances in a drawing `width` by `height`. @param {{balance: number}[]} days */
export function chartGeometry(days, width = W, height = H) {
  const last = days.length - 1;
  const p = plot(chartScale(days.map((d) => d.balance)), width, height);
  const x = (/** @type {number} */ i) => LEFT + (i / Math.max(1, last)) * p.plotWidth;
  const path = days.map((d, i) => `${i ? 'L' : 'M'}${x(i).toFixed(1)},${p.y(d.balance).toFixed(1)}`).join('');
  return { ...p, last, x, path };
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

/**
 * @typedef {{x: number, text: string, start?: boolean}} Label  written about its x, or from it
 *   when `start`
 */

/**
 * The labels along the bottom, leaving out any that would touch the one before it (on a narrow
 * chart only every other month, say).
 * @template {Label} L @param {L[]} labels @returns {L[]}
 */
function spaced(labels) {
  let free = -Infinity;
  return labels.filter((l) => {
    const width = l.text.length * CHAR;
    const left = l.start ? l.x : l.x - width / 2;
    if (left < free) return false;
    free = left + width + GAP;
    return true;
  });
}

/**
 * The date labels: the first day, named `first` (else by its month), and each first of a month.
 * @param {{date: string}[]} days @param {(i: number) => number} x the day's position @param {string} [first]
 */
export function dateLabels(days, x, first) {
  /** @type {(Label & {i: number})[]} */
  const labels = [];
  days.forEach((d, i) => {
    if (i && !d.date.endsWith('-01')) return;
    labels.push({ i, x: x(i), text: i ? shortMonth(d.date) : (first ?? shortMonth(d.date)), start: !i });
  });
  return spaced(labels);
}

/** The scale's grid lines with their money labels, then the labels along the bottom (spaced already). @param {SVGElement} root @param {Plot} g @param {Label[]} labels */
function axes(root, g, labels) {
  for (let v = g.low; v <= g.high + 1; v += g.step) {
    root.append(
      svg('line', { x1: LEFT, x2: LEFT + g.plotWidth, y1: g.y(v), y2: g.y(v), class: v === 0 ? 'zero' : 'grid' }),
      svg('text', { x: LEFT - 8, y: g.y(v) + 4, class: 'axis', 'text-anchor': 'end' }, moneyShort(v).replace('.00', '')),
    );
  }
  for (const l of labels) {
    root.append(svg('text', { x: l.x, y: g.height - 10, class: 'axis', 'text-anchor': l.start ? 'start' : 'middle' }, l.text));
  }
}

/**
 * A drawing at one size: `at` is the position under a view-box x; `mark` shows position i in
 * the drawing and says where its tip points; `unmark` takes the mark away.
 * @typedef {{at: (X: number) => number, mark: (i: number) => [number, number], unmark: () => void}} Drawn
 */

/**
 * What every chart shares: the SVG, drawn again whenever its box changes size; the tip; and the
 * pointer and the arrow, Home and End keys, which move a shown position from 0 to `last`.
 * @param {{cls: string, label: string, keys: string, last: number,
 *   draw: (root: SVGElement, width: number, height: number) => Drawn, tip: (i: number) => any}} chart
 *   `label` speaks for the picture, `keys` for the keys; `tip` fills the tip of position i
 */
function chartFrame({ cls, label, keys, last, draw, tip: tipOf }) {
  const root = svg('svg', { class: cls, role: 'img', 'aria-label': label });
  const tip = el('div', { class: 'tip', role: 'status', hidden: true });
  const wrap = el('div', { class: 'chart-wrap', tabindex: 0, 'aria-label': keys }, root, tip);
  let width = W;
  let height = H;
  /** @param {number} w @param {number} h */
  const redraw = (w, h) => {
    [width, height] = [w, h];
    root.setAttribute('viewBox', `0 0 ${w} ${h}`);
    root.replaceChildren();
    return draw(root, w, h);
  };
  let drawn = redraw(W, H);
  let shown = 0;
  let showing = false;

  function show(/** @type {number} */ wanted) {
    shown = Math.min(Math.max(wanted, 0), last);
    showing = true;
    const [px, py] = drawn.mark(shown);
    clear(tip, tipOf(shown));
    tip.hidden = false;
    const box = root.getBoundingClientRect();
    tip.style.left = `${Math.min(Math.max(8, (px / width) * box.width + 12), box.width - tip.offsetWidth - 8)}px`;
    tip.style.top = `${Math.max(4, (py / height) * box.height - tip.offsetHeight - 12)}px`;
  }

  function hide() {
    showing = false;
    tip.hidden = true;
    drawn.unmark();
  }

  // The style sheet fixes the height, so drawing again never resizes the box.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      const w = Math.round(root.clientWidth);
      const h = Math.round(root.clientHeight);
      if (!w || !h || (w === width && h === height)) return;
      drawn = redraw(w, h);
      if (showing) show(shown);
    }).observe(root);
  }

  root.addEventListener('pointermove', (/** @type {PointerEvent} */ e) => {
    const box = root.getBoundingClientRect();
    if (!box.width) return;
    show(drawn.at(((e.clientX - box.left) / box.width) * width));
  });
  root.addEventListener('pointerleave', hide);
  wrap.addEventListener('focus', () => show(shown));
  wrap.addEventListener('blur', hide);
  /** @type {Record<string, () => number>} */
  const KEYS = { ArrowRight: () => shown + 1, ArrowLeft: () => shown - 1, End: () => last, Home: () => 0 };
  wrap.addEventListener('keydown', (/** @type {KeyboardEvent} */ e) => {
    const to = Object.hasOwn(KEYS, e.key) ? KEYS[e.key] : null;
    if (!to) return;
    e.preventDefault();
    show(to());
  });
  return wrap;
}

/**
 * A balance line, one point a day, with the zone below zero marked.
 * @template {{date: string, balance: number}} Day
 * @param {Day[]} days
 * @param {{label: string, keys: string, today?: boolean, lowest?: number, tip?: (day: Day) => any}} options
 *   `label` speaks for the picture, `keys` for the keys; `today` says the first day is today
 *   (it is labelled so, and its tip speaks of the end of today); `lowest` marks and names that
 *   day; `tip` adds to a day's tip.
 */
export function lineChart(days, { label, keys, today = false, lowest, tip: more }) {
  const lastDay = days[days.length - 1];
  return chartFrame({
    cls: 'chart',
    label,
    keys,
    last: days.length - 1,
    draw(root, width, height) {
      const g = chartGeometry(days, width, height);
      const { x, y, last } = g;
      axes(root, g, dateLabels(days, x, today ? 'Today' : undefined));
      if (g.low < 0) {
        const top = Math.max(TOP, y(0));
        root.append(svg('rect', { x: LEFT, y: top, width: g.plotWidth, height: y(g.low) - top, class: 'below' }));
      }
      root.append(
        svg('path', { d: g.path, class: 'line' }),
        svg('text', { x: x(last) - 4, y: y(lastDay.balance) - 10, class: 'end-label', 'text-anchor': 'end' }, money(lastDay.balance)),
      );
      if (lowest != null && days[lowest]) {
        const low = days[lowest];
        const right = x(lowest) > LEFT + g.plotWidth / 2;
        root.append(
          svg('circle', { cx: x(lowest), cy: y(low.balance), r: 4, class: 'low-dot' }),
          svg(
            'text',
            { x: x(lowest) + (right ? -8 : 8), y: Math.min(y(low.balance) + 18, TOP + g.plotHeight - 4), class: 'low-label', 'text-anchor': right ? 'end' : 'start' },
            `Lowest ${money(low.balance)}, ${shortDate(low.date)}`,
          ),
        );
      }
      const cross = svg('line', { x1: 0, x2: 0, y1: TOP, y2: TOP + g.plotHeight, class: 'cross', visibility: 'hidden' });
      const dot = svg('circle', { cx: 0, cy: 0, r: 5, class: 'dot', visibility: 'hidden' });
      root.append(cross, dot);
      return {
        at: (X) => Math.round(((X - LEFT) / g.plotWidth) * last),
        mark(i) {
          const px = x(i);
          const py = y(days[i].balance);
          cross.setAttribute('x1', String(px));
          cross.setAttribute('x2', String(px));
          dot.setAttribute('cx', String(px));
          dot.setAttribute('cy', String(py));
          cross.removeAttribute('visibility');
          dot.removeAttribute('visibility');
          return [px, py];
        },
        unmark() {
          cross.setAttribute('visibility', 'hidden');
          dot.setAttribute('visibility', 'hidden');
        },
      };
    },
    tip(i) {
      const day = days[i];
      const neg = day.balance < 0;
      return [
        el('strong', { class: neg ? 'bad' : null }, money(day.balance)),
        el('span', { class: 'muted' }, i || !today ? ` ${dayLabel(day.date)}` : ' by the end of today'),
        more?.(day),
        neg && el('div', { class: 'bad small' }, 'Overdrawn'),
      ];
    },
  });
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
  const lines = groups.flatMap((g) => (g.line == null ? [] : [g.line]));
  const scale = chartScale([...totals, ...lines], true);
  const barsIn = Math.max(1, ...groups.map((x) => x.bars.length));
  const node = chartFrame({
    cls: 'chart bars',
    label,
    keys,
    last: groups.length - 1,
    draw(root, width, height) {
      const g = plot(scale, width, height);
      const { y } = g;
      const slot = g.plotWidth / Math.max(1, groups.length);
      const barWidth = Math.min(56, (slot * 0.7) / barsIn);
      const centre = (/** @type {number} */ i) => LEFT + slot * (i + 0.5);
      root.append(patternDefs(id, series.length));
      axes(root, g, spaced(groups.map((group, i) => ({ x: centre(i), text: group.label }))));
      const highlight = svg('rect', { x: 0, y: TOP, width: slot, height: g.plotHeight, class: 'slot', visibility: 'hidden' });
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
      });
      return {
        at: (X) => Math.floor((X - LEFT) / slot),
        mark(i) {
          highlight.setAttribute('x', String(LEFT + slot * i));
          highlight.removeAttribute('visibility');
          return [centre(i), TOP + g.plotHeight / 3];
        },
        unmark: () => highlight.setAttribute('visibility', 'hidden'),
      };
    },
    tip: (i) => groups[i].tip(),
  });
  return { node, id };
}
