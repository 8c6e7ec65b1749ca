#!/usr/bin/python3
"""An HTTPS server on 127.0.0.1 for the update and bank-data tests; the first
line written is "PORT <n>".

update_test_server.py CERT KEY FOLDER LOG
    GET /some/path?query answers the file FOLDER/some/path (query ignored)
    with status 200, or 404 when it is missing; every request line's target
    is appended to LOG. A file named "stall" answers its header with a
    Content-Length of 10 and then sends nothing for 30 seconds."""
import os
import socket
import ssl
import sys
import threading
import time


def handle(conn, folder, log, context):
    try:
        conn = context.wrap_socket(conn, server_side=True)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        target = data.split(b"\r\n")[0].split(b" ")[1].decode("latin-1")
        with open(log, "a") as f:
            f.write(target + "\n")
        path = target.split("?")[0].lstrip("/")
        if path == "stall":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")
            time.sleep(30)
            return
        full = os.path.join(folder, path)
        if ".." in path or not os.path.isfile(full):
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with open(full, "rb") as f:
            body = f.read()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    cert, key, folder, log = sys.argv[1:5]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, folder, log, context), daemon=True).start()


main()
