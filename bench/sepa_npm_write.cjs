// The npm generator "sepa" writing one document of the given number of
// payments, with the data bench/sepa_pain_ratio.cpp gives our creators:
//
//   NODE_PATH=.../node_modules node sepa_npm_write.cjs FORMAT PAYMENTS
//
// Prints "<milliseconds> <characters>": the time from the first payment
// object to the finished document text.
"use strict";
const SEPA = require("sepa");

const format = process.argv[2];
const payments = Number(process.argv[3]);
if (!format || !(payments > 0)) {
  console.error("usage: node sepa_npm_write.cjs FORMAT PAYMENTS");
  process.exit(2);
}
const debit = format.startsWith("pain.008");
const start = process.hrtime.bigint();
const doc = new SEPA.Document(format);
doc.grpHdr.id = "BENCH-1";
doc.grpHdr.created = new Date();
doc.grpHdr.initiatorName = "Zentavo Test GmbH";
const info = doc.createPaymentInfo();
const date = new Date(Date.UTC(2026, 11, 18));
if (debit) {
  info.collectionDate = date;
  info.creditorIBAN = "DE89370400440532013000";
  info.creditorBIC = "COBADEFFXXX";
  info.creditorName = "Zentavo Test GmbH";
  info.creditorId = "DE98ZZZ09999999999";
} else {
  info.requestedExecutionDate = date;
  info.debtorIBAN = "DE89370400440532013000";
  info.debtorBIC = "COBADEFFXXX";
  info.debtorName = "Zentavo Test GmbH";
}
doc.addPaymentInfo(info);
for (let n = 0; n < payments; ++n) {
  const tx = info.createTransaction();
  const name = n % 3 === 1 ? "Müller & Söhne <Nord>" : `Partner ${n}`;
  const iban = n % 2 === 0 ? "DE02500105170137075030" : "AT611904300234573201";
  const bic = n % 7 === 3 ? undefined : n % 2 === 0 ? "INGDDEFFXXX" : "GIBAATWW";
  if (debit) {
    tx.debtorName = name;
    tx.debtorIBAN = iban;
    if (bic) tx.debtorBIC = bic;
    tx.mandateId = `MANDAT.${n}`;
    tx.mandateSignatureDate = new Date(Date.UTC(2025, 0, 31));
  } else {
    tx.creditorName = name;
    tx.creditorIBAN = iban;
    if (bic) tx.creditorBIC = bic;
  }
  tx.amount = Math.round((1 + n * 1.37) * 100) / 100;
  tx.remittanceInfo = n % 11 === 5 ? "RF18539007547034" : `Rechnung ${n} vom 1.12.`;
  tx.end2endId = `E2E.${n}`;
  info.addTransaction(tx);
}
const text = doc.toString();
const end = process.hrtime.bigint();
console.log(`${(Number(end - start) / 1e6).toFixed(1)} ${text.length}`);
