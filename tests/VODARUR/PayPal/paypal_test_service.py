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
The ports go to the ports file ("signature certificate") before the line
"ready:<signature port>" is printed.

Usage: paypal_test_service.py CERT KEY CA SCRIPT LOG PORTS
"""
import http.server
import json
import socket
import ssl
import sys
import threading
from xml.sax.saxutils import escape

ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"
API = "urn:ebay:api:PayPalAPI"
COMPONENTS = "urn:ebay:apis:eBLBaseComponents"
CONTENT_TYPE = "application/x-www-form-urlencoded"


def response_body(answer):
    """The SOAP document of a scripted answer."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{ENVELOPE}"><SOAP-ENV:Header/><SOAP-ENV:Body>']
    if "fault" in answer:
        code, text = answer["fault"]
        parts.append(f"<SOAP-ENV:Fault><faultcode>{escape(code)}</faultcode>"
                     f"<faultstring>{escape(text)}</faultstring></SOAP-ENV:Fault>")
    else:
        parts.append(f'<GetBalanceResponse xmlns="{API}">')
        parts.append('<Timestamp xmlns="%s">2026-12-16T20:00:00Z</Timestamp>' % COMPONENTS)
        if answer.get("ack") is not None:
            parts.append(f'<Ack xmlns="{COMPONENTS}">{escape(answer["ack"])}</Ack>')
        for code, text in answer.get("errors", []):
            parts.append(f'<Errors xmlns="{COMPONENTS}"><ShortMessage>short</ShortMessage>'
                         f"<LongMessage>{escape(text)}</LongMessage><ErrorCode>{escape(code)}</ErrorCode>"
                         "<SeverityCode>Warning</SeverityCode></Errors>")
        parts.append(f'<Version xmlns="{COMPONENTS}">93.0</Version></GetBalanceResponse>')
    parts.append("</SOAP-ENV:Body></SOAP-ENV:Envelope>")
    return "".join(parts).encode("utf-8")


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
            entry = {"port": kind, "method": self.command, "path": self.path,
                     "type": self.headers.get("Content-Type"), "body": body.decode("utf-8", "replace"),
                     "subject": self.subject()}
            service.record(entry)
            if self.command != "POST" or self.path != "/2.0/" or entry["type"] != CONTENT_TYPE:
                self.answer(400, "text/plain", b"bad request")
                return
            answer = service.next_answer()
            if answer.get("drop"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "raw" in answer:
                payload = answer["raw"].encode("utf-8")
            else:
                payload = response_body(answer)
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
