"""Starts and stops the network peers of the tests, each on 127.0.0.1 at a free port,
with its configuration filled in from the templates beside this file."""
import grp
import os
import pwd
import socket
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_listening(port, proc, what, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("%s exited with %s" % (what, proc.returncode))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("%s does not listen on %d" % (what, port))


def _fill(template, values):
    text = (HERE / template).read_text()
    for k, v in values.items():
        text = text.replace("@%s@" % k, str(v))
    return text


def _user_group():
    return pwd.getpwuid(os.getuid()).pw_name, grp.getgrgid(os.getgid()).gr_name


class Peer:
    """One running daemon."""

    def __init__(self, name, directory: Path):
        self.name = name
        self.dir = directory
        self.dir.mkdir(parents=True, exist_ok=True)
        self.port = None
        self.proc = None

    def _start(self, cmd, port):
        self.port = port
        self.proc = subprocess.Popen(cmd, cwd=self.dir, stdout=open(self.dir / "stdout.log", "wb"),
                                     stderr=subprocess.STDOUT, start_new_session=True)
        _wait_listening(port, self.proc, self.name)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


class Nginx(Peer):
    """The download server; files go into .root."""

    def __init__(self, directory: Path):
        super().__init__("nginx", directory)
        self.root = self.dir / "www"
        self.root.mkdir(exist_ok=True)
        (self.dir / "tmp").mkdir(exist_ok=True)
        port = free_port()
        user, _ = _user_group()
        (self.dir / "nginx.conf").write_text(_fill("nginx.conf", {"PORT": port, "ROOT": self.root, "USER": user}))
        self._start(["nginx", "-p", str(self.dir), "-c", str(self.dir / "nginx.conf")], port)

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)


def _openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificate(directory: Path, name: str):
    """A certificate authority NAME-ca and a certificate for "localhost" (subjectAltName
    DNS:localhost) that it signed: NAME.crt, NAME.key and the authority as NAME-ca.der."""
    d = str(directory)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Test authority " + name,
             "-keyout", name + "-ca.key", "-out", name + "-ca.crt", cwd=d)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", name + ".key",
             "-out", name + ".csr", cwd=d)
    (directory / (name + ".ext")).write_text("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                             "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", name + ".csr", "-CA", name + "-ca.crt", "-CAkey", name + "-ca.key",
             "-CAcreateserial", "-days", "30", "-extfile", name + ".ext", "-out", name + ".crt", cwd=d)
    _openssl("x509", "-in", name + "-ca.crt", "-outform", "DER", "-out", name + "-ca.der", cwd=d)
    return directory / (name + "-ca.der")


class NginxTls(Peer):
    """The download server over TLS on "localhost": .url() at the port whose certificate
    comes from .authority (a DER file the test makes the prefix trust), .untrusted_url()
    at one whose authority nobody trusts, .redirect_url() answering plain HTTP with 301
    to the first. Files go into .root."""

    def __init__(self, directory: Path):
        super().__init__("nginx-tls", directory)
        self.root = self.dir / "www"
        self.root.mkdir(exist_ok=True)
        (self.dir / "tmp").mkdir(exist_ok=True)
        self.authority = make_certificate(self.dir, "trusted")
        make_certificate(self.dir, "untrusted")
        self.tls_port, self.untrusted_port, self.redirect_port = free_port(), free_port(), free_port()
        user, _ = _user_group()
        (self.dir / "nginx.conf").write_text(_fill("nginx_tls.conf", {
            "TLS": self.tls_port, "UNTRUSTED": self.untrusted_port, "REDIRECT": self.redirect_port,
            "ROOT": self.root, "DIR": self.dir, "USER": user}))
        self._start(["nginx", "-p", str(self.dir), "-c", str(self.dir / "nginx.conf")], self.tls_port)
        for port in (self.untrusted_port, self.redirect_port):
            _wait_listening(port, self.proc, self.name)

    def url(self, path=""):
        return "https://localhost:%d/%s" % (self.tls_port, path)

    def untrusted_url(self, path=""):
        return "https://localhost:%d/%s" % (self.untrusted_port, path)

    def redirect_url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.redirect_port, path)


class Tinyproxy(Peer):
    """HTTP proxy demanding Basic authentication with .user and .password."""

    def __init__(self, directory: Path, user="proxyuser", password="proxy-secret"):
        super().__init__("tinyproxy", directory)
        self.user, self.password = user, password
        port = free_port()
        u, g = _user_group()
        (self.dir / "tinyproxy.conf").write_text(_fill("tinyproxy.conf", {
            "PORT": port, "DIR": self.dir, "USER": u, "GROUP": g, "AUTHUSER": user, "AUTHPASS": password}))
        self._start(["tinyproxy", "-d", "-c", str(self.dir / "tinyproxy.conf")], port)


class Dante(Peer):
    """SOCKS proxy (the clients speak version 4)."""

    def __init__(self, directory: Path):
        super().__init__("sockd", directory)
        port = free_port()
        (self.dir / "sockd.conf").write_text(_fill("sockd.conf", {"PORT": port, "DIR": self.dir}))
        self._start(["danted", "-f", str(self.dir / "sockd.conf")], port)


class FaultServer(Peer):
    """Our own server of faults (fault_server.py); .requests() reads what it received."""

    def __init__(self, directory: Path, root: Path = None):
        super().__init__("fault_server", directory)
        extra = ["--root", str(root)] if root else []
        self.proc = subprocess.Popen([sys.executable, str(HERE / "fault_server.py"), "--dir", str(self.dir)] + extra,
                                     stdout=subprocess.PIPE, stderr=open(self.dir / "stderr.log", "wb"),
                                     text=True, start_new_session=True)
        line = self.proc.stdout.readline()
        assert line.startswith("port "), line
        self.port = int(line.split()[1])

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def requests(self):
        import json
        f = self.dir / "requests.jsonl"
        return [json.loads(l) for l in f.read_text().splitlines()] if f.exists() else []

    def clear(self):
        (self.dir / "requests.jsonl").unlink(missing_ok=True)
