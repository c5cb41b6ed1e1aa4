// @ts-check
// The forecast's line chart: scale, grid, labels and the day tip, drawn as SVG.
import { clear, el } from '../kit.js';
import { MONTHS, dayLabel, money, moneyShort, shortDate, signedMoney } from '../format.js';

const NS = 'http://www.w3.org/2000/svg';
const W = 960;
const H = 320;
const LEFT = 64;
const WIDTH = 880;
const TOP = 16;
const HEIGHT = 272;

/** A round step near `r`: 1, 2, 2.5, 5 or 10 times a power of ten. */
export function niceStep(r) {
  const p = 10 ** Math.floor(Math.log10(Math.max(r, 1)));
  const m = r / p;
  return p * (m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10);
}

/** The balance scale: always includes zero, padded, snapped to nice steps. */
export function chartScale(balances) {
  let low = Math.min(0, ...balances);
  let high = Math.max(0, ...balances);
  if (high === low) high = low + 10000;
  const pad = (high - low) * 0.08;
  if (low < 0) low -= pad;
  high += pad;
  const step = niceStep((high - low) / 4);
  return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
}

/** Positions of days and balances in the view box. */
export function chartGeometry(days) {
  const last = days.length - 1;
  const scale = chartScale(days.map((d) => d.balance));
  const x = (i) => LEFT + (i / Math.max(1, last)) * WIDTH;
  const y = (v) => TOP + (1 - (v - scale.low) / (scale.high - scale.low)) * HEIGHT;
  const path = days.map((d, i) => `${i ? 'L' : 'M'}${x(i).toFixed(1)},${y(d.balance).toFixed(1)}`).join('');
  return { ...scale, last, x, y, path };
}

function svg(tag, attrs, text) {
  const node = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (text != null) node.textContent = text;
  return node;
}

/** @param {{date: string, balance: number, items: any[]}[]} days */
export function forecastChart(days) {
  const g = chartGeometry(days);
  const { x, y, last } = g;
  const lastDay = days[last];
  const root = svg('svg', {
    class: 'chart',
    viewBox: `0 0 ${W} ${H}`,
    role: 'img',
    'aria-label': `Forecast balance from ${money(days[0].balance)} today to ${money(lastDay.balance)} on ${shortDate(lastDay.date)}.`,
  });
  for (let v = g.low; v <= g.high + 1; v += g.step) {
    root.append(
      svg('line', { x1: LEFT, x2: LEFT + WIDTH, y1: y(v), y2: y(v), class: v === 0 ? 'zero' : 'grid' }),
      svg('text', { x: 56, y: y(v) + 4, class: 'axis', 'text-anchor': 'end' }, moneyShort(v).replace('.00', '')),
    );
  }
  days.forEach((d, i) => {
    if (i && !d.date.endsWith('-01')) return;
    const label = i ? MONTHS[Number(d.date.slice(5, 7)) - 1].slice(0, 3) : 'Today';
    root.append(svg('text', { x: x(i), y: 310, class: 'axis', 'text-anchor': i ? 'middle' : 'start' }, label));
  });
  if (g.low < 0) root.append(svg('rect', { x: LEFT, y: y(0), width: WIDTH, height: y(g.low) - y(0), class: 'below' }));
  root.append(
    svg('path', { d: g.path, class: 'line' }),
    svg('text', { x: x(last) - 4, y: y(lastDay.balance) - 10, class: 'end-label', 'text-anchor': 'end' }, money(lastDay.balance)),
  );
  const cross = svg('line', { x1: 0, x2: 0, y1: TOP, y2: TOP + HEIGHT, class: 'cross', visibility: 'hidden' });
  const dot = svg('circle', { cx: 0, cy: 0, r: 5, class: 'dot', visibility: 'hidden' });
  root.append(cross, dot);

  const tip = el('div', { class: 'tip', role: 'status', hidden: true });
  const wrap = el(
    'div',
    { class: 'chart-wrap', tabindex: 0, 'aria-label': 'Forecast chart. Use the left and right arrow keys to step through the days.' },
    root,
    tip,
  );
  let shown = 0;

  function show(wanted) {
    shown = Math.min(Math.max(wanted, 0), last);
    const day = days[shown];
    const px = x(shown);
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
      day.items.slice(0, 5).map((it) => el('div', { class: 'tip-row' }, it.name, el('span', { class: 'num' }, signedMoney(it.amount)))),
      neg && el('div', { class: 'bad small' }, 'Overdrawn'),
    );
    tip.hidden = false;
    const box = root.getBoundingClientRect();
    tip.style.left = `${Math.min(Math.max(8, (px / W) * box.width + 12), box.width - tip.offsetWidth - 8)}px`;
    tip.style.top = `${Math.max(4, (py / H) * box.height - tip.offsetHeight - 12)}px`;
  }

  function hide() {
    tip.hidden = true;
    cross.setAttribute('visibility', 'hidden');
    dot.setAttribute('visibility', 'hidden');
  }

  root.addEventListener('pointermove', (e) => {
    const box = root.getBoundingClientRect();
    if (!box.width) return;
    const X = ((e.clientX - box.left) / box.width) * W;
    show(Math.round(((X - LEFT) / WIDTH) * last));
  });
  root.addEventListener('pointerleave', hide);
  wrap.addEventListener('focus', () => show(shown));
  wrap.addEventListener('blur', hide);
  const KEYS = { ArrowRight: () => shown + 1, ArrowLeft: () => shown - 1, End: () => last, Home: () => 0 };
  wrap.addEventListener('keydown', (e) => {
    const to = KEYS[e.key];
    if (!to) return;
    e.preventDefault();
    show(to());
  });
  return wrap;
}
