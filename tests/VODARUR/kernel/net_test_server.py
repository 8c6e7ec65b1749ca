#!/usr/bin/python3
"""Loopback servers for the transport tests, on 127.0.0.1 with a port the
system chooses; the first line written is "PORT <n>".

https --cert PEM --key KEY --response FILE --record FILE [--plain]
    Answers every request with the bytes of FILE and appends each request
    (header and body, as received) to the record file. A response whose
    header says "Connection: close" (or HTTP/1.0) ends the connection.
proxy --record FILE [--auth USER:PASSWORD] [--reject-body N]
    An HTTPS proxy: records each CONNECT request; without the expected
    Basic credentials it answers 407 with a body of N bytes, otherwise it
    connects to the requested host and port on 127.0.0.1 and relays."""
import argparse
import base64
import select
import socket
import ssl
import sys
import threading


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest


def record(path, lock, data):
    with lock:
        with open(path, "ab") as f:
            f.write(data)


def serve_https(args, conn, lock):
    with open(args.response, "rb") as f:
        response = f.read()
    closes = b"connection: close" in response.lower() or response.startswith(b"HTTP/1.0")
    try:
        if not args.plain:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            conn = context.wrap_socket(conn, server_side=True)
        while True:
            request = read_request(conn)
            if request is None:
                break
            record(args.record, lock, request)
            conn.sendall(response)
            if closes:
                break
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def relay(a, b):
    try:
        while True:
            ready, _, _ = select.select([a, b], [], [], 30)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        a.close()
        b.close()


def serve_proxy(args, conn, lock):
    request = read_request(conn)
    if request is None:
        conn.close()
        return
    record(args.record, lock, request)
    head = request.split(b"\r\n")
    expected = None
    if args.auth:
        expected = b"Proxy-Authorization: Basic " + base64.b64encode(args.auth.encode())
    if expected is not None and expected not in head:
        body = b"x" * args.reject_body
        conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        conn.close()
        return
    target = head[0].split(b" ")[1].decode()
    port = int(target.rsplit(":", 1)[1])
    upstream = socket.create_connection(("127.0.0.1", port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    relay(conn, upstream)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["https", "proxy"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--response")
    parser.add_argument("--record", required=True)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--reject-body", type=int, default=0)
    args = parser.parse_args()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    lock = threading.Lock()
    serve = serve_https if args.mode == "https" else serve_proxy
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(args, conn, lock), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
