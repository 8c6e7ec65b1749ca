// Writes pain documents with the independent generator of the npm package
// "sepa", and beside each the values it was given, one "key=value" line each,
// so that a reader of the documents can be checked against the generator's
// input rather than its output.
//
//   TZ=UTC node sepa_npm_documents.cjs OUT_DIR [PAYMENTS...]
//
// For pain.001.001.03 and pain.008.001.02, the given numbers of payments
// (1, 2 and 500 when none are given; two payment blocks from 2 payments on),
// with and without BICs:
// OUT_DIR/<format>-<payments>-<bic|nobic>.xml and .txt.
"use strict";
const fs = require("fs");
const path = require("path");
const SEPA = require("sepa");

const ibans = ["DE87123456781234567890", "DE40987654329876543210", "DE02120300000000202051",
               "DE89370400440532013000", "AT611904300234573201"];
// Each BIC belongs to the country of the IBAN at its place.
const bics = ["XMPLDEM0XXX", "CUSTDEM0XXX", "BYLADEM1001", "COBADEFF", "GIBAATWW"];

function day(date) {
  return date.toISOString().slice(0, 10);
}

function write(outDir, format, payments, withBic) {
  const debit = format.startsWith("pain.008");
  const lines = [];
  const doc = new SEPA.Document(format);
  doc.grpHdr.id = `MSG.${payments}.${withBic ? "B" : "N"}`;
  doc.grpHdr.created = new Date(Date.UTC(2026, 11, 13, 10, 15, 0));
  doc.grpHdr.initiatorName = "Zentavo Test GmbH";
  // The generator writes local time: run this with TZ=UTC.
  lines.push(`msg.id=${doc.grpHdr.id}`, `msg.initiator=${doc.grpHdr.initiatorName}`,
             "msg.created=2026-12-13T10:15:00");
  const blocks = payments > 1 ? 2 : 1;
  let n = 0;
  for (let b = 1; b <= blocks; ++b) {
    const info = doc.createPaymentInfo();
    const date = new Date(Date.UTC(2026, 11, 17 + b));
    const name = `Auftraggeber ${b}`;
    const iban = ibans[b % ibans.length];
    const bic = bics[b % bics.length];
    if (debit) {
      info.collectionDate = date;
      info.creditorIBAN = iban;
      info.creditorName = name;
      info.creditorId = "DE98ZZZ09999999999";
      if (withBic) info.creditorBIC = bic;
      lines.push(`block.${b}.creditorId=${info.creditorId}`);
    } else {
      info.requestedExecutionDate = date;
      info.debtorIBAN = iban;
      info.debtorName = name;
      if (withBic) info.debtorBIC = bic;
    }
    lines.push(`block.${b}.date=${day(date)}`, `block.${b}.name=${name}`, `block.${b}.iban=${iban}`);
    if (withBic) lines.push(`block.${b}.bic=${bic}`);
    doc.addPaymentInfo(info);
    const count = b === 1 ? payments - Math.floor(payments / 2) * (blocks - 1) : Math.floor(payments / 2);
    for (let t = 1; t <= count; ++t, ++n) {
      const tx = info.createTransaction();
      const txName = `Partner ${n}`;
      const txIban = ibans[(n + 2) % ibans.length];
      const txBic = bics[(n + 2) % bics.length];
      if (debit) {
        tx.debtorName = txName;
        tx.debtorIBAN = txIban;
        if (withBic) tx.debtorBIC = txBic;
        tx.mandateId = `MANDAT.${n}`;
        tx.mandateSignatureDate = new Date(Date.UTC(2025, n % 12, 1 + (n % 28)));
        lines.push(`tx.${b}.${t}.mandateId=${tx.mandateId}`, `tx.${b}.${t}.mandateDate=${day(tx.mandateSignatureDate)}`);
      } else {
        tx.creditorName = txName;
        tx.creditorIBAN = txIban;
        if (withBic) tx.creditorBIC = txBic;
      }
      tx.amount = Math.round((1 + n * 1.37) * 100) / 100;
      tx.remittanceInfo = `Rechnung ${n} vom 1.12.`;
      tx.end2endId = `E2E.${n}`;
      lines.push(`tx.${b}.${t}.name=${txName}`, `tx.${b}.${t}.iban=${txIban}`);
      if (withBic) lines.push(`tx.${b}.${t}.bic=${txBic}`);
      lines.push(`tx.${b}.${t}.amount=${tx.amount.toFixed(2)}`, `tx.${b}.${t}.remittance=${tx.remittanceInfo}`,
                 `tx.${b}.${t}.end2end=${tx.end2endId}`);
      info.addTransaction(tx);
    }
  }
  const base = path.join(outDir, `${format}-${payments}-${withBic ? "bic" : "nobic"}`);
  fs.writeFileSync(base + ".xml", doc.toString());
  fs.writeFileSync(base + ".txt", lines.sort().join("\n") + "\n");
}

const outDir = process.argv[2];
if (!outDir) {
  console.error("usage: node sepa_npm_documents.cjs OUT_DIR [PAYMENTS...]");
  process.exit(2);
}
const counts = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1, 2, 500];
for (const format of ["pain.001.001.03", "pain.008.001.02"])
  for (const payments of counts)
    for (const withBic of [true, false])
      write(outDir, format, payments, withBic);
