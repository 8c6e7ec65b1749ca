// Times an independent MT940 reader on a file: reads it once as ISO 8859-1,
// parses it `runs` times and prints the fastest run in milliseconds and the
// number of bookings found, tab-separated.
// Usage: node peer_timing.mjs <mt940js|lib-fints> <file> <runs>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
const [peer, file, runsText] = process.argv.slice(2);
const text = readFileSync(file, 'latin1');
const runs = Number(runsText ?? 3);

let parse;
if (peer === 'mt940js') {
  const mt940 = require('mt940js');
  parse = () => new mt940.Parser().parse(text);
} else if (peer === 'lib-fints') {
  const { Mt940Parser } = await import('lib-fints');
  parse = () => new Mt940Parser(text).parse();
} else {
  throw new Error(`unknown reader ${peer}`);
}

let best = Infinity;
let bookings = 0;
for (let run = 0; run < runs; ++run) {
  const start = process.hrtime.bigint();
  const statements = parse();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  best = Math.min(best, elapsed);
  bookings = statements.reduce((sum, s) => sum + s.transactions.length, 0);
}
console.log(`${best}\t${bookings}`);
