// @ts-check
// The forecast's line chart: scale, grid, labels and the day tip, drawn as SVG.
import { clear, el } from '../kit.js';
import { svg } from '../charts.js';
import { MONTHS, dayLabel, money, moneyShort, shortDate, signedMoney } from '../format.js';

// The drawing's size before it knows its box; once shown it is drawn again at the size of its
// box, one unit a pixel, so its text keeps its size however narrow the window.
const W = 960;
const H = 320;
const LEFT = 64;
const RIGHT = 16;
const TOP = 16;
const BOTTOM = 32;
// Rough width of a 12 px label character, and the least room between two date labels.
const CHAR = 7.2;
const GAP = 10;

/** A round step near `r`: 1, 2, 2.5, 5 or 10 times a power of ten. @param {number} r */
export function niceStep(r) {
  const p = 10 ** Math.floor(Math.log10(Math.max(r, 1)));
  const m = r / p;
  return p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10);
}

/**
 * The balance scale, padded and snapped to nice steps. It includes zero unless that would
 * leave two thirds of the chart empty: then it starts near the balances.
 * @param {number[]} balances pence
 */
export function chartScale(balances) {
  const least = Math.min(...balances);
  const most = Math.max(...balances);
  let low = Math.min(0, least);
  let high = Math.max(0, most);
  if (least > 0 && least < most && most - least < most / 3) low = least;
  if (most < 0 && least < most && most - least < -least / 3) high = most;
  if (high === low) high = low + 10000;
  const pad = (high - low) * 0.08;
  if (low !== 0) low -= pad;
  high += pad;
  const step = niceStep((high - low) / 4);
  return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
}

/** Positions of days and balances in a drawing `width` by `height`. @param {{balance: number}[]} days */
export function chartGeometry(days, width = W, height = H) {
  const last = days.length - 1;
  const scale = chartScale(days.map((d) => d.balance));
  const plotWidth = width - LEFT - RIGHT;
  const plotHeight = height - TOP - BOTTOM;
  const x = (/** @type {number} */ i) => LEFT + (i / Math.max(1, last)) * plotWidth;
  const y = (/** @type {number} */ v) => TOP + (1 - (v - scale.low) / (scale.high - scale.low)) * plotHeight;
  const path = days.map((d, i) => `${i ? 'L' : 'M'}${x(i).toFixed(1)},${y(d.balance).toFixed(1)}`).join('');
  return { ...scale, last, x, y, path, width, height, plotWidth, plotHeight };
}

/**
 * The date labels: "Today" and each first of a month, leaving out any that would touch the one
 * before it (on a narrow chart only every other month, say).
 * @param {{date: string}[]} days @param {(i: number) => number} x the day's position
 */
export function dateLabels(days, x) {
  /** @type {{i: number, text: string}[]} */
  const labels = [];
  let free = -Infinity;
  days.forEach((d, i) => {
    if (i && !d.date.endsWith('-01')) return;
    const text = i ? MONTHS[Number(d.date.slice(5, 7)) - 1].slice(0, 3) : 'Today';
    const width = text.length * CHAR;
    const left = i ? x(i) - width / 2 : x(i);
    if (left < free) return;
    free = left + width + GAP;
    labels.push({ i, text });
  });
  return labels;
}

/** @param {{date: string, balance: number, items: any[]}[]} days */
export function forecastChart(days) {
  const lastDay = days[days.length - 1];
  const root = svg('svg', {
    class: 'chart',
    role: 'img',
    'aria-label': `Forecast balance from ${money(days[0].balance)} today to ${money(lastDay.balance)} on ${shortDate(lastDay.date)}.`,
  });
  const cross = svg('line', { x1: 0, x2: 0, y1: TOP, y2: TOP + H - TOP - BOTTOM, class: 'cross', visibility: 'hidden' });
  const dot = svg('circle', { cx: 0, cy: 0, r: 5, class: 'dot', visibility: 'hidden' });
  let g = chartGeometry(days);

  function draw(/** @type {number} */ width, /** @type {number} */ height) {
    g = chartGeometry(days, width, height);
    const { x, y, last } = g;
    root.setAttribute('viewBox', `0 0 ${width} ${height}`);
    root.replaceChildren();
    for (let v = g.low; v <= g.high + 1; v += g.step) {
      root.append(
        svg('line', { x1: LEFT, x2: LEFT + g.plotWidth, y1: y(v), y2: y(v), class: v === 0 ? 'zero' : 'grid' }),
        svg('text', { x: LEFT - 8, y: y(v) + 4, class: 'axis', 'text-anchor': 'end' }, moneyShort(v).replace('.00', '')),
      );
    }
    for (const { i, text } of dateLabels(days, x)) {
      root.append(svg('text', { x: x(i), y: height - 10, class: 'axis', 'text-anchor': i ? 'middle' : 'start' }, text));
    }
    if (g.low < 0) {
      const top = Math.max(TOP, y(0));
      root.append(svg('rect', { x: LEFT, y: top, width: g.plotWidth, height: y(g.low) - top, class: 'below' }));
    }
    cross.setAttribute('y2', String(TOP + g.plotHeight));
    root.append(
      svg('path', { d: g.path, class: 'line' }),
      svg('text', { x: x(last) - 4, y: y(lastDay.balance) - 10, class: 'end-label', 'text-anchor': 'end' }, money(lastDay.balance)),
      cross,
      dot,
    );
  }
  draw(W, H);

  const tip = el('div', { class: 'tip', role: 'status', hidden: true });
  const wrap = el(
    'div',
    { class: 'chart-wrap', tabindex: 0, 'aria-label': 'Forecast chart. Use the left and right arrow keys to step through the days.' },
    root,
    tip,
  );
  let shown = 0;
  let showing = false;

  function show(/** @type {number} */ wanted) {
    shown = Math.min(Math.max(wanted, 0), g.last);
    showing = true;
    const day = days[shown];
    const px = g.x(shown);
    const py = g.y(day.balance);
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
      el('span', { class: 'muted' }, shown ? ` ${dayLabel(day.date)}` : ' by the end of today'),
      day.items.slice(0, 5).map((it) => el('div', { class: 'tip-row' }, it.name, el('span', { class: 'num' }, signedMoney(it.amount)))),
      neg && el('div', { class: 'bad small' }, 'Overdrawn'),
    );
    tip.hidden = false;
    const box = root.getBoundingClientRect();
    tip.style.left = `${Math.min(Math.max(8, (px / g.width) * box.width + 12), box.width - tip.offsetWidth - 8)}px`;
    tip.style.top = `${Math.max(4, (py / g.height) * box.height - tip.offsetHeight - 12)}px`;
  }

  function hide() {
    showing = false;
    tip.hidden = true;
    cross.setAttribute('visibility', 'hidden');
    dot.setAttribute('visibility', 'hidden');
  }

  // Drawn again at the size of its box; the style sheet fixes the height, so this never resizes it.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      const width = Math.round(root.clientWidth);
      const height = Math.round(root.clientHeight);
      if (!width || !height || (width === g.width && height === g.height)) return;
      draw(width, height);
      if (showing) show(shown);
    }).observe(root);
  }

  root.addEventListener('pointermove', (/** @type {PointerEvent} */ e) => {
    const box = root.getBoundingClientRect();
    if (!box.width) return;
    const X = ((e.clientX - box.left) / box.width) * g.width;
    show(Math.round(((X - LEFT) / g.plotWidth) * g.last));
  });
  root.addEventListener('pointerleave', hide);
  wrap.addEventListener('focus', () => show(shown));
  wrap.addEventListener('blur', hide);
  /** @type {Record<string, () => number>} */
  const KEYS = { ArrowRight: () => shown + 1, ArrowLeft: () => shown - 1, End: () => g.last, Home: () => 0 };
  wrap.addEventListener('keydown', (/** @type {KeyboardEvent} */ e) => {
    const to = Object.hasOwn(KEYS, e.key) ? KEYS[e.key] : null;
    if (!to) return;
    e.preventDefault();
    show(to());
  });
  return wrap;
}
