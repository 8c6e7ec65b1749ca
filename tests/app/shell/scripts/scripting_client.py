"""A client of the program's scripting channel, standard library only.

Reads one JSON request per line from standard input and writes one JSON
answer per line: {"error": n, "params": {keyword: [type, hex bytes]}} or
{"refused": reason} when the channel closed without a reply. A request is
{"class": "ABCD", "id": "ABCD", "params": {keyword: [type, value]}} where a
value of type "TEXT" is a text (sent as Mac Roman), "long" an integer,
"enum"/"keyw" four characters, "furl" a path, "bool" true or false.

Options: --socket PATH (required); --uid N drops to that user before
connecting.
"""
import json
import os
import socket
import struct
import sys

MAGIC = b"ZTAE"


def encode_value(kind, value):
    if kind == "TEXT":
        return value.encode("mac_roman")
    if kind == "long":
        return struct.pack(">i", value)
    if kind in ("enum", "keyw"):
        return value.encode("ascii")
    if kind == "furl":
        return value.encode("utf-8")
    if kind == "bool":
        return b"\x01" if value else b"\x00"
    raise ValueError(kind)


def encode_request(request):
    params = request.get("params", {})
    body = request["class"].encode("ascii") + request["id"].encode("ascii")
    body += struct.pack(">H", len(params))
    for keyword, (kind, value) in params.items():
        data = encode_value(kind, value)
        body += keyword.encode("ascii") + kind.encode("ascii") + struct.pack(">I", len(data)) + data
    return MAGIC + struct.pack(">I", len(body)) + body


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def decode_reply(connection):
    head = read_exactly(connection, 8)
    if head is None:
        return {"refused": "closed"}
    if head[:4] != MAGIC:
        return {"refused": "bad magic"}
    (length,) = struct.unpack(">I", head[4:])
    body = read_exactly(connection, length)
    if body is None:
        return {"refused": "short reply"}
    (error, count) = struct.unpack(">iH", body[:6])
    at = 6
    params = {}
    for _ in range(count):
        keyword = body[at:at + 4].decode("latin-1")
        kind = body[at + 4:at + 8].decode("latin-1")
        (size,) = struct.unpack(">I", body[at + 8:at + 12])
        params[keyword] = [kind, body[at + 12:at + 12 + size].hex()]
        at += 12 + size
    return {"error": error, "params": params}


def main():
    arguments = sys.argv[1:]
    path = arguments[arguments.index("--socket") + 1]
    if "--uid" in arguments:
        uid = int(arguments[arguments.index("--uid") + 1])
        os.setgid(uid)
        os.setuid(uid)
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            connection.connect(path)
            connection.sendall(encode_request(request))
            answer = decode_reply(connection)
        except OSError as error:
            answer = {"refused": error.strerror or str(error)}
        finally:
            connection.close()
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
