// Makes EPC QR payloads with the independent generator of the npm package
// "sepa-payment-qr-code", one per field set, so that a reader of payloads can
// be checked against the generator's input.
//
//   node epc_qr_npm_payloads.cjs FIELDS.json OUT.json
//
// FIELDS.json is an array of objects with the generator's field names; an
// amount of null means "no amount". OUT.json is the array of payloads, or of
// {"error": text} where the generator refused a field set.
"use strict";
const fs = require("fs");
const generateQrCode = require("sepa-payment-qr-code");

const [fieldsPath, outPath] = process.argv.slice(2);
const payloads = JSON.parse(fs.readFileSync(fieldsPath, "utf8")).map((fields) => {
  try {
    return generateQrCode(fields);
  } catch (error) {
    return { error: String(error.message) };
  }
});
fs.writeFileSync(outPath, JSON.stringify(payloads));
