// Prints the statement fields that an independent MT940 reader finds in a
// file, one line each: a key and its value, separated by a tab.
//   s<N>.account    the account identification as the reader keeps it
//   s<N>.number     the statement number (leading zeros dropped)
//   s<N>.opening    opening balance: YYYY-MM-DD, amount in cents, currency
//   s<N>.closing    closing balance, the same
//   t<N>.value      value date of the N-th statement line of the file
//   t<N>.entry      entry date (YYYY-MM-DD), empty when the reader has none
//   t<N>.amount     amount in cents, negative for debits
//   t<N>.type       transaction type (e.g. NTRF)
//   t<N>.reference  customer reference
//   t<N>.bankref    bank reference
// Statements and lines are counted from 1 in file order. A value a reader
// does not give is left out. Usage: node peer_fields.mjs <reader> <file>...;
// each file's fields follow a line "file<TAB>path", and a reader that refuses
// the file prints "refused<TAB>reason" there. Many files in one run, since
// starting node is what a file costs.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
const [peer, ...files] = process.argv.slice(2);

const isoDate = (d) => {
  if (d === undefined || d === null || d === '') return undefined;
  const date = d instanceof Date ? d : new Date(d);
  return Number.isNaN(date.getTime()) ? undefined : date.toISOString().slice(0, 10);
};
const cents = (amount) => (amount === undefined || amount === null || amount === '' ? undefined : Math.round(Number(amount) * 100));
const number = (n) => {
  if (n === undefined || n === null) return undefined;
  const first = String(typeof n === 'object' ? n.statement : n).split('/')[0];
  return first === '' ? undefined : String(Number(first));
};
const balance = (date, amount, currency) => {
  const day = isoDate(date);
  const value = cents(amount);
  return day === undefined || value === undefined ? undefined : `${day} ${value} ${currency ?? ''}`;
};

// Each reader's statements in one plain form.
async function statements(text) {
  if (peer === 'mt940js' || peer === 'swift-parser') {
    const found = peer === 'mt940js'
      ? new (require('mt940js').Parser)().parse(text)
      : require('@centrapay/swift-parser').parse({ type: 'mt940', data: text });
    return found.map((s) => ({
      account: s.accountIdentification,
      number: number(s.number),
      opening: balance(s.openingBalanceDate, s.openingBalance, s.currency),
      closing: balance(s.closingBalanceDate, s.closingBalance, s.currency),
      lines: s.transactions.map((t) => ({
        value: isoDate(t.date), entry: isoDate(t.entryDate), amount: cents(t.amount),
        type: t.transactionType, reference: t.reference, bankref: t.bankReference,
      })),
    }));
  }
  if (peer === 'lib-fints') {
    const { Mt940Parser } = await import('lib-fints');
    return new Mt940Parser(text).parse().map((s) => ({
      account: s.account,
      number: number(s.number),
      opening: s.openingBalance && balance(s.openingBalance.date, s.openingBalance.value, s.openingBalance.currency),
      closing: s.closingBalance && balance(s.closingBalance.date, s.closingBalance.value, s.closingBalance.currency),
      lines: s.transactions.map((t) => ({
        value: isoDate(t.valueDate), entry: isoDate(t.entryDate), amount: cents(t.amount),
        type: t.transactionType, reference: t.customerReference, bankref: t.bankReference,
      })),
    }));
  }
  throw new Error(`unknown reader ${peer}`);
}

for (const file of files) {
  console.log(`file\t${file}`);
  try {
    const found = await statements(readFileSync(file, 'latin1'));
    let line = 0;
    found.forEach((s, i) => {
      for (const key of ['account', 'number', 'opening', 'closing'])
        if (s[key] !== undefined) console.log(`s${i + 1}.${key}\t${s[key]}`);
      for (const t of s.lines) {
        line += 1;
        for (const key of ['value', 'entry', 'amount', 'type', 'reference', 'bankref'])
          if (t[key] !== undefined) console.log(`t${line}.${key}\t${t[key]}`);
      }
    });
  } catch (failure) {
    console.log(`refused\t${String(failure.message ?? failure).split('\n')[0]}`);
  }
}
