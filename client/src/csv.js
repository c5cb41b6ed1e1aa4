// @ts-check
// CSV as the service's transactions export writes it: a byte order mark (so spreadsheets read
// "£" right), CRLF line ends, cells quoted when they must be, and text a spreadsheet would run
// as a formula made inert.

/** One text cell. @param {unknown} text */
export function csvCell(text) {
  let cell = String(text ?? '');
  if (/^[=+\-@\t\r]/.test(cell)) cell = `'${cell}`;
  return /[",\r\n]/.test(cell) ? `"${cell.replace(/"/g, '""')}"` : cell;
}

/** Pence as plain pounds: -1234 -> "-12.34"; a number we wrote, so never made inert. @param {number} pennies */
export function pounds(pennies) {
  const size = Math.abs(pennies);
  return `${pennies < 0 ? '-' : ''}${Math.floor(size / 100)}.${String(size % 100).padStart(2, '0')}`;
}

/**
 * The file: a header row, then rows whose cells are texts (made safe) or pence (as pounds).
 * @param {string[]} header @param {(string | {pence: number} | number)[][]} rows
 */
export function csvBlob(header, rows) {
  const cell = (/** @type {string | {pence: number} | number} */ v) => (typeof v === 'number' ? String(v) : typeof v === 'string' ? csvCell(v) : pounds(v.pence));
  const lines = [header.map(csvCell), ...rows.map((r) => r.map(cell))].map((r) => r.join(',') + '\r\n');
  return new Blob(['\uFEFF', ...lines], { type: 'text/csv;charset=utf-8' });
}
