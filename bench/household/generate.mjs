#!/usr/bin/env node
// A synthetic UK household over ten years, written as the statement files its banks would give,
// with the truth about every transaction beside them. Deterministic from the seed.
//
//   node bench/household/generate.mjs [--seed 1] [--years 10] [--start 2016-01-01] [--out DIR]
//
// DIR/current, DIR/savings, DIR/card hold one statement file per month (current-account files
// reach three days back into the month before, as downloads by date range do, so they overlap);
// DIR/truth.json holds each transaction's true category (a starter category name), the transfer
// pairs, the regular payments and what each file covers.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  addDays, args, categoryNames, csvCell, dayOf, dmy, here, iso, lastDay, money, pad, randomness, ymdCompact,
} from './common.mjs';

const seed = Number(args.seed ?? 1);
const years = Number(args.years ?? 10);
const start = new Date(`${args.start ?? '2016-01-01'}T00:00:00Z`);
const out = args.out ?? join(here, 'out');

// --- randomness and dates ------------------------------------------------------------------
const { rand, chance, pick, between, around } = randomness(seed);

const end = lastDay(start, years);
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const dMonY = (d, sep) => `${pad(d.getUTCDate())}${sep}${MONTHS[d.getUTCMonth()]}${sep}${d.getUTCFullYear()}`;
const weekend = (d) => d.getUTCDay() === 0 || d.getUTCDay() === 6;
const nextWorkingDay = (d) => { while (weekend(d)) d = addDays(d, 1); return d; };
const previousWorkingDay = (d) => { while (weekend(d)) d = addDays(d, -1); return d; };

// --- the household ---------------------------------------------------------------------------
const accounts = [
  { id: 'current', name: 'Current account', kind: 'current', opening_pence: 125000 },
  { id: 'savings', name: 'Savings', kind: 'savings', opening_pence: 500000 },
  { id: 'card', name: 'Credit card', kind: 'credit_card', opening_pence: 0 },
];
const transactions = [];
const regular = [];
const transfers = [];
let nextId = 1;

function add(account, date, amount, payee, description, category, extra = {}) {
  if (date < start || date > end) return null;
  if (category !== null && !categoryNames.has(category)) throw new Error(`not a starter category: ${category}`);
  const tx = { id: `t${nextId++}`, account, date: iso(date), amount, payee, description, category,
               type: extra.type ?? (amount < 0 ? 'DEB' : 'CR'), transfer_pair: null, regular: extra.regular ?? null };
  transactions.push(tx);
  return tx;
}
function transfer(from, to, date, amount, outText, inText) {
  const a = add(from, date, -amount, '', outText, null, { type: 'TFR' });
  const b = add(to, date, amount, '', inText, null, { type: 'TFR' });
  if (!a || !b) return;
  a.transfer_pair = b.id;
  b.transfer_pair = a.id;
  transfers.push([a.id, b.id]);
}

// Shops with the ways banks write them: {n} store number, {t} town, {d} date, {r} reference.
const towns = ['LEEDS', 'LONDON', 'YORK', 'HARROGATE', 'WAKEFIELD', 'MANCHESTER'];
const merchants = {
  Groceries: [
    ['Tesco', ['TESCO STORES {n}', 'TESCO STORES {n} {t}', 'TESCO PFS {n}', 'CARD PAYMENT TO TESCO STORES {n} ON {d}']],
    ["Sainsbury's", ["SAINSBURY'S S/MKT {t}", 'SAINSBURYS S/MKTS {n}', "J SAINSBURY PLC {t}"]],
    ['Asda', ['ASDA STORES {n}', 'ASDA SUPERSTORE {t}']],
    ['Aldi', ['ALDI {n} {t}', 'ALDI STORES']],
    ['Lidl', ['LIDL GB {t}', 'LIDL {n}']],
    ['Morrisons', ['WM MORRISON {t}', 'MORRISONS {n}']],
    ['Co-op', ['CO-OP GROUP {n}', 'CO OP FOOD {t}']],
    ['M&S', ['M&S SIMPLY FOOD {t}', 'MARKS & SPENCER {n}']],
  ],
  'Eating out': [
    ['Costa', ['COSTA COFFEE {n}', 'COSTA {t}']], ['Pret A Manger', ['PRET A MANGER {t}', 'PRET{r}']],
    ['Greggs', ['GREGGS PLC {n}', 'GREGGS {t}']], ["Nando's", ['NANDOS {t}']], ['Wagamama', ['WAGAMAMA {n}']],
  ],
  Takeaways: [['Deliveroo', ['DELIVEROO', 'DELIVEROO.CO.UK {r}']], ['Just Eat', ['JUST EAT.CO.UK LTD']],
              ['Uber Eats', ['UBER *EATS {r}', 'UBER EATS']]],
  Transport: [['TfL', ['TFL TRAVEL CH', 'TFL.GOV.UK/CP']], ['Trainline', ['TRAINLINE.COM {r}']],
              ['Shell', ['SHELL {t}', 'SHELL {n}']], ['BP', ['BP {t} SERVICE STN']], ['Uber', ['UBER *TRIP {r}']],
              ['Northern', ['NORTHERN TRAINS {t}']]],
  Shopping: [['Amazon', ['AMAZON.CO.UK*{r}', 'AMZNMKTPLACE', 'AMAZON.CO.UK']], ['Argos', ['ARGOS LTD {n}']],
             ['Primark', ['PRIMARK {t}']], ['John Lewis', ['JOHN LEWIS {n}', 'JOHN LEWIS PLC']]],
  Household: [['B&Q', ['B & Q {n}', 'B&Q {t}']], ['IKEA', ['IKEA LTD {t}']], ['Dunelm', ['DUNELM {n}']]],
  Health: [['Boots', ['BOOTS {n}', 'BOOTS THE CHEMIST {t}']], ['Lloyds Pharmacy', ['LLOYDS PHARMACY {n}']]],
  'Personal care': [['Toni & Guy', ['TONI&GUY {t}']], ['Superdrug', ['SUPERDRUG {n}']]],
  Entertainment: [['Odeon', ['ODEON CINEMAS {t}']], ['Ticketmaster', ['TICKETMASTER UK']], ['Vue', ['VUE BSL LTD']]],
  Gifts: [['Moonpig', ['MOONPIG.COM']], ['Interflora', ['INTERFLORA {r}']]],
};
function noisy(template) {
  return template.replace('{n}', String(between(1000, 9999))).replace('{t}', pick(towns))
    .replace('{r}', Math.floor(rand() * 36 ** 6).toString(36).toUpperCase().padStart(6, '0'))
    .replace('{d}', `${pad(between(1, 28))}-${pad(between(1, 12))}`);
}
function spend(day, category, typicalPounds, cardShare, spread) {
  const [payee, templates] = pick(merchants[category]);
  const account = chance(cardShare) ? 'card' : 'current';
  const tx = add(account, day, -around(typicalPounds, spread), payee, noisy(pick(templates)), category, { type: 'DEB' });
  // Now and then something goes back and is refunded.
  if (tx && ['Shopping', 'Household', 'Groceries'].includes(category) && chance(0.03)) {
    const size = chance(0.5) ? -tx.amount : Math.round(-tx.amount * (0.2 + rand() * 0.6));
    add(account, addDays(day, between(3, 20)), size, payee, `${tx.description} REFUND`, category, { type: 'CR' });
  }
}

// Regular payments: amounts that change over time, on a day rule.
function plan(id, payee, category, account, type, texts, day, amountFor, months = null) {
  const amounts = [];
  regular.push({ id, payee, category, account, day_of_month: day, amounts });
  for (let y = start.getUTCFullYear(); y <= end.getUTCFullYear(); ++y) {
    for (let m = 0; m < 12; ++m) {
      if (months && !months.includes(m)) continue;
      let date = dayOf(y, m, day);
      date = amountFor.paidEarly ? previousWorkingDay(date) : nextWorkingDay(date);
      const amount = amountFor(y - start.getUTCFullYear(), m, y);
      if (amount === 0) continue;
      const last = amounts.at(-1);
      if (date >= start && date <= end && (!last || last.amount_pence !== amount))
        amounts.push({ from: iso(date), amount_pence: amount });
      add(account, date, amount, payee, pick(texts), category, { type, regular: id });
    }
  }
}
const grow = (base, rate, yearIndex) => Math.round(base * (1 + rate) ** yearIndex);
const priced = (history) => (_, m, y) => {
  let price = 0;
  for (const [fromYear, fromMonth, p] of history) if (y > fromYear || (y === fromYear && m >= fromMonth)) price = p;
  return -price;
};

const salary = (yi, m) => grow(245000, 0.03, yi) + (m === 2 ? 50000 : 0);
salary.paidEarly = true;
plan('salary', 'Acme Ltd', 'Salary', 'current', 'BGC', ['ACME LTD SALARY', 'ACME LTD', 'BGC ACME LTD SAL'], 25, salary);
plan('rent', 'J Smith (landlord)', 'Rent or mortgage', 'current', 'SO', ['J SMITH RENT', 'SO J SMITH LANDLORD'], 1,
     (yi) => -grow(95000, 0.02, yi));
plan('council-tax', 'Leeds City Council', 'Council tax', 'current', 'DD', ['LEEDS CITY COUNCIL', 'LEEDS CC CTAX'], 1,
     (yi) => -grow(14500, 0.045, yi), [0, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
plan('energy', 'Octopus Energy', 'Energy', 'current', 'DD', ['OCTOPUS ENERGY', 'OCTOPUS ENERGY LTD'], 15,
     (yi, m, y) => -(y >= 2022 && y <= 2023 ? 16500 : grow(8200, 0.03, yi)));
plan('water', 'Yorkshire Water', 'Water', 'current', 'DD', ['YORKSHIRE WATER'], 20, (yi) => -grow(3400, 0.04, yi));
plan('broadband', 'Virgin Media', 'Phone and internet', 'current', 'DD', ['VIRGIN MEDIA', 'VIRGIN MEDIA PYMTS'], 5,
     (yi) => -grow(4500, 0.05, yi));
plan('mobile', 'EE', 'Phone and internet', 'current', 'DD', ['EE LIMITED', 'EE & T-MOBILE'], 18, () => -1800);
plan('home-insurance', 'Aviva', 'Insurance', 'current', 'DD', ['AVIVA INSURANCE', 'AVIVA INS LTD'], 8,
     (yi) => -grow(1650, 0.06, yi));
plan('netflix', 'Netflix', 'Subscriptions', 'card', 'DEB', ['NETFLIX.COM', 'NETFLIX.COM AMSTERDAM'], 3,
     priced([[2000, 0, 599], [2017, 9, 749], [2019, 0, 899], [2022, 2, 1099], [2024, 3, 1299]]));
plan('spotify', 'Spotify', 'Subscriptions', 'card', 'DEB', ['SPOTIFY P1A2B3C4', 'Spotify UK'], 10,
     priced([[2000, 0, 999], [2023, 6, 1099], [2024, 4, 1199]]));
plan('gym', 'PureGym', 'Subscriptions', 'current', 'DD', ['PUREGYM LTD'], 19,
     priced([[2000, 0, 1999], [2020, 3, 0], [2021, 4, 2199]]));
plan('interest', 'Savings interest', 'Other income', 'savings', 'CR', ['INTEREST'], 31,
     (yi) => grow(180, 0.15, yi));

// Day by day: shops, travel, cash, the odd windfall; transfers to savings and the card paid off.
let cardOwedAtMonthEnd = 0;
for (let day = start; day <= end; day = addDays(day, 1)) {
  const m = day.getUTCMonth();
  if (chance(0.38)) spend(day, 'Groceries', 38, 0.3, 0.6);
  if (chance(0.22)) spend(day, 'Eating out', 9, 0.4, 0.6);
  if (chance(0.06)) spend(day, 'Takeaways', 24, 0.5, 0.3);
  if (chance(0.14)) spend(day, 'Transport', 11, 0.3, 0.7);
  if (chance(0.08)) spend(day, 'Shopping', 28, 0.6, 0.8);
  if (chance(0.025)) spend(day, 'Household', 40, 0.5, 0.7);
  if (chance(0.03)) spend(day, 'Health', 9, 0.2, 0.5);
  if (chance(0.02)) spend(day, 'Personal care', 22, 0.2, 0.3);
  if (chance(0.025)) spend(day, 'Entertainment', 18, 0.5, 0.5);
  if ((m === 11 && chance(0.08)) || chance(0.008)) spend(day, 'Gifts', 30, 0.6, 0.5);
  if (chance(0.05)) add('current', day, -pick([1000, 2000, 3000, 5000]), 'Cash', `CASH ${pick(['LINK', 'NOTEMACHINE'])} ${pick(towns)} ${between(10, 99)}`, 'Cash', { type: 'CPT' });
  if (m === 6 && day.getUTCDate() === 10) add('card', day, -around(600, 0.3), 'easyJet', `EASYJET ${noisy('{r}')}`, 'Holidays');
  if (m === 6 && day.getUTCDate() === 12) add('card', day, -around(450, 0.3), 'Booking.com', 'BOOKING.COM HOTEL', 'Holidays');
  if (chance(0.004)) add('current', day, around(60, 0.6), 'Vinted', 'VINTED PAYOUT', 'Other income', { type: 'FPI' });
  if (m === 5 && day.getUTCDate() === 14 && chance(0.5)) add('current', day, around(180, 0.5), 'HMRC', 'HMRC TAX REFUND', 'Other income', { type: 'BGC' });
  if (day.getUTCDate() === 26) transfer('current', 'savings', day, chance(0.8) ? 30000 : 15000, 'TRANSFER TO SAVINGS', 'TRANSFER FROM CURRENT ACC');
  if (m === 7 && day.getUTCDate() === 1) transfer('savings', 'current', day, 80000, 'TRANSFER TO CURRENT ACC', 'TRANSFER FROM SAVINGS');
  if (day.getUTCDate() === 20 && cardOwedAtMonthEnd > 0)
    transfer('current', 'card', day, cardOwedAtMonthEnd, 'CREDIT CARD PAYMENT', 'PAYMENT RECEIVED - THANK YOU');
  if (addDays(day, 1).getUTCDate() === 1) {
    const owed = -transactions.filter((t) => t.account === 'card' && t.date <= iso(day)).reduce((s, t) => s + t.amount, 0);
    cardOwedAtMonthEnd = Math.max(0, owed);
  }
}

// Oldest first; a day keeps the order things were added (income before spending on payday).
transactions.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
const balanceAfter = new Map();
for (const acc of accounts) {
  let bal = acc.opening_pence;
  for (const t of transactions) if (t.account === acc.id) balanceAfter.set(t.id, (bal += t.amount));
}

// --- statement files -------------------------------------------------------------------------
const pounds = (p) => `${p < 0 ? '-' : ''}£${Math.abs(p / 100).toLocaleString('en-GB', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
const files = [];

function openingOf(account, fromIso) {
  const acc = accounts.find((a) => a.id === account);
  let bal = acc.opening_pence;
  for (const t of transactions) if (t.account === account && t.date < fromIso) bal += t.amount;
  return bal;
}

const writers = {
  // The big banks' eight columns, newest first.
  'csv-debit-credit'(rows) {
    const lines = ['Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance'];
    for (const t of [...rows].reverse())
      lines.push([dmy(new Date(t.date)), t.type, "'11-22-33", '12345678', csvCell(t.description),
                  t.amount < 0 ? money(-t.amount) : '', t.amount > 0 ? money(t.amount) : '', money(balanceAfter.get(t.id))].join(','));
    return Buffer.from(lines.join('\r\n') + '\r\n', 'utf8');
  },
  // Paid out and paid in with pound signs, a preamble, a brought-forward line and a total;
  // Windows-1252, as older exports are.
  'csv-paid-out-in'(rows, from, to, opening) {
    const lines = ['Account Name:,MR J SMITH', 'Account Number:,11-22-33 12345678',
                   `Statement period:,${dMonY(from, ' ')} to ${dMonY(to, ' ')}`, '',
                   'Date,Type,Description,Paid out,Paid in,Balance',
                   `${dMonY(from, ' ')},,BALANCE BROUGHT FORWARD,,,${csvCell(pounds(opening))}`];
    let out = 0, inn = 0;
    for (const t of rows) {
      if (t.amount < 0) out -= t.amount; else inn += t.amount;
      lines.push([dMonY(new Date(t.date), ' '), t.type, csvCell(t.description), t.amount < 0 ? csvCell(pounds(-t.amount)) : '',
                  t.amount > 0 ? csvCell(pounds(t.amount)) : '', csvCell(pounds(balanceAfter.get(t.id)))].join(','));
    }
    lines.push('', `Total,,,${csvCell(pounds(out))},${csvCell(pounds(inn))},`);
    return Buffer.from(lines.join('\r\n') + '\r\n', 'latin1');
  },
  'ofx-sgml'(rows, from, to, opening, closing) {
    const body = rows.map((t) => `<STMTTRN><TRNTYPE>${t.amount < 0 ? 'DEBIT' : 'CREDIT'}<DTPOSTED>${ymdCompact(new Date(t.date))}<TRNAMT>${money(t.amount)}<FITID>${t.id}<NAME>${t.description.replaceAll('&', '&amp;').replaceAll('<', '&lt;')}</STMTTRN>`);
    return Buffer.from(['OFXHEADER:100', 'DATA:OFXSGML', 'VERSION:102', 'SECURITY:NONE', 'ENCODING:USASCII', 'CHARSET:1252',
      'COMPRESSION:NONE', 'OLDFILEUID:NONE', 'NEWFILEUID:NONE', '', '<OFX>',
      '<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>' + ymdCompact(to) + '<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>',
      '<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>',
      '<STMTRS><CURDEF>GBP<BANKACCTFROM><BANKID>112233<ACCTID>12345678<ACCTTYPE>CHECKING</BANKACCTFROM>',
      `<BANKTRANLIST><DTSTART>${ymdCompact(from)}<DTEND>${ymdCompact(to)}`, ...body,
      `</BANKTRANLIST><LEDGERBAL><BALAMT>${money(closing)}<DTASOF>${ymdCompact(to)}</LEDGERBAL>`,
      '</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>', ''].join('\r\n'), 'utf8');
  },
  qif(rows) {
    const lines = ['!Type:Bank'];
    for (const t of rows) lines.push(`D${dmy(new Date(t.date))}`, `T${money(t.amount)}`, `P${t.description}`, '^');
    return Buffer.from(lines.join('\n') + '\n', 'utf8');
  },
  // One signed column, a BOM, 14-Mar-2025 dates.
  'csv-signed'(rows) {
    const lines = ['Date,Description,Amount,Balance'];
    for (const t of rows) lines.push([dMonY(new Date(t.date), '-'), csvCell(t.description), money(t.amount), money(balanceAfter.get(t.id))].join(','));
    return Buffer.from('\ufeff' + lines.join('\n') + '\n', 'utf8');
  },
  // A card export: money out shown positive, no balance.
  'csv-card'(rows) {
    const lines = ['Date,Date entered,Reference,Description,Amount'];
    for (const t of rows)
      lines.push([dmy(new Date(t.date)), dmy(addDays(new Date(t.date), 1)), t.id.toUpperCase(), csvCell(t.description), money(-t.amount)].join(','));
    return Buffer.from(lines.join('\n') + '\n', 'utf8');
  },
  'qfx-xml'(rows, from, to, opening, closing) {
    const body = rows.map((t) => `      <STMTTRN><TRNTYPE>${t.amount < 0 ? 'DEBIT' : 'CREDIT'}</TRNTYPE><DTPOSTED>${ymdCompact(new Date(t.date))}</DTPOSTED><TRNAMT>${money(t.amount)}</TRNAMT><FITID>${t.id}</FITID><NAME>${t.description.replaceAll('&', '&amp;').replaceAll('<', '&lt;')}</NAME></STMTTRN>`);
    return Buffer.from(['<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
      '<?OFX OFXHEADER="200" VERSION="220" SECURITY="NONE" OLDFILEUID="NONE" NEWFILEUID="NONE"?>', '<OFX>',
      `<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS><DTSERVER>${ymdCompact(to)}</DTSERVER><LANGUAGE>ENG</LANGUAGE></SONRS></SIGNONMSGSRSV1>`,
      '<CREDITCARDMSGSRSV1><CCSTMTTRNRS><TRNUID>1</TRNUID><STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>',
      '<CCSTMTRS><CURDEF>GBP</CURDEF><CCACCTFROM><ACCTID>4111********1111</ACCTID></CCACCTFROM>',
      `<BANKTRANLIST><DTSTART>${ymdCompact(from)}</DTSTART><DTEND>${ymdCompact(to)}</DTEND>`, ...body, '</BANKTRANLIST>',
      `<LEDGERBAL><BALAMT>${money(closing)}</BALAMT><DTASOF>${ymdCompact(to)}</DTASOF></LEDGERBAL>`,
      '</CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1>', '</OFX>', ''].join('\n'), 'utf8');
  },
};
const extension = { 'ofx-sgml': 'ofx', 'qfx-xml': 'qfx', qif: 'qif' };
// Which layout each account's bank gives, by year of the ten (banks change their exports).
function layoutFor(account, yearIndex) {
  if (account === 'savings') return 'csv-signed';
  if (account === 'card') return yearIndex < 6 ? 'csv-card' : 'qfx-xml';
  return ['csv-debit-credit', 'csv-paid-out-in', 'ofx-sgml', 'qif'][Math.min(3, Math.floor(yearIndex / 2.5))];
}

for (const acc of accounts) mkdirSync(join(out, acc.id), { recursive: true });
for (const acc of accounts) {
  for (let y = start.getUTCFullYear(); y <= end.getUTCFullYear(); ++y) {
    for (let m = 0; m < 12; ++m) {
      const monthStart = new Date(Date.UTC(y, m, 1));
      if (monthStart > end || new Date(Date.UTC(y, m + 1, 0)) < start) continue;
      const from = acc.id === 'current' && monthStart > start ? addDays(monthStart, -3) : monthStart;
      const to = new Date(Date.UTC(y, m + 1, 0)) > end ? end : new Date(Date.UTC(y, m + 1, 0));
      const rows = transactions.filter((t) => t.account === acc.id && t.date >= iso(from) && t.date <= iso(to));
      if (rows.length === 0) continue;
      const layout = layoutFor(acc.id, y - start.getUTCFullYear());
      const opening = openingOf(acc.id, iso(from));
      const closing = rows.reduce((s, t) => s + t.amount, opening);
      const name = `${acc.id}/${y}-${pad(m + 1)}.${extension[layout] ?? (layout === 'qif' ? 'qif' : 'csv')}`;
      writeFileSync(join(out, name), writers[layout](rows, from, to, opening, closing));
      files.push({ path: name, account: acc.id, layout, from: iso(from), to: iso(to), rows: rows.length,
                   opening_pence: opening, closing_pence: closing, ids: rows.map((t) => t.id) });
    }
  }
}

const truth = {
  seed, start: iso(start), end: iso(end), accounts, regular_payments: regular, transfer_pairs: transfers, files,
  transactions: transactions.map(({ type, ...t }) => t),
};
writeFileSync(join(out, 'truth.json'), JSON.stringify(truth, null, 1));
console.log(`${transactions.length} transactions, ${files.length} statement files, ${transfers.length} transfer pairs -> ${out}`);
