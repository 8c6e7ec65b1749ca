#!/usr/bin/python3
"""A stand-in of the PayPal API's SOAP service on 127.0.0.1 for the tests.

Two HTTPS ports, as the service has two hosts: the signature port, and the
certificate port, which requires a client certificate issued by the given
CA. Every request is recorded as one JSON line in the log file (port kind,
method, path, content type, body, the client certificate's subject) and
checked: a path other than "/2.0/", a method other than POST or a content
type other than the one the client must send are answered 400.

Answers come from a script, a JSON file read at every request: a list of
answers, the n-th request getting the n-th (the last one over and over).
An answer is an object:
  {"ack": "Success", "errors": [["10004", "long text"], ...]}   a response
  {"ack": null}                                  a response without Ack
  {"fault": ["soap:Server", "text"]}              a Fault without response
  {"status": 500, "type": "text/xml; charset=utf-8", ...}  other status/type
  {"raw": "text"}                                 a body that is not XML
  {"drop": true}                                  the connection is closed
  {"balance": ["1,234.56", "EUR"], "stamp": "..."}   a balance response
  {"transactions": [{"Timestamp": ..., "GrossAmount": ["1.00", "EUR"]}]}
                                                  search results
  {"unknown": true, ...}                          unknown elements in between
  {"model": {"seed": 1, "count": 40, "seconds": 9, "page": 10}}
                                                  pages of a transaction set
The response is that of the request's call (GetBalanceReq or
TransactionSearchReq in its Body); the replies are built with xml.etree
from the schema's names. Each request is also read with xml.etree and
logged as "request" (see request_facts).
The ports go to the ports file ("signature certificate") before the line
"ready:<signature port>" is printed.

Usage: paypal_test_service.py CERT KEY CA SCRIPT LOG PORTS
       paypal_test_service.py --model SEED COUNT SECONDS PAGE
         prints the expected oldest-first ids of the model's set as JSON
"""
import http.server
import json
import random
import socket
import ssl
import sys
import threading
import xml.etree.ElementTree as ET
from datetime import datetime
from zoneinfo import ZoneInfo

ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"
API = "urn:ebay:api:PayPalAPI"
COMPONENTS = "urn:ebay:apis:eBLBaseComponents"
CONTENT_TYPE = "application/x-www-form-urlencoded"
ZONES = ("UTC", "Europe/Berlin")


def element(parent, name, namespace=None, text=None, **attributes):
    """A child named as the schema names it, with a default namespace
    declaration where the namespace changes (as the service writes them)."""
    if namespace is not None:
        attributes["xmlns"] = namespace
    made = ET.SubElement(parent, name, attributes) if parent is not None else ET.Element(name, attributes)
    if text is not None:
        made.text = text
    return made


def unknown(parent, with_unknown):
    if with_unknown:
        strange = element(parent, "NotInTheSchema", "urn:example:later", "1")
        element(strange, "Nested", None, "x")


def abstract_response(response, answer, with_unknown):
    element(response, "Timestamp", COMPONENTS, "2026-12-16T20:00:00Z")
    unknown(response, with_unknown)
    if answer.get("ack") is not None:
        element(response, "Ack", COMPONENTS, answer["ack"])
    unknown(response, with_unknown)
    for code, text in answer.get("errors", []):
        error = element(response, "Errors", COMPONENTS)
        element(error, "ShortMessage", None, "short")
        element(error, "LongMessage", None, text)
        element(error, "ErrorCode", None, code)
        element(error, "SeverityCode", None, "Warning")
    element(response, "Version", COMPONENTS, "93.0")
    element(response, "Build", COMPONENTS, "000000")


def amount(parent, name, namespace, value):
    text, currency = value
    return element(parent, name, namespace, text, currencyID=currency)


TRANSACTION_FIELDS = ("Timestamp", "Timezone", "Type", "Payer", "PayerDisplayName", "TransactionID", "Status")


def payment(parent, transaction):
    result = element(parent, "PaymentTransactions", COMPONENTS)
    for name in TRANSACTION_FIELDS:
        if name in transaction:
            element(result, name, None, transaction[name])
    for name in ("GrossAmount", "FeeAmount", "NetAmount"):
        if name in transaction:
            amount(result, name, None, transaction[name])


def response_body(answer, kind):
    """The SOAP document of a scripted answer to a request of `kind`
    ("balance", "search" or another), built with xml.etree."""
    envelope = element(None, "SOAP-ENV:Envelope", **{"xmlns:SOAP-ENV": ENVELOPE})
    element(envelope, "SOAP-ENV:Header")
    body = element(envelope, "SOAP-ENV:Body")
    with_unknown = answer.get("unknown", False)
    if "fault" in answer:
        code, text = answer["fault"]
        fault = element(body, "SOAP-ENV:Fault")
        element(fault, "faultcode", None, code)
        element(fault, "faultstring", None, text)
        element(fault, "detail")
    if "fault" not in answer or answer.get("response"):
        if kind == "search":
            response = element(body, "TransactionSearchResponse", API)
            abstract_response(response, answer, with_unknown)
            for transaction in answer.get("transactions", []):
                payment(response, transaction)
                unknown(response, with_unknown)
        else:
            response = element(body, "GetBalanceResponse", API)
            abstract_response(response, answer, with_unknown)
            if "balance" in answer:
                amount(response, "Balance", API, answer["balance"])
                unknown(response, with_unknown)
                element(response, "BalanceTimeStamp", API, answer.get("stamp", "2026-12-16T20:00:00Z"))
    text = ET.tostring(envelope, encoding="unicode")
    return ('<?xml version="1.0" encoding="UTF-8"?>' + text).encode("utf-8")


def request_facts(body):
    """What the service reads of a request with xml.etree: every element in
    document order as [depth, "{namespace}name", text], the kind of call,
    and StartDate and EndDate as written, the start also as wall-clock time
    in each of ZONES as datetime.fromisoformat and zoneinfo read it."""
    facts = {"elements": [], "line_breaks": "\n" in body or "\r" in body}
    try:
        root = ET.fromstring(body.encode("utf-8"))
    except ET.ParseError as failure:
        facts["parse_error"] = str(failure)
        return facts

    def walk(node, depth):
        facts["elements"].append([depth, node.tag, node.text or ""])
        for child in node:
            walk(child, depth + 1)

    walk(root, 0)
    names = [tag for _, tag, _ in facts["elements"]]
    facts["kind"] = ("balance" if "{%s}GetBalanceReq" % API in names else
                     "search" if "{%s}TransactionSearchReq" % API in names else "other")
    for name in ("StartDate", "EndDate"):
        node = root.find(".//{%s}%s" % (API, name))
        if node is not None:
            stamp = datetime.fromisoformat(node.text)
            facts[name] = node.text
            if name == "StartDate":
                facts["start_local"] = {zone: stamp.astimezone(ZoneInfo(zone)).strftime("%Y-%m-%dT%H:%M:%S")
                                        for zone in ZONES}
    return facts


def model_transactions(seed, count, seconds):
    """The transaction set of a paging model: `count` transactions at random
    among `seconds` seconds of one day, so that many share a second."""
    rng = random.Random(seed)
    made = []
    for number in range(count):
        second = rng.randrange(seconds)
        stamp = "2026-01-05T%02d:%02d:%02dZ" % (10 + second // 3600, (second // 60) % 60, second % 60)
        made.append({"Timestamp": stamp, "Timezone": "GMT", "Type": rng.choice(["Payment", "Fee", "Currency Conversion"]),
                     "Payer": "payer%d@example.org" % rng.randrange(5), "PayerDisplayName": "Payer %d" % number,
                     "TransactionID": "TX%04d" % number, "Status": "Completed",
                     "GrossAmount": ["%d.%02d" % (rng.randrange(2000), rng.randrange(100)), "EUR"],
                     "FeeAmount": ["-0.35", "EUR"], "NetAmount": ["1.00", "EUR"]})
    return made


def newest_first(transactions):
    return sorted(transactions, key=lambda t: (t["Timestamp"], t["TransactionID"]), reverse=True)


def model_page(model, end):
    """The page the service answers to a search with end `end` (None for
    none): at most `page` transactions up to the end, newest first, with
    error 11002 while more remain."""
    matching = newest_first(model_transactions(model["seed"], model["count"], model["seconds"]))
    if end is not None:
        limit = datetime.fromisoformat(end)
        matching = [t for t in matching if datetime.fromisoformat(t["Timestamp"]) <= limit]
    if len(matching) <= model["page"]:
        return {"ack": "Success", "transactions": matching}
    return {"ack": "SuccessWithWarning", "transactions": matching[:model["page"]],
            "errors": [["11002", "Search warning: the number of results was truncated."]]}


def model_expectation(seed, count, seconds, page):
    """The oldest-first transaction ids of the model's set, and whether the
    paging runs into a boundary second of more than `page` transactions,
    which the client cannot page through."""
    model = {"seed": seed, "count": count, "seconds": seconds, "page": page}
    ordered = [t["TransactionID"] for t in reversed(newest_first(model_transactions(seed, count, seconds)))]
    end = None
    while True:
        answer = model_page(model, end)
        if answer["ack"] == "Success":
            return {"ids": ordered, "stuck": False}
        last = answer["transactions"][-1]["Timestamp"]
        if last == end:
            return {"ids": ordered, "stuck": True}
        end = last


class Service:
    def __init__(self, script, log):
        self.script = script
        self.log = log
        self.count = 0
        self.lock = threading.Lock()

    def next_answer(self):
        with self.lock:
            with open(self.script) as f:
                answers = json.load(f)
            answer = answers[min(self.count, len(answers) - 1)]
            self.count += 1
            return answer

    def record(self, entry):
        with self.lock, open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


def handler_for(service, kind):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def subject(self):
            certificate = self.connection.getpeercert()
            if not certificate:
                return None
            return dict(pair[0] for pair in certificate.get("subject", ())).get("commonName")

        def answer(self, status, content_type, body, close=False):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            if close:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def handle_any(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            text = body.decode("utf-8", "replace")
            entry = {"port": kind, "method": self.command, "path": self.path,
                     "type": self.headers.get("Content-Type"), "body": text,
                     "subject": self.subject(), "request": request_facts(text)}
            service.record(entry)
            if self.command != "POST" or self.path != "/2.0/" or entry["type"] != CONTENT_TYPE:
                self.answer(400, "text/plain", b"bad request")
                return
            answer = service.next_answer()
            if answer.get("drop"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            request = entry["request"]
            if "model" in answer:
                answer = dict(answer, **model_page(answer["model"], request.get("EndDate")))
            if "raw" in answer:
                payload = answer["raw"].encode("utf-8")
            else:
                payload = response_body(answer, request.get("kind"))
            self.answer(answer.get("status", 200), answer.get("type", "text/xml; charset=utf-8"), payload)

        do_POST = handle_any
        do_GET = handle_any

    return Handler


def serve(certificate, key, ca, service, kind, require_client):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(service, kind))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    if require_client:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(ca)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    if sys.argv[1] == "--model":
        seed, count, seconds, page = (int(v) for v in sys.argv[2:6])
        print(json.dumps(model_expectation(seed, count, seconds, page)))
        return
    certificate, key, ca, script, log, ports = sys.argv[1:7]
    service = Service(script, log)
    signature = serve(certificate, key, ca, service, "signature", False)
    client = serve(certificate, key, ca, service, "certificate", True)
    with open(ports, "w") as f:
        f.write(f"{signature} {client}\n")
    print(f"ready:{signature}", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
