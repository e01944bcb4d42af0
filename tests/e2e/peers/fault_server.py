#!/usr/bin/env python3
"""A small HTTP server (and SOCKS v4 imitation) on 127.0.0.1 that does what real servers
will not do on request. Prints "port N" once it listens. Every request head (and POST
body) is appended to DIR/requests.jsonl.

Paths, where N may be replaced by a file name for 65,536 bytes (also accepted as the
whole address in a proxy request line):
  /ok/N                N bytes of a fixed pattern, with Content-Length
  /cut/NAME/N          announces N bytes, sends half and closes; NAME counts the requests
  /cutonce/NAME/N      as /cut for the first request of NAME, then the whole body
  /reset/NAME/N        announces N bytes, sends half and resets the connection
  /status/CODE         answers CODE with a short body
  /short/CODE          answers CODE announcing a longer body than it sends, then closes
  /longheader          a header that ends only after 9,000 bytes
  /silent              reads the request and never answers
  /proxy407/SCHEMES/N  a proxy: 407 offering the comma-separated SCHEMES unless the
                       request carries "Proxy-Authorization: Basic" with user:secret
  /always407/SCHEMES   407 whatever the request carries
  /short407/SCHEMES/N  as /proxy407, but the 407 announces a longer body than it sends
  /stats               POST collector: 200
A first byte 4 makes the connection a SOCKS v4 request; the user name chooses the reply:
"r91", "r92", "r93" give that code, "close" closes without a reply, anything else is
granted and the connection is then served as HTTP.
"""
import argparse
import base64
import json
import os
import socket
import struct
import sys
import threading
import time

COUNTS = {}
LOCK = threading.Lock()
OUT_DIR = "."


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


def record(entry):
    with LOCK:
        with open(os.path.join(OUT_DIR, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")


def count(name):
    with LOCK:
        COUNTS[name] = COUNTS.get(name, 0) + 1
        return COUNTS[name]


def read_head(conn, pending=b""):
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > 1 << 20:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def answer(conn, code, body=b"", extra=(), announce=None):
    """Sends the answer; announce, when given, is the Content-Length told instead."""
    head = "HTTP/1.0 %d X\r\n" % code
    for line in extra:
        head += line + "\r\n"
    head += "Content-Length: %d\r\n\r\n" % (len(body) if announce is None else announce)
    conn.sendall(head.encode("latin-1") + body)


def size_of(rest):
    """N from the path, or 65,536 when the path names a file instead (server lists)."""
    return int(rest[0]) if rest and rest[0].isdigit() else 65536


def serve_http(conn, pending=b""):
    head, rest = read_head(conn, pending)
    if head is None:
        return
    lines = head.split("\r\n")
    method, target = lines[0].split(" ")[0:2]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    body = rest
    if method == "POST":
        want = int(headers.get("content-length", "0"))
        while len(body) < want:
            chunk = conn.recv(65536)
            if not chunk:
                break
            body += chunk
    path = target
    if path.startswith("http://"):
        path = "/" + path[7:].split("/", 1)[1] if "/" in path[7:] else "/"
    record({"head": head, "body": body.decode("latin-1"), "path": path})
    parts = path.strip("/").split("/")
    kind = parts[0]
    if kind == "ok":
        answer(conn, 200, pattern(size_of(parts[1:])))
    elif kind in ("cut", "cutonce", "reset"):
        n = size_of(parts[2:])
        seen = count(parts[1])
        if kind == "cutonce" and seen > 1:
            answer(conn, 200, pattern(n))
            return
        conn.sendall(("HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % n).encode() + pattern(n)[: n // 2])
        time.sleep(0.2)
        if kind == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif kind == "status":
        answer(conn, int(parts[1]), b"error page\n")
    elif kind == "short":
        answer(conn, int(parts[1]), b"error page\n", announce=5000)
    elif kind == "longheader":
        conn.sendall(b"HTTP/1.0 200 OK\r\nX-Filler: " + b"a" * 9000 + b"\r\n\r\nbody")
    elif kind == "silent":
        conn.settimeout(None)
        while conn.recv(4096):
            pass
    elif kind in ("proxy407", "short407"):
        expected = "Basic " + base64.b64encode(b"user:secret").decode()
        if headers.get("proxy-authorization") == expected:
            answer(conn, 200, pattern(size_of(parts[2:])))
        else:
            offers = ["Proxy-Authenticate: %s realm=\"t\"" % s for s in parts[1].split(",")]
            answer(conn, 407, b"auth", offers, announce=5000 if kind == "short407" else None)
    elif kind == "always407":
        answer(conn, 407, b"auth", ["Proxy-Authenticate: %s realm=\"t\"" % s for s in parts[1].split(",")])
    elif kind == "stats":
        answer(conn, 200, b"thanks")
    else:
        answer(conn, 404, b"unknown")


def serve_socks(conn, data):
    while len(data) < 9 or b"\0" not in data[8:]:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    end = data.index(b"\0", 8)
    user = data[8:end].decode("latin-1")
    port, = struct.unpack(">H", data[2:4])
    record({"socks": True, "user": user, "port": port, "address": list(data[4:8])})
    if user == "close":
        return
    code = int(user[1:]) if user in ("r91", "r92", "r93") else 90
    conn.sendall(bytes([0, code, 0, 0, 0, 0, 0, 0]))
    if code == 90:
        serve_http(conn, data[end + 1:])


def handle(conn):
    try:
        conn.settimeout(120)
        first = conn.recv(65536)
        if not first:
            return
        if first[0] == 4:
            serve_socks(conn, first)
        else:
            serve_http(conn, first)
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    global OUT_DIR
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    args = ap.parse_args()
    OUT_DIR = args.dir
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    print("port %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
