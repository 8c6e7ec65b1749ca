// A python3 writer of pain files from a table of orders, independent of the
// kernel's pain creators, for tests that read such files back. Its input is
// one JSON object: {"folder": ..., "xsd": folder of the official schemas,
// "files": [{"name", "version", "invalid"?, "blocks": [...]}]}; a block
// holds the ordering party ("iban", "bic", "name"), "date", "urgent" or
// "seq" and "creditor" for debits, and its "orders" ("amount", "iban",
// "bic", "name", "purpose", "e2e", debits also "mandate" and
// "mandateDate"). "invalid" drops the message id so that the schema check
// fails while the file stays readable. For every file it prints one line:
// the name, then "valid" or "invalid" as xmllint --schema judged it.
#pragma once

inline constexpr const char* kPainFilesPython = R"PY(
import json, os, subprocess, sys
from xml.sax.saxutils import escape

request = json.load(sys.stdin)

def el(tag, text):
    return "<%s>%s</%s>" % (tag, escape(text), tag)

def agent(bic):
    return "<FinInstnId>%s</FinInstnId>" % (el("BIC", bic) if bic else "<Othr><Id>NOTPROVIDED</Id></Othr>")

def credit_block(i, b):
    txs = ""
    for o in b["orders"]:
        txs += ("<CdtTrfTxInf><PmtId>%s</PmtId><Amt><InstdAmt Ccy=\"EUR\">%s</InstdAmt></Amt>"
                "<CdtrAgt>%s</CdtrAgt><Cdtr>%s</Cdtr><CdtrAcct><Id>%s</Id></CdtrAcct>"
                "<RmtInf>%s</RmtInf></CdtTrfTxInf>") % (
            el("EndToEndId", o["e2e"]), o["amount"], agent(o["bic"]), el("Nm", o["name"]),
            el("IBAN", o["iban"]), el("Ustrd", o["purpose"]))
    return ("<PmtInf>%s<PmtMtd>TRF</PmtMtd><NbOfTxs>%d</NbOfTxs><PmtTpInf><SvcLvl>%s</SvcLvl></PmtTpInf>"
            "%s<Dbtr>%s</Dbtr><DbtrAcct><Id>%s</Id></DbtrAcct><DbtrAgt>%s</DbtrAgt>"
            "<ChrgBr>SLEV</ChrgBr>%s</PmtInf>") % (
        el("PmtInfId", "PMT-%d" % i), len(b["orders"]), el("Cd", "URGP" if b.get("urgent") else "SEPA"),
        el("ReqdExctnDt", b["date"]), el("Nm", b["name"]), el("IBAN", b["iban"]), agent(b["bic"]), txs)

def debit_block(i, b):
    txs = ""
    for o in b["orders"]:
        txs += ("<DrctDbtTxInf><PmtId>%s</PmtId><InstdAmt Ccy=\"EUR\">%s</InstdAmt>"
                "<DrctDbtTx><MndtRltdInf>%s%s</MndtRltdInf></DrctDbtTx>"
                "<DbtrAgt>%s</DbtrAgt><Dbtr>%s</Dbtr><DbtrAcct><Id>%s</Id></DbtrAcct>"
                "<RmtInf>%s</RmtInf></DrctDbtTxInf>") % (
            el("EndToEndId", o["e2e"]), o["amount"], el("MndtId", o["mandate"]), el("DtOfSgntr", o["mandateDate"]),
            agent(o["bic"]), el("Nm", o["name"]), el("IBAN", o["iban"]), el("Ustrd", o["purpose"]))
    return ("<PmtInf>%s<PmtMtd>DD</PmtMtd><NbOfTxs>%d</NbOfTxs><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl>"
            "<LclInstrm><Cd>CORE</Cd></LclInstrm>%s</PmtTpInf>%s<Cdtr>%s</Cdtr><CdtrAcct><Id>%s</Id></CdtrAcct>"
            "<CdtrAgt>%s</CdtrAgt><ChrgBr>SLEV</ChrgBr><CdtrSchmeId><Id><PrvtId><Othr>%s"
            "<SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>%s</PmtInf>") % (
        el("PmtInfId", "PMT-%d" % i), len(b["orders"]), el("SeqTp", b["seq"]), el("ReqdColltnDt", b["date"]),
        el("Nm", b["name"]), el("IBAN", b["iban"]), agent(b["bic"]), el("Id", b["creditor"]), txs)

for f in request["files"]:
    version = f["version"]
    debit = version.startswith("pain.008")
    blocks = f["blocks"]
    count = sum(len(b["orders"]) for b in blocks)
    total = sum(float(o["amount"]) for b in blocks for o in b["orders"])
    msgid = "" if f.get("invalid") else el("MsgId", "MSG-" + f["name"])
    header = "<GrpHdr>%s<CreDtTm>2024-03-01T10:00:00</CreDtTm><NbOfTxs>%d</NbOfTxs><CtrlSum>%.2f</CtrlSum>" \
             "<InitgPty>%s</InitgPty></GrpHdr>" % (msgid, count, total, el("Nm", blocks[0]["name"]))
    body = "".join((debit_block if debit else credit_block)(i + 1, b) for i, b in enumerate(blocks))
    root = "CstmrDrctDbtInitn" if debit else "CstmrCdtTrfInitn"
    ns = "urn:iso:std:iso:20022:tech:xsd:" + version
    text = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document xmlns=\"%s\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"%s %s.xsd\">"
            "<%s>%s%s</%s></Document>\n") % (ns, ns, version, root, header, body, root)
    path = os.path.join(request["folder"], f["name"])
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    xsd = os.path.join(request["xsd"], version + ".xsd")
    result = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", xsd, path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f["name"], "valid" if result.returncode == 0 else "invalid")
)PY";
