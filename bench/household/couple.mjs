#!/usr/bin/env node
// A second synthetic UK household, unlike generate.mjs's on purpose: a couple in Sheffield with a
// joint account for the bills, a personal account each at other banks, a joint credit card and
// savings. Alex is paid monthly, Sam every four weeks. Water is quarterly; the TV licence, car
// tax and both insurances yearly; energy follows the seasons and the phone bill carries extras.
// Payments move off weekends and England and Wales bank holidays (salaries before, bills after).
//
// The banks write differently and change how they write: the joint account exports CSV with a
// payee column until mid-2023 and OFX (name and memo) after, with the other format every third
// month; Alex's bank gives CSV in odd months
// and OFX in even ones; Sam's bank rewords its descriptions from July 2024; the card switches
// from a CSV without balances to QFX. Every download reaches a few days back into the month
// before, so neighbouring files overlap and the overlap is often written in two styles.
//
//   node bench/household/couple.mjs [--seed 1] [--years 6] [--start 2021-01-01] [--out DIR]
//
// DIR/truth.json has the same shape as generate.mjs's (each transaction's true category, the
// transfer pairs, the regular payments, the files in the order they are imported), and more:
// each transaction's `statement_payee` and `statement_description` as the service holds them
// (from the first file that brings it in), each regular payment's `freq` and the name a person
// would give it, and each file's transaction `ids`, oldest first.
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  addDays, args, categoryNames, csvCell, dayOf, dmy, here, iso, lastDay, money, pad, randomness, ymdCompact,
} from './common.mjs';

const seed = Number(args.seed ?? 1);
const years = Number(args.years ?? 6);
const start = new Date(`${args.start ?? '2021-01-01'}T00:00:00Z`);
const out = args.out ?? join(here, 'out-couple');

const exceptions = JSON.parse(readFileSync(join(here, '../../service/data/bank-holidays-exceptions.json'), 'utf8'));

// --- randomness and dates ------------------------------------------------------------------
const { rand, chance, pick, between, around } = randomness(seed * 7919 + 17);

const end = lastDay(start, years);
const MON = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

// England and Wales bank holidays: the usual rules, then the years they were moved or added.
function easter(y) {
  const a = y % 19, b = Math.floor(y / 100), c = y % 100, d = Math.floor(b / 4), e = b % 4;
  const f = Math.floor((b + 8) / 25), g = Math.floor((b - f + 1) / 3), h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4), k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7, m = Math.floor((a + 11 * h + 22 * l) / 451);
  const month = Math.floor((h + l - 7 * m + 114) / 31), day = ((h + l - 7 * m + 114) % 31) + 1;
  return new Date(Date.UTC(y, month - 1, day));
}
const holidays = new Set();
for (let y = start.getUTCFullYear() - 1; y <= end.getUTCFullYear() + 1; ++y) {
  const days = [];
  const sub = (d) => { while (d.getUTCDay() === 0 || d.getUTCDay() === 6) d = addDays(d, 1); return d; };
  const firstMonday = (m) => { let d = new Date(Date.UTC(y, m, 1)); while (d.getUTCDay() !== 1) d = addDays(d, 1); return d; };
  const lastMonday = (m) => { let d = new Date(Date.UTC(y, m + 1, 0)); while (d.getUTCDay() !== 1) d = addDays(d, -1); return d; };
  days.push(sub(new Date(Date.UTC(y, 0, 1))));
  days.push(addDays(easter(y), -2), addDays(easter(y), 1), firstMonday(4), lastMonday(4), lastMonday(7));
  const xmas = sub(new Date(Date.UTC(y, 11, 25)));
  let boxing = sub(new Date(Date.UTC(y, 11, 26)));
  if (iso(boxing) === iso(xmas)) boxing = addDays(boxing, 1);
  days.push(xmas, boxing);
  for (const d of days) holidays.add(iso(d));
}
for (const m of exceptions.moved) { holidays.delete(m.from); holidays.add(m.to); }
for (const x of exceptions.extra) holidays.add(x.date);
const working = (d) => d.getUTCDay() !== 0 && d.getUTCDay() !== 6 && !holidays.has(iso(d));
const after = (d) => { while (!working(d)) d = addDays(d, 1); return d; };
const before = (d) => { while (!working(d)) d = addDays(d, -1); return d; };

// --- the household ---------------------------------------------------------------------------
const accounts = [
  { id: 'joint', name: 'Joint account', kind: 'current', opening_pence: 184000 },
  { id: 'alex', name: "Alex's account", kind: 'current', opening_pence: 62000 },
  { id: 'sam', name: "Sam's account", kind: 'current', opening_pence: 41000 },
  { id: 'card', name: 'Joint credit card', kind: 'credit_card', opening_pence: 0 },
  { id: 'savings', name: 'Joint savings', kind: 'savings', opening_pence: 650000 },
];
const transactions = [];
const regular = [];
const transfers = [];
let nextId = 1;

// `m` is what the statements say about it: `name` (the merchant as banks print it), `brand` (the
// name an app-style bank shows), `kind` (card, dd, so, credit, transfer, cash), `town`, `ref`.
function add(account, date, amount, payee, category, m, extra = {}) {
  if (date < start || date > end) return null;
  if (category !== null && !categoryNames.has(category)) throw new Error(`not a starter category: ${category}`);
  const tx = { id: `u${nextId++}`, account, date: iso(date), amount, payee, category, m,
               transfer_pair: null, regular: extra.regular ?? null };
  transactions.push(tx);
  return tx;
}
function transfer(from, to, date, lag, amount, outM, inM) {
  const a = add(from, date, -amount, '', null, outM);
  const b = add(to, addDays(date, lag), amount, '', null, inM);
  if (!a || !b) { if (a) transactions.splice(transactions.indexOf(a), 1); if (b) transactions.splice(transactions.indexOf(b), 1); return; }
  a.transfer_pair = b.id;
  b.transfer_pair = a.id;
  transfers.push([a.id, b.id]);
}

const towns = ['SHEFFIELD', 'ROTHERHAM', 'CHESTERFIELD', 'DONCASTER', 'BAKEWELL', 'LEEDS'];
// [brand, category, typical pounds, spread, [statement names]]
const shops = {
  groceries: [
    ["Sainsbury's", 'Groceries', 42, 0.6, ['SAINSBURYS S/MKT {n}', "SAINSBURY'S {n}", 'JS ONLINE GROCERY'], 'J SAINSBURY PLC'],
    ['Waitrose', 'Groceries', 35, 0.6, ['WAITROSE {n}', 'WAITROSE & PARTNERS'], 'JOHN LEWIS PARTNERSHIP'],
    ['Co-op', 'Groceries', 12, 0.6, ['CO-OP GROUP {n}', 'COOP FOOD {n}']],
    ['Iceland', 'Groceries', 28, 0.5, ['ICELAND {n}'], 'ICELAND FOODS LTD'],
    ['Tesco', 'Groceries', 30, 0.7, ['TESCO EXPRESS {n}', 'TESCO STORES {n}']],
    ['Abbeydale Deli', 'Groceries', 14, 0.5, ['ABBEYDALE DELI']],
    ['Broadfield Butchers', 'Groceries', 18, 0.4, ['BROADFIELD BUTCHERS']],
  ],
  eating: [
    ['Costa', 'Eating out', 4, 0.4, ['COSTA COFFEE {n}'], 'WHITBREAD COSTA'], ['Caffe Nero', 'Eating out', 4, 0.4, ['CAFFE NERO {n}']],
    ['Greggs', 'Eating out', 4, 0.4, ['GREGGS {n}']], ['Tamper', 'Eating out', 9, 0.5, ['TAMPER COFFEE']],
    ['The Fat Cat', 'Eating out', 16, 0.5, ['THE FAT CAT']], ['Pizza Express', 'Eating out', 38, 0.4, ['PIZZA EXPRESS {n}']],
    ['Nandos', 'Eating out', 30, 0.4, ['NANDOS {n}']], ['Wetherspoon', 'Eating out', 14, 0.5, ['JD WETHERSPOON {n}']],
  ],
  takeaways: [
    ['Just Eat', 'Takeaways', 24, 0.3, ['JUST EAT.CO.UK LTD', 'JUST-EAT'], 'JUSTEAT'], ['Deliveroo', 'Takeaways', 26, 0.3, ['DELIVEROO'], 'ROOFOODS LTD'],
    ['Dominos', 'Takeaways', 22, 0.3, ['DOMINOS PIZZA {n}']], ['Golden Wok', 'Takeaways', 21, 0.3, ['GOLDEN WOK']],
  ],
  transport: [
    ['Stagecoach', 'Transport', 5, 0.4, ['STAGECOACH BUS', 'STAGECOACH YORKSHIRE']], ['Northern', 'Transport', 9, 0.6, ['NORTHERN TRAINS {n}']],
    ['Esso', 'Transport', 55, 0.3, ['ESSO {n}'], 'EG GROUP ESSO'], ['BP', 'Transport', 58, 0.3, ['BP {n}']],
    ['Sheffield parking', 'Transport', 4, 0.5, ['SHEFFIELD CC PARKING', 'RINGGO']], ['Uber', 'Transport', 12, 0.5, ['UBER *TRIP'], 'UBR* PENDING.UBER.COM'],
  ],
  shopping: [
    ['Amazon', 'Shopping', 24, 0.8, ['AMAZON.CO.UK*{r}', 'AMZNMKTPLACE*{r}'], 'AMZN MKTP UK'], ['John Lewis', 'Shopping', 60, 0.7, ['JOHN LEWIS {n}']],
    ['Next', 'Shopping', 40, 0.6, ['NEXT RETAIL {n}']], ['Waterstones', 'Shopping', 15, 0.4, ['WATERSTONES {n}']],
    ['Decathlon', 'Shopping', 30, 0.6, ['DECATHLON UK']],
  ],
  household: [
    ['B&Q', 'Household', 35, 0.7, ['B&Q {n}']], ['Dunelm', 'Household', 30, 0.6, ['DUNELM {n}']],
    ['Wilko', 'Household', 9, 0.5, ['WILKO {n}']], ['Pets at Home', 'Household', 22, 0.4, ['PETS AT HOME {n}']],
  ],
  health: [['Boots', 'Health', 9, 0.5, ['BOOTS {n}']], ['Specsavers', 'Health', 60, 0.5, ['SPECSAVERS']]],
  care: [['Barbers', 'Personal care', 16, 0.2, ['HEADLINES BARBERS']], ['Superdrug', 'Personal care', 8, 0.4, ['SUPERDRUG {n}']]],
  fun: [['Showroom', 'Entertainment', 22, 0.3, ['SHOWROOM CINEMA']], ['Ticketmaster', 'Entertainment', 48, 0.4, ['TICKETMASTER UK']],
        ['Ponds Forge', 'Entertainment', 7, 0.3, ['PONDS FORGE SIV']]],
  gifts: [['Moonpig', 'Gifts', 6, 0.3, ['MOONPIG.COM']], ['Card Factory', 'Gifts', 5, 0.4, ['CARD FACTORY {n}']]],
};
function fill(template) {
  return template.replace('{n}', String(between(100, 9999)))
    .replace('{r}', Math.floor(rand() * 36 ** 6).toString(36).toUpperCase().padStart(6, '0'));
}
function spend(day, group, account) {
  const [brand, category, typical, spread, names, alias] = pick(shops[group]);
  const name = fill(pick(names));
  // `alias`: the name some exports give the merchant instead (its company, its processor).
  const tx = add(account, day, -around(typical, spread), brand, category, { kind: 'card', name, brand, alias, town: pick(towns) });
  // The same coffee twice in a day now and then: two real rows with the same text.
  if (tx && group === 'eating' && chance(0.03)) add(account, day, tx.amount, brand, category, { ...tx.m });
  if (tx && (group === 'shopping' || group === 'household') && chance(0.04))
    add(account, addDays(day, between(3, 15)), -tx.amount, brand, category, { ...tx.m, refund: true });
}

// Regular payments. `when(y, m)` gives the nominal date (or null), `amount(date, k)` the signed
// pence; `shift` moves a date off weekends and holidays.
function series(id, name, category, account, freq, m, dates, amountFor) {
  const entry = { id, name, payee: name, category, account, freq, amounts: [] };
  regular.push(entry);
  let k = 0;
  for (const d of dates) {
    const amount = amountFor(d, k++);
    if (!amount) continue;
    if (d >= start && d <= end && entry.amounts.at(-1)?.amount_pence !== amount)
      entry.amounts.push({ from: iso(d), amount_pence: amount });
    add(account, d, amount, name, category, { ...m, name: fill(typeof m.name === 'function' ? m.name(d) : m.name) }, { regular: id });
  }
}
function monthly(day, shift, months = null) {
  const out = [];
  for (let y = start.getUTCFullYear(); y <= end.getUTCFullYear(); ++y)
    for (let mo = 0; mo < 12; ++mo) {
      if (months && !months.includes(mo)) continue;
      out.push(shift(dayOf(y, mo, day)));
    }
  return out;
}
function every(days, first, shift = (d) => d) {
  const out = [];
  for (let d = first; d <= end; d = addDays(d, days)) out.push(shift(d));
  return out;
}
const yearIndex = (d) => d.getUTCFullYear() - start.getUTCFullYear();
const byYear = (list) => (d) => -list[Math.min(list.length - 1, yearIndex(d))];
const seasonal = (d) => {
  const mo = d.getUTCMonth();
  const winter = [0, 1, 11].includes(mo) ? 1 : [2, 10].includes(mo) ? 0.7 : [3, 9].includes(mo) ? 0.45 : 0.15;
  const tariff = d.getUTCFullYear() === 2022 || d.getUTCFullYear() === 2023 ? 1.7 : 1;
  return -Math.round((7400 + 11500 * winter) * tariff + between(-900, 900));
};

// The joint account's bills.
series('mortgage', 'Nationwide mortgage', 'Rent or mortgage', 'joint', 'monthly',
       { kind: 'dd', name: 'NATIONWIDE BS', ofx: 'NBS MORTGAGES', ref: 'MORTGAGE 4471 2283' }, monthly(1, after),
       (d) => (d < new Date(Date.UTC(2023, 4, 1)) ? -104560 : -131220));
series('council-tax', 'Sheffield City Council', 'Council tax', 'joint', 'monthly',
       { kind: 'dd', name: (d) => (d.getUTCFullYear() % 2 ? 'SHEFFIELD CITY COUNCIL' : 'SHEFFIELD CC'), ofx: 'SCC REVENUES', ref: 'CTAX 4001 2345' },
       monthly(1, after, [0, 3, 4, 5, 6, 7, 8, 9, 10, 11]),
       (d) => -Math.round(16350 * 1.049 ** (yearIndex(d) - (d.getUTCMonth() < 3 ? 1 : 0))));
series('energy', 'E.ON Next', 'Energy', 'joint', 'monthly', { kind: 'dd', name: 'E.ON NEXT', ref: 'EN 8800 1923' },
       monthly(14, after), seasonal);
series('water', 'Yorkshire Water', 'Water', 'joint', 'quarterly', { kind: 'dd', name: 'YORKSHIRE WATER', ref: 'YW 550012' },
       monthly(5, after, [0, 3, 6, 9]), (d) => -Math.round(11800 * 1.06 ** yearIndex(d)));
series('broadband', 'Sky', 'Phone and internet', 'joint', 'monthly', { kind: 'dd', name: 'SKY DIGITAL', ofx: 'SKY UK LIMITED', ref: '4410 2218' },
       monthly(22, after), byYear([4800, 4800, 5200, 5200, 5500, 5500, 5900]));
series('tv-licence', 'TV Licence', 'Insurance', 'joint', 'yearly', { kind: 'dd', name: 'TV LICENCE MBP', ref: 'TVL 81234567' },
       monthly(12, after, [8]), byYear([15900, 15900, 15900, 16950, 17450, 17450, 18000]));
series('home-insurance', 'Direct Line home insurance', 'Insurance', 'joint', 'yearly',
       { kind: 'dd', name: 'DIRECT LINE INS', ref: 'HOME 7719020' }, monthly(3, after, [11]),
       byYear([28140, 30220, 34418, 33125, 36060, 35410, 37000]));
series('car-insurance', 'Admiral car insurance', 'Insurance', 'joint', 'yearly',
       { kind: 'card', name: 'ADMIRAL INSURANCE', town: 'CARDIFF' }, monthly(18, (d) => d, [5]),
       byYear([51288, 47820, 61230, 68845, 59910, 62200, 64000]));
series('car-tax', 'Car tax', 'Transport', 'joint', 'yearly', { kind: 'dd', name: 'DVLA-YK19 XPM', ref: 'VEHICLE TAX' },
       monthly(1, after, [2]), byYear([15500, 16500, 18000, 19000, 19500, 19500, 20000]));
series('nursery', 'Busy Bees nursery', 'Childcare', 'joint', 'monthly', { kind: 'so', name: 'BUSY BEES', ref: 'FEES ROSIE M' },
       monthly(1, after).filter((d) => d < new Date(Date.UTC(2024, 8, 1))), (d) => -Math.round(84500 * 1.04 ** yearIndex(d)));
series('child-benefit', 'Child benefit', 'Benefits', 'joint', 'four_weekly', { kind: 'credit', name: 'HMRC CHILD BENEFIT', ofx: 'HMRC CHB', ref: '11223344' },
       every(28, new Date(Date.UTC(2021, 0, 12))), (d) => Math.round(8400 * 1.031 ** yearIndex(d)));
series('prime', 'Amazon Prime', 'Subscriptions', 'card', 'yearly', { kind: 'card', name: 'AMAZON PRIME*{r}', town: 'AMAZON.CO.UK' },
       monthly(7, (d) => d, [1]), byYear([7900, 7900, 9500, 9500, 9500, 9500, 9500]));
series('netflix', 'Netflix', 'Subscriptions', 'card', 'monthly', { kind: 'card', name: 'NETFLIX.COM', town: 'LOS GATOS' },
       monthly(9, (d) => d), (d) => (d < new Date(Date.UTC(2023, 9, 1)) ? -1099 : -1299));
series('disney', 'Disney+', 'Subscriptions', 'card', 'monthly', { kind: 'card', name: 'DISNEY PLUS', town: 'LONDON' },
       monthly(27, (d) => d), (d) => (d < new Date(Date.UTC(2024, 0, 1)) ? -799 : -899));
series('interest', 'Savings interest', 'Other income', 'savings', 'monthly', { kind: 'credit', name: 'GROSS INTEREST', ref: '' },
       monthly(28, (d) => d), () => between(600, 1900));
// Alex's account.
series('alex-salary', 'Salary (Hartley & Webb)', 'Salary', 'alex', 'monthly',
       { kind: 'credit', name: 'HARTLEY & WEBB LLP', ref: 'SALARY' }, monthly(28, before),
       (d) => Math.round(268000 * 1.035 ** yearIndex(d)) + (d.getUTCMonth() === 2 ? 42000 : 0));
series('alex-phone', 'Vodafone', 'Phone and internet', 'alex', 'monthly', { kind: 'dd', name: 'VODAFONE LTD', ref: 'VF 0778 1234' },
       monthly(11, after), () => -(2700 + (chance(0.6) ? 0 : between(150, 900))));
series('alex-gym', 'The Gym Group', 'Subscriptions', 'alex', 'monthly', { kind: 'card', name: 'THE GYM GROUP', town: 'SHEFFIELD' },
       monthly(3, (d) => d), (d) => (d < new Date(Date.UTC(2023, 0, 1)) ? -2199 : -2499));
// Sam's account.
series('sam-pay', 'Pay (Sheffield Teaching Hospitals)', 'Salary', 'sam', 'four_weekly',
       { kind: 'credit', name: 'STH NHS FT', ref: 'PAY' }, every(28, new Date(Date.UTC(2021, 0, 21)), before),
       (d) => Math.round(193000 * 1.03 ** yearIndex(d) * (1 + between(-40, 60) / 1000)));
series('sam-phone', 'giffgaff', 'Phone and internet', 'sam', 'monthly', { kind: 'card', name: 'GIFFGAFF', town: 'UXBRIDGE' },
       monthly(6, (d) => d), (d) => (d < new Date(Date.UTC(2022, 5, 1)) ? -1000 : -1200));
series('sam-spotify', 'Spotify', 'Subscriptions', 'sam', 'monthly', { kind: 'card', name: 'SPOTIFY P{r}', town: 'STOCKHOLM' },
       monthly(16, (d) => d), (d) => (d < new Date(Date.UTC(2023, 6, 1)) ? -1099 : -1199));
series('sam-union', 'Unison', 'Other spending', 'sam', 'monthly', { kind: 'dd', name: 'UNISON', ref: 'MEMBERSHIP 88231' },
       monthly(15, after), byYear([1650, 1690, 1720, 1760, 1800, 1850, 1900]));

// Money between the household's own accounts.
for (const d of monthly(29, before)) transfer('alex', 'joint', d, 0, 175000,
  { kind: 'transfer', name: 'JOINT ACCOUNT', ref: 'BILLS', brand: 'Joint account' }, { kind: 'credit', name: 'A MORGAN', ref: 'BILLS' });
for (const d of every(28, new Date(Date.UTC(2021, 0, 22)), after)) transfer('sam', 'joint', d, 0, 110000,
  { kind: 'transfer', name: 'S MORGAN JOINT', ref: 'HOUSE' }, { kind: 'credit', name: 'S MORGAN', ref: 'HOUSE' });
for (const d of monthly(30, before)) transfer('alex', 'savings', d, 0, 80000,
  { kind: 'so', name: 'MORGAN SAVINGS', ref: 'ALEX SAVE', brand: 'Savings' }, { kind: 'credit', name: 'A MORGAN', ref: 'ALEX SAVE' });
for (const d of every(28, new Date(Date.UTC(2021, 0, 25)), after)) transfer('sam', 'savings', d, 0, 50000,
  { kind: 'transfer', name: 'MORGAN SAVINGS', ref: 'SAM SAVE' }, { kind: 'credit', name: 'S MORGAN', ref: 'SAM SAVE' });
for (const d of monthly(3, after)) transfer('joint', 'savings', d, 0, 25000,
  { kind: 'so', name: 'MORGAN SAVINGS', ref: '40-11-22 71234567' }, { kind: 'credit', name: 'FROM JOINT ACCOUNT', ref: '' });

// Day by day. The card is paid from the joint account in full each month; Alex and Sam settle
// small shared costs between their own accounts now and then; friends pay Sam back.
let cardOwed = 0;
for (let day = start; day <= end; day = addDays(day, 1)) {
  const m = day.getUTCMonth();
  if (chance(0.20)) spend(day, 'groceries', 'card');
  if (chance(0.10)) spend(day, 'groceries', chance(0.5) ? 'alex' : 'sam');
  if (chance(0.18)) spend(day, 'eating', pick(['alex', 'sam', 'card']));
  if (chance(0.05)) spend(day, 'takeaways', pick(['alex', 'sam', 'card']));
  if (chance(0.16)) spend(day, 'transport', pick(['alex', 'sam', 'sam', 'card']));
  if (chance(0.07)) spend(day, 'shopping', pick(['alex', 'sam', 'card']));
  if (chance(0.03)) spend(day, 'household', 'card');
  if (chance(0.025)) spend(day, 'health', pick(['alex', 'sam']));
  if (chance(0.02)) spend(day, 'care', pick(['alex', 'sam']));
  if (chance(0.025)) spend(day, 'fun', pick(['alex', 'sam', 'card']));
  if ((m === 11 && chance(0.1)) || chance(0.01)) spend(day, 'gifts', pick(['alex', 'sam', 'card']));
  if (chance(0.04)) add(pick(['alex', 'sam']), day, -pick([1000, 2000, 3000]), 'Cash', 'Cash', { kind: 'cash', name: `${pick(['LINK', 'NOTEMACHINE', 'HSBC'])} ${pick(towns)}` });
  if (m === 7 && day.getUTCDate() === 4) add('card', day, -around(700, 0.3), 'Jet2', 'Holidays', { kind: 'card', name: 'JET2.COM', town: 'LEEDS' });
  if (m === 7 && day.getUTCDate() === 6) add('card', day, -around(900, 0.3), 'Center Parcs', 'Holidays', { kind: 'card', name: 'CENTER PARCS', town: 'NOTTINGHAM' });
  if (m === 7 && day.getUTCDate() === 2) transfer('savings', 'joint', day, 0, 150000, { kind: 'transfer', name: 'TO JOINT ACCOUNT', ref: '' }, { kind: 'credit', name: 'MORGAN SAVINGS', ref: 'HOLIDAY' });
  if (chance(0.03)) {
    const amount = between(8, 45) * 100;
    const [from, to] = chance(0.5) ? ['alex', 'sam'] : ['sam', 'alex'];
    transfer(from, to, day, 0, amount, { kind: 'transfer', name: to === 'sam' ? 'S MORGAN' : 'A MORGAN', ref: pick(['PIZZA', 'THANKS', 'TICKETS', 'HALF']) },
             { kind: 'credit', name: from === 'sam' ? 'S MORGAN' : 'A MORGAN', ref: pick(['PIZZA', 'THANKS', 'TICKETS', 'HALF']) });
  }
  if (chance(0.012)) add('sam', day, between(10, 40) * 100, 'Friend', 'Other income', { kind: 'credit', name: pick(['J WALKER', 'P OKAFOR', 'L CHEN']), ref: pick(['TICKETS', 'DINNER', 'PETROL']) });

  if (day.getUTCDate() === 24 && cardOwed > 0) {
    const pay = after(day);
    transfer('joint', 'card', pay, 1, cardOwed, { kind: 'dd', name: 'NORTHBANK CARD', ref: 'CARD PAYMENT' }, { kind: 'credit', name: 'PAYMENT RECEIVED', ref: 'THANK YOU' });
  }
  if (addDays(day, 1).getUTCDate() === 1)
    cardOwed = Math.max(0, -transactions.filter((t) => t.account === 'card' && t.date <= iso(day)).reduce((s, t) => s + t.amount, 0));
}

transactions.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
const balanceAfter = new Map();
for (const acc of accounts) {
  let bal = acc.opening_pence;
  for (const t of transactions) if (t.account === acc.id) balanceAfter.set(t.id, (bal += t.amount));
}

// --- how each bank writes a transaction ------------------------------------------------------
const dd = (d) => pad(d.getUTCDate());
const dMon = (d) => `${dd(d)}${MON[d.getUTCMonth()]}`;
const sam2024 = new Date(Date.UTC(2024, 6, 1));
const words = {
  // The joint account's CSV: a payee column and a reference.
  jointCsv(t) {
    const m = t.m, d = new Date(t.date);
    if (m.kind === 'card') return { payee: m.name, description: `CD 4471 ${dMon(d)}${String(d.getUTCFullYear()).slice(2)}${m.refund ? ' REFUND' : ''}` };
    if (m.kind === 'credit' || m.kind === 'transfer') return { payee: m.name, description: m.ref };
    return { payee: m.name, description: m.ref ?? '' };
  },
  // The same bank's OFX: the name, and a memo in its long style.
  jointOfx(t) {
    const m = t.m, d = new Date(t.date);
    // `ofx`: some payers are named differently in this export (the name on the mandate).
    const name = (m.ofx ?? m.alias ?? m.name).slice(0, 32);
    if (m.kind === 'card') return { name, memo: `CARD PAYMENT TO ${m.alias ?? m.name} ON ${dd(d)} ${MON[d.getUTCMonth()]}${m.refund ? ' REFUND' : ''}` };
    if (m.kind === 'dd') return { name, memo: `DIRECT DEBIT ${m.ref ?? ''}`.trim() };
    if (m.kind === 'so') return { name, memo: `STANDING ORDER ${m.ref ?? ''}`.trim() };
    if (m.kind === 'credit') return { name, memo: `BANK CREDIT ${m.ref ?? ''}`.trim() };
    return { name, memo: m.ref ?? '' };
  },
  // Alex's bank: a tidy name beside the card text; its OFX puts the name first, then the text.
  alexCsv(t) {
    const m = t.m;
    if (m.kind === 'card') return { payee: m.brand ?? titleCase(m.name), description: `${m.name} ${m.town} GB${m.refund ? ' REFUND' : ''}` };
    if (m.kind === 'cash') return { payee: 'Cash', description: `CASH ${m.name}` };
    return { payee: m.brand ?? titleCase(m.name), description: [m.name, m.ref].filter(Boolean).join(' ') };
  },
  alexOfx(t) {
    const m = t.m;
    if (m.kind === 'card') return { name: (m.brand ?? m.name).toUpperCase(), memo: `${m.alias ?? m.name} ${m.town} GB${m.refund ? ' REFUND' : ''}` };
    if (m.kind === 'cash') return { name: 'CASH WITHDRAWAL', memo: m.name };
    return { name: m.name, memo: [m.kind === 'dd' ? 'DD' : m.kind === 'credit' ? 'BGC' : 'FPO', m.ref].filter(Boolean).join(' ') };
  },
  // Sam's bank: one description, which it rewords from July 2024.
  samCsv(t) {
    const m = t.m, d = new Date(t.date), yy = String(d.getUTCFullYear()).slice(2);
    const fresh = d >= sam2024;
    if (m.kind === 'card') return { description: fresh ? `CARD ${dMon(d)} ${m.alias ?? m.name} ${m.town} GB${m.refund ? ' RFD' : ''}` : `POS 4921 ${dMon(d)}${yy} ${m.name}${m.refund ? ' REFUND' : ''}` };
    if (m.kind === 'cash') return { description: fresh ? `ATM ${dMon(d)} ${m.name}` : `CASH ${m.name} ${dMon(d)}` };
    if (m.kind === 'dd') return { description: fresh ? `D/D ${m.name}` : `DIRECT DEBIT ${m.name} ${m.ref ?? ''}`.trim() };
    if (m.kind === 'credit') return { description: fresh ? `CREDIT ${m.name} ${m.ref ?? ''}`.trim() : `BANK CREDIT ${m.name} ${m.ref ?? ''}`.trim() };
    return { description: fresh ? `TO ${m.name} ${m.ref ?? ''}`.trim() : `FASTER PAYMENT TO ${m.name} REF ${m.ref ?? ''}`.trim() };
  },
  // The card's CSV names the merchant as the till does; its QFX as the card network does.
  card(t) {
    const m = t.m;
    return { name: m.name.slice(0, 32), memo: m.kind === 'credit' ? `${m.ref ?? ''}` : `${m.town ?? ''} GBR` };
  },
  cardQfx(t) {
    const m = t.m;
    return { name: (m.alias ?? m.name).slice(0, 32), memo: m.kind === 'credit' ? `${m.ref ?? ''}` : `${m.town ?? ''} GBR` };
  },
  savings(t) {
    const m = t.m;
    return { description: [m.name, m.ref].filter(Boolean).join(' ') };
  },
};
function titleCase(s) {
  return s.toLowerCase().replace(/\b([a-z])/g, (c) => c.toUpperCase());
}
// The text the service keeps from a file: payee and description (OFX: name, then memo).
const asRead = (w) => (w.name !== undefined ? { payee: '', description: w.memo && w.memo !== w.name ? `${w.name} ${w.memo}` : w.name }
                                            : { payee: w.payee ?? '', description: w.description ?? '' });

// --- statement files -------------------------------------------------------------------------
const xml = (s) => s.replaceAll('&', '&amp;').replaceAll('<', '&lt;');
function openingOf(account, fromIso) {
  let bal = accounts.find((a) => a.id === account).opening_pence;
  for (const t of transactions) if (t.account === account && t.date < fromIso) bal += t.amount;
  return bal;
}
function ofx(rows, from, to, closing, acct, render, card = false) {
  const body = rows.map((t) => {
    const w = render(t);
    return `<STMTTRN><TRNTYPE>${t.amount < 0 ? 'DEBIT' : 'CREDIT'}<DTPOSTED>${ymdCompact(new Date(t.date))}<TRNAMT>${money(t.amount)}<FITID>${acct}${t.id}<NAME>${xml(w.name)}${w.memo ? `<MEMO>${xml(w.memo)}` : ''}</STMTTRN>`;
  });
  const from_ = card ? '<CCACCTFROM><ACCTID>5412********7790</CCACCTFROM>' : `<BANKACCTFROM><BANKID>309634<ACCTID>${acct}<ACCTTYPE>CHECKING</BANKACCTFROM>`;
  const wrap = card ? ['<CREDITCARDMSGSRSV1><CCSTMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><CCSTMTRS><CURDEF>GBP',
                       '</CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1>']
                    : ['<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS><STMTRS><CURDEF>GBP',
                       '</STMTRS></STMTTRNRS></BANKMSGSRSV1>'];
  return Buffer.from(['OFXHEADER:100', 'DATA:OFXSGML', 'VERSION:102', 'SECURITY:NONE', 'ENCODING:USASCII', 'CHARSET:1252',
    'COMPRESSION:NONE', 'OLDFILEUID:NONE', 'NEWFILEUID:NONE', '', '<OFX>',
    `<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>${ymdCompact(to)}<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>`,
    wrap[0], from_, `<BANKTRANLIST><DTSTART>${ymdCompact(from)}<DTEND>${ymdCompact(to)}`, ...body,
    `</BANKTRANLIST><LEDGERBAL><BALAMT>${money(closing)}<DTASOF>${ymdCompact(to)}</LEDGERBAL>`, wrap[1], '</OFX>', ''].join('\r\n'), 'utf8');
}
const layouts = {
  // Whoever downloads it that month: mostly CSV until mid-2023 and OFX after, the other every third month.
  joint: (d) => ((d < new Date(Date.UTC(2023, 6, 1))) === (d.getUTCMonth() % 3 !== 2) ? 'csv-payee-reference' : 'ofx-name-memo'),
  alex: (d) => (d.getUTCMonth() % 2 === 0 ? 'csv-name-description' : 'ofx-bank'),
  sam: () => 'csv-money-out-in',
  card: (d) => (d < new Date(Date.UTC(2024, 5, 1)) ? 'csv-card' : 'qfx-card'),
  savings: () => 'csv-signed',
};
const writers = {
  'csv-payee-reference'(rows) {
    const lines = ['Date,Type,Payee,Reference,Amount,Balance'];
    for (const t of rows) {
      const w = words.jointCsv(t);
      const type = { card: 'DEB', dd: 'DD', so: 'SO', credit: 'BGC', transfer: 'TFR', cash: 'CPT' }[t.m.kind] ?? 'DEB';
      lines.push([dmy(new Date(t.date)), type, csvCell(w.payee), csvCell(w.description), money(t.amount), money(balanceAfter.get(t.id))].join(','));
    }
    return { bytes: Buffer.from(lines.join('\r\n') + '\r\n', 'utf8'), read: (t) => asRead(words.jointCsv(t)) };
  },
  'ofx-name-memo'(rows, from, to, opening, closing) {
    return { bytes: ofx(rows, from, to, closing, '71230011', words.jointOfx), read: (t) => asRead(words.jointOfx(t)) };
  },
  'csv-name-description'(rows) {
    // Newest first, as this bank's app exports.
    const lines = ['Date,Name,Description,Amount,Balance'];
    for (const t of [...rows].reverse()) {
      const w = words.alexCsv(t);
      lines.push([t.date, csvCell(w.payee), csvCell(w.description), money(t.amount), money(balanceAfter.get(t.id))].join(','));
    }
    return { bytes: Buffer.from(lines.join('\n') + '\n', 'utf8'), read: (t) => asRead(words.alexCsv(t)) };
  },
  'ofx-bank'(rows, from, to, opening, closing) {
    return { bytes: ofx(rows, from, to, closing, '20446912', words.alexOfx), read: (t) => asRead(words.alexOfx(t)) };
  },
  'csv-money-out-in'(rows) {
    const lines = ['Date,Description,Money out,Money in,Balance'];
    for (const t of [...rows].reverse()) {
      const w = words.samCsv(t);
      lines.push([dmy(new Date(t.date)), csvCell(w.description), t.amount < 0 ? money(-t.amount) : '', t.amount > 0 ? money(t.amount) : '',
                  money(balanceAfter.get(t.id))].join(','));
    }
    return { bytes: Buffer.from(lines.join('\r\n') + '\r\n', 'utf8'), read: (t) => asRead(words.samCsv(t)) };
  },
  'csv-card'(rows) {
    const lines = ['Date,Description,Amount'];
    for (const t of rows) {
      const w = words.card(t);
      lines.push([dmy(new Date(t.date)), csvCell(`${w.name} ${t.m.town ?? ''}`.trim()), money(-t.amount)].join(','));
    }
    return { bytes: Buffer.from(lines.join('\n') + '\n', 'utf8'),
             read: (t) => ({ payee: '', description: `${words.card(t).name} ${t.m.town ?? ''}`.trim() }) };
  },
  'qfx-card'(rows, from, to, opening, closing) {
    return { bytes: ofx(rows, from, to, closing, 'card', words.cardQfx, true), read: (t) => asRead(words.cardQfx(t)) };
  },
  'csv-signed'(rows) {
    const lines = ['Date,Description,Amount,Balance'];
    for (const t of rows) lines.push([dmy(new Date(t.date)), csvCell(words.savings(t).description), money(t.amount), money(balanceAfter.get(t.id))].join(','));
    return { bytes: Buffer.from(lines.join('\n') + '\n', 'utf8'), read: (t) => asRead(words.savings(t)) };
  },
};
const extension = { 'ofx-name-memo': 'ofx', 'ofx-bank': 'ofx', 'qfx-card': 'qfx' };
// How far back each bank's monthly download reaches into the month before.
const reach = { joint: 6, alex: 4, sam: 3, card: 2, savings: 0 };

const files = [];
const imported = new Map();  // transaction id -> the text of the first file that brings it in
for (const acc of accounts) mkdirSync(join(out, acc.id), { recursive: true });
for (let y = start.getUTCFullYear(); y <= end.getUTCFullYear(); ++y) {
  for (let m = 0; m < 12; ++m) {
    const monthStart = new Date(Date.UTC(y, m, 1));
    if (monthStart > end) continue;
    for (const acc of accounts) {
      const from = monthStart > start ? addDays(monthStart, -reach[acc.id]) : monthStart;
      const to = new Date(Date.UTC(y, m + 1, 0)) > end ? end : new Date(Date.UTC(y, m + 1, 0));
      const rows = transactions.filter((t) => t.account === acc.id && t.date >= iso(from) && t.date <= iso(to));
      if (rows.length === 0) continue;
      const layout = layouts[acc.id](monthStart);
      const opening = openingOf(acc.id, iso(from));
      const closing = rows.reduce((s, t) => s + t.amount, opening);
      const written = writers[layout](rows, from, to, opening, closing);
      const name = `${acc.id}/${y}-${pad(m + 1)}.${extension[layout] ?? 'csv'}`;
      writeFileSync(join(out, name), written.bytes);
      for (const t of rows) if (!imported.has(t.id)) imported.set(t.id, written.read(t));
      files.push({ path: name, account: acc.id, layout, from: iso(from), to: iso(to), rows: rows.length,
                   opening_pence: opening, closing_pence: closing, ids: rows.map((t) => t.id) });
    }
  }
}

const truth = {
  generator: 'couple', seed, start: iso(start), end: iso(end), accounts, regular_payments: regular, transfer_pairs: transfers, files,
  transactions: transactions.map(({ m, ...t }) => ({ ...t, description: imported.get(t.id).description,
                                                     statement_payee: imported.get(t.id).payee,
                                                     statement_description: imported.get(t.id).description })),
};
writeFileSync(join(out, 'truth.json'), JSON.stringify(truth, null, 1));
console.log(`${transactions.length} transactions, ${files.length} statement files, ${transfers.length} transfer pairs, ${regular.length} regular payments -> ${out}`);
