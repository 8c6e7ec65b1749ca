// Prints the holdings that an independent MT535 reader (lib-fints) finds in
// a file, one line each: ISIN, quantity in units, price, currency ("%" for
// a percentage price), holding value and date (YYYY-MM-DD); empty where
// the reader has none. A reader that refuses the file prints one line
// "refused<TAB>reason" and exits 0.
// Usage: node peer_holdings.mjs <file>
import { readFileSync } from 'node:fs';

const [file] = process.argv.slice(2);
const text = readFileSync(file, 'latin1');

const number = (value) => (value === undefined || Number.isNaN(value) ? '' : String(value));
const day = (date) => {
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
};

try {
  const { Mt535Parser } = await import('lib-fints');
  const statement = new Mt535Parser(text).parse();
  for (const h of statement.holdings)
    console.log([h.isin ?? '', number(h.amount), number(h.price), h.currency ?? '', number(h.value), day(h.date)].join('\t'));
} catch (failure) {
  console.log(`refused\t${String(failure.message ?? failure).split('\n')[0]}`);
}
