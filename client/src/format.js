// @ts-check
// Money is whole pennies everywhere; pounds exist only in the texts made here.
import { el } from './kit.js';

export const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

const withPence = new Intl.NumberFormat('en-GB', { style: 'currency', currency: 'GBP' });
const wholePounds = new Intl.NumberFormat('en-GB', { style: 'currency', currency: 'GBP', maximumFractionDigits: 0, minimumFractionDigits: 0 });

/** @param {number} pennies */
export const money = (pennies) => withPence.format(pennies / 100);

/** @param {number} pennies */
export const moneyShort = (pennies) => (Math.abs(pennies) >= 100000 ? wholePounds.format(pennies / 100) : money(pennies));

/** @param {number} pennies */
export function signedMoney(pennies) {
  if (pennies > 0) return '+' + money(pennies);
  if (pennies < 0) return '\u2212' + money(-pennies);
  return money(0);
}

/** @param {string | null | undefined} text @returns {number | undefined} */
export function parseMoney(text) {
  const t = String(text ?? '').trim().replace(/[£,\s]/g, '').replace(/\u2212/g, '-');
  if (!/^-?\d*(\.\d{0,2})?$/.test(t) || !/\d/.test(t)) return undefined;
  const pennies = Math.round(Number(t) * 100);
  return pennies === 0 ? 0 : pennies; // never -0
}

/** @param {number} pennies */
export const moneyText = (pennies) => (pennies < 0 ? '-' : '') + (Math.abs(pennies) / 100).toFixed(2);

/** @param {string} key a month key or a date string */
export const monthLabel = (key) => `${MONTHS[Number(key.slice(5, 7)) - 1]} ${key.slice(0, 4)}`;

/**
 * A calendar date read at noon UTC and written in UTC, so no device time zone can move it.
 * @param {string} date @param {Intl.DateTimeFormatOptions} [options]
 */
export function dayLabel(date, options = { weekday: 'short', day: 'numeric', month: 'short' }) {
  return formatter(options).format(new Date(date.slice(0, 10) + 'T12:00:00Z'));
}

/** One formatter per set of options, kept: making one per date is what long lists feel. */
const formatters = new Map();
/** @param {Intl.DateTimeFormatOptions} options */
function formatter(options) {
  const key = JSON.stringify(options);
  let f = formatters.get(key);
  if (!f) formatters.set(key, (f = new Intl.DateTimeFormat('en-GB', { ...options, timeZone: 'UTC' })));
  return f;
}

/** @param {string} date */
export const shortDate = (date) => dayLabel(date, { day: 'numeric', month: 'short' });

/** @param {number} n */
export function ordinal(n) {
  const teen = n % 100 >= 11 && n % 100 <= 13;
  const suffix = teen ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' })[n % 10] || 'th';
  return n + suffix;
}

/** @param {number | null | undefined} pennies @param {Record<string, any>} [attributes] */
export const moneyInput = (pennies, attributes = {}) =>
  el('input', {
    class: 'input money-in',
    inputmode: 'decimal',
    autocomplete: 'off',
    placeholder: '0.00',
    value: pennies == null ? '' : moneyText(pennies),
    ...attributes,
  });

/**
 * The pennies typed in a money field; a sentence naming the field when they do not read as money.
 * @overload
 * @param {HTMLInputElement} input @param {string} label @param {{required: true}} options
 * @returns {number}
 */
/**
 * @overload
 * @param {HTMLInputElement} input @param {string} label @param {{required?: boolean}} [options]
 * @returns {number | undefined}
 */
/**
 * @param {HTMLInputElement} input @param {string} label @param {{required?: boolean}} [options]
 * @returns {number | undefined}
 */
export function readMoney(input, label, options = {}) {
  const text = input.value.trim();
  if (!text && !options.required) return undefined;
  const pennies = parseMoney(text);
  if (pennies === undefined) {
    input.focus();
    throw new Error(`${label}: enter an amount like 12.50.`);
  }
  return pennies;
}
