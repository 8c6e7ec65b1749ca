// Prints the bookings that an independent MT940 reader finds in a file, one
// line each: value date (YYYY-MM-DD), amount in cents, customer reference.
// Usage: node peer_bookings.mjs <mt940js|swift-parser|lib-fints> <file>
// The file is read as ISO 8859-1, as banks write MT940. A reader that
// refuses the file prints one line "refused<TAB>reason" and exits 0.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
const [peer, file] = process.argv.slice(2);
const text = readFileSync(file, 'latin1');

const isoDate = (d) => {
  if (!d) return '';
  if (typeof d === 'string') return d.slice(0, 10);
  const date = d instanceof Date ? d : new Date(d);
  return date.toISOString().slice(0, 10);
};
const cents = (amount) => Math.round(Number(amount) * 100);

async function bookings() {
  if (peer === 'mt940js') {
    const mt940 = require('mt940js');
    // It refuses a statement whose bookings do not add up to its balances.
    const statements = new mt940.Parser().parse(text);
    return statements.flatMap((s) => s.transactions.map((t) => [t.date, t.amount, t.reference]));
  }
  if (peer === 'swift-parser') {
    const parser = require('@centrapay/swift-parser');
    const statements = parser.parse({ type: 'mt940', data: text });
    return statements.flatMap((s) => s.transactions.map((t) => [t.date, t.amount, t.reference]));
  }
  if (peer === 'lib-fints') {
    const { Mt940Parser } = await import('lib-fints');
    const statements = new Mt940Parser(text).parse();
    return statements.flatMap((s) => s.transactions.map((t) => [t.valueDate, t.amount, t.customerReference]));
  }
  throw new Error(`unknown reader ${peer}`);
}

try {
  const rows = await bookings();
  for (const [valueDate, amount, reference] of rows)
    console.log([isoDate(valueDate), cents(amount), reference ?? ''].join('\t'));
} catch (failure) {
  console.log(`refused\t${String(failure.message ?? failure).split('\n')[0]}`);
}
