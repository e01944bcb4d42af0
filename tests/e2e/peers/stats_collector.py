#!/usr/bin/env python3
"""A statistics collector on 127.0.0.1 for the end-of-run tests. Prints "port N" once it
listens. Each request's line, headers (in order) and body go as one JSON line into
DIR/requests.jsonl. GET /files/N answers N bytes (a file for a run to transfer); every
POST is answered 200; anything else 404.

Imported, StatsCollector starts one in a folder and reads back what it received."""
import argparse
import json
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    out = None

    def log_message(self, *args):
        pass

    def _record(self, body):
        entry = {"line": self.requestline, "headers": [[k, v] for k, v in self.headers.items()],
                 "body": body.decode("latin-1")}
        with LOCK, open(self.out, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def _answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._record(b"")
        parts = self.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "files" and parts[1].isdigit():
            self._answer(200, b"s" * int(parts[1]))
        else:
            self._answer(404, b"not here")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self._record(self.rfile.read(n))
        self._answer(200, b"OK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    args = ap.parse_args()
    Handler.out = str(Path(args.dir) / "requests.jsonl")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


class StatsCollector:
    def __init__(self, directory: Path):
        self.dir = Path(directory)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.proc = subprocess.Popen([sys.executable, __file__, "--dir", str(self.dir)], stdout=subprocess.PIPE,
                                     stderr=open(self.dir / "stderr.log", "wb"), text=True, start_new_session=True)
        line = self.proc.stdout.readline()
        assert line.startswith("port "), line
        self.port = int(line.split()[1])

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def requests(self, method=None):
        f = self.dir / "requests.jsonl"
        out = [json.loads(l) for l in f.read_text().splitlines()] if f.exists() else []
        return [r for r in out if method is None or r["line"].startswith(method + " ")]

    def clear(self):
        (self.dir / "requests.jsonl").unlink(missing_ok=True)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


if __name__ == "__main__":
    main()
