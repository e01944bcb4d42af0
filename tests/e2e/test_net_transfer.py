"""The HTTP client under Wine against real peers on loopback: nginx, tinyproxy (Basic
authentication), Dante (SOCKS v4), WinINet, and our fault server."""
import os

import pytest

from conftest import netget
import peers
import result_codes as rc

CANNOT_CONNECT = rc.kCannotConnect
PROXY_AUTH = rc.kProxyAuthNeeded
HTTP_ERROR = rc.kHttpError
CANCELLED = 1223


@pytest.fixture(scope="module")
def payload(nginx):
    data = os.urandom(3 * 1024 * 1024 + 17)
    (nginx.root / "payload.bin").write_bytes(data)
    return data


def fetch(w, url, *options, target="C:\\net\\out.bin"):
    code, out = netget(w, "/temp", "C:\\net\\tmp", *options, "/url", url, "/target", target)
    return code, out, w.path(target)


def peers_pattern(n):
    """The bytes the fault server sends for a body of n bytes."""
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


def leftovers(w):
    return sorted(os.listdir(w.path("C:\\net\\tmp")))


def test_fetch_through_each_real_peer(box, nginx, tinyproxy, dante, payload):
    url = nginx.url("payload.bin")
    routes = [
        ("direct sockets", ["/proxy", "0"]),
        ("tinyproxy, Basic after a 407", ["/proxy", "2", "/host", "127.0.0.1", "/port", str(tinyproxy.port),
                                         "/user", tinyproxy.user, "/password", tinyproxy.password]),
        ("dante, SOCKS v4", ["/proxy", "3", "/host", "127.0.0.1", "/port", str(dante.port)]),
        ("WinINet, system settings", ["/proxy", "1"]),
        ("WinINet through tinyproxy", ["/proxy", "2", "/host", "127.0.0.1", "/port", str(tinyproxy.port),
                                      "/user", tinyproxy.user, "/password", tinyproxy.password, "/wininet"]),
    ]
    for name, options in routes:
        code, out, target = fetch(box, url, *options)
        assert code == 0, (name, out)
        assert target.read_bytes() == payload, name
        assert "files=1 bytes=%d" % len(payload) in out, name
        assert tinyproxy.password not in out, name  # the password never reaches the log
        assert leftovers(box) == [], name
        target.unlink()
    # The Basic answer followed the proxy's 407: the client switched to Basic itself.
    code, out, _ = fetch(box, url, *routes[1][1])
    assert "auth=1" in out


def test_http_failures_leave_no_file(box, nginx, fault_server):
    cases = [
        (nginx.url("missing.bin"), HTTP_ERROR, 404),
        (fault_server.url("status/503"), CANNOT_CONNECT, 503),
        (fault_server.url("status/500"), CANNOT_CONNECT, 500),
        (fault_server.url("status/403"), HTTP_ERROR, 403),
        # An error page shorter than its Content-Length is still that status, not a cut transfer.
        (fault_server.url("short/404"), HTTP_ERROR, 404),
        (fault_server.url("short/503"), CANNOT_CONNECT, 503),
        # A header that ends beyond 8,192 bytes is not read: status 0.
        (fault_server.url("longheader"), HTTP_ERROR, 0),
        # Nothing listens there.
        ("http://127.0.0.1:%d/x" % peers.free_port(), CANNOT_CONNECT, None),
    ]
    for url, want, status in cases:
        code, out, target = fetch(box, url, "/proxy", "0")
        assert code == want, (url, out)
        if status is not None:
            assert "lasthttp=%d" % status in out, (url, out)
        assert "ERROR:HttpGetWinsock, catch returned" not in out, (url, out)
        assert not target.exists(), url
        assert leftovers(box) == [], url
    # A file already in place is replaced only by a complete transfer.
    target.write_bytes(b"old")
    code, out, _ = fetch(box, fault_server.url("cut/keep/5000"), "/proxy", "0", "/nopause")
    assert code == CANNOT_CONNECT
    assert target.read_bytes() == b"old"


def test_cut_transfer_is_retried_after_a_pause(box, fault_server):
    # Real pause of 5 seconds before the second attempt, which gets the whole body.
    code, out, target = fetch(box, fault_server.url("cutonce/real/200000"), "/proxy", "0", "/trace")
    assert code == 0, out
    assert target.read_bytes() == peers_pattern(200000)
    assert "Connection terminated, retrying..." in out
    assert "progress 10 0" in out


def test_broken_transfers_five_times_end_as_cannot_connect(box, fault_server):
    for path in ("cut/five/100000", "reset/five-rst/100000"):
        target = box.path("C:\\net\\out.bin")
        code, out, _ = fetch(box, fault_server.url(path), "/proxy", "0", "/nopause")
        assert code == CANNOT_CONNECT, (path, out)
        assert out.count("ERROR:HttpGetWinsock, catch returned") == 5, out
        assert not target.exists()
        assert leftovers(box) == []


def test_proxy_authentication_demands(box, fault_server):
    proxy = ["/proxy", "2", "/host", "127.0.0.1", "/port", str(fault_server.port), "/nopause"]
    cred = ["/user", "user", "/password", "secret"]
    # The proxy is asked for an address it never connects to.
    url = "http://127.0.0.1:9/proxy407/%s/1000"
    cases = [
        # Basic offered, user set: a second request with the credentials gets the file.
        (url % "NTLM,Basic", cred, 0, "auth=1"),
        # A 407 whose body is shorter than announced is still a demand for authentication.
        ("http://127.0.0.1:9/short407/Basic/1000", cred, 0, "auth=1"),
        # A second 407 ends the attempts.
        ("http://127.0.0.1:9/always407/Basic", cred, PROXY_AUTH, "auth=1"),
        # No user name: ends at once.
        (url % "Basic", [], PROXY_AUTH, "auth=1"),
        # Only NTLM: the system library takes over (and meets the 407 again here).
        (url % "NTLM", cred, PROXY_AUTH, "auth=2"),
    ]
    for address, extra, want, mode in cases:
        fault_server.clear()
        code, out, target = fetch(box, address, *proxy, *extra)
        assert code == want, (address, out)
        assert mode in out, (address, out)
        assert "secret" not in out
        assert target.exists() == (want == 0)
        target.unlink(missing_ok=True)
    # The NTLM case went on through the system library: its second request names the
    # agent through WinINet (HTTP/1.1), not our own HTTP/1.0 client.
    heads = [r["head"] for r in fault_server.requests()]
    assert heads[0].startswith("GET http://127.0.0.1:9/proxy407/NTLM/1000 HTTP/1.0\r\n")
    assert any(" HTTP/1.1" in h.split("\r\n")[0] and "Tavlet/4.10" in h for h in heads[1:]), heads


def test_request_bytes_through_proxy_and_direct(box, fault_server):
    fault_server.clear()
    fetch(box, fault_server.url("ok/10"), "/proxy", "0")
    fetch(box, "http://127.0.0.1:81/ok/10", "/proxy", "2", "/host", "127.0.0.1", "/port", str(fault_server.port),
          "/user", "user", "/password", "secret")
    direct, proxied = [r["head"] for r in fault_server.requests()]
    assert direct == ("GET /ok/10 HTTP/1.0\r\nHost: 127.0.0.1:%d\r\nPragma: no-cache\r\n"
                      "User-Agent: Tavlet/4.10" % fault_server.port)
    # Through a proxy the request line names the whole address; no credentials before a 407.
    assert proxied == ("GET http://127.0.0.1:81/ok/10 HTTP/1.0\r\nHost: 127.0.0.1:81\r\n"
                       "Pragma: no-cache\r\nUser-Agent: Tavlet/4.10")


def test_socks_replies(box, fault_server):
    socks = ["/proxy", "3", "/host", "127.0.0.1", "/port", str(fault_server.port), "/nopause"]
    cases = [("r91", CANNOT_CONNECT, 91), ("r92", CANNOT_CONNECT, 92), ("r93", PROXY_AUTH, 93),
             ("close", CANNOT_CONNECT, None), ("granted", 0, 200)]
    for user, want, status in cases:
        fault_server.clear()
        code, out, target = fetch(box, "http://127.0.0.1:8/ok/50", *socks, "/user", user)
        assert code == want, (user, out)
        if status:
            assert "lasthttp=%d" % status in out, (user, out)
        assert target.exists() == (want == 0)
        req = fault_server.requests()[0]
        assert req["socks"] and req["user"] == user and req["port"] == 8 and req["address"] == [127, 0, 0, 1]


def test_silent_server_waits_only_as_long_as_the_callback_allows(box, fault_server):
    code, out, target = fetch(box, fault_server.url("silent"), "/proxy", "0", "/cancelidle", "2")
    assert code == CANCELLED, out
    assert not target.exists()
    assert leftovers(box) == []


def test_cancel_on_file_downloaded_keeps_the_file(box, nginx, payload):
    code, out, target = fetch(box, nginx.url("payload.bin"), "/proxy", "0", "/cancelon", "File")
    assert code == CANCELLED
    assert target.read_bytes() == payload


def test_local_and_file_copies(box):
    src = box.path("C:\\net\\srcdir\\a.txt")
    src.parent.mkdir()
    src.write_bytes(b"local file")
    for address in ("C:\\net\\srcdir\\a.txt", "file://C:/net/srcdir/a.txt"):
        code, out, target = fetch(box, address, "/size", "10", "/trace")
        assert code == 0, out
        assert target.read_bytes() == b"local file"
        assert "progress 6 10" in out
        target.unlink()
    code, out, _ = fetch(box, "file://C:/net/none.txt")
    assert code == 2
    assert "compatCopyFile( C:\\net\\none.txt, C:\\net\\out.bin ) failed with error 0x00000002" in out


def test_statistics_post(box, fault_server):
    body = box.path("C:\\net\\stats.txt")
    body.write_bytes(b"GUID=1\r\nFiles=2\r\n")
    fault_server.clear()
    code, out = netget(box, "/proxy", "0", "/post", fault_server.url("stats"), "/data", "C:\\net\\stats.txt")
    assert code == 0, out
    assert "status=200" in out
    req = fault_server.requests()[0]
    assert req["head"] == ("POST /stats HTTP/1.0\r\nHost: 127.0.0.1:%d\r\nUser-Agent: Tavlet/4.10\r\n"
                           "Content-Type: qmtx4/stats\r\nContent-Length: 17" % fault_server.port)
    assert req["body"] == "GUID=1\r\nFiles=2\r\n"
    # Through WinINet too.
    fault_server.clear()
    code, out = netget(box, "/proxy", "1", "/post", fault_server.url("stats"), "/data", "C:\\net\\stats.txt")
    assert code == 0, out
    req = fault_server.requests()[0]
    assert req["head"].startswith("POST /stats HTTP/1.1\r\n") and "qmtx4/stats" in req["head"]
    assert req["body"] == "GUID=1\r\nFiles=2\r\n"
    # 503 and an unreachable address.
    code, _ = netget(box, "/proxy", "0", "/post", fault_server.url("status/503"), "/data", "C:\\net\\stats.txt")
    assert code == CANNOT_CONNECT


def test_redirects_of_a_get_are_followed_and_checked(box, fault_server):
    from urllib.parse import quote
    moved = lambda code, location: fault_server.url("moved/%d/%s" % (code, quote(location, safe="")))
    box.path("C:\\net\\secret.txt").write_bytes(b"local file")
    cases = [
        # (address, result, redirects followed, refusal)
        (fault_server.url("hops/5/3000"), 0, 5, None),
        (fault_server.url("hops/6/3000"), HTTP_ERROR, 5, "too many redirects in a row"),
        (moved(302, "/ok/2000"), 0, 1, None),
        (moved(301, "file://C:/net/secret.txt"), HTTP_ERROR, 0, "not an http or https address"),
        (moved(307, "C:\\net\\secret.txt"), HTTP_ERROR, 0, "not an http or https address"),
        (moved(308, ""), HTTP_ERROR, 0, "no target given"),
        # A control byte in the value is refused, and shown as "?" so that the log keeps its lines.
        (moved(302, "http://127.0.0.1/a\x01b"), HTTP_ERROR, 0, "not an http or https address"),
    ]
    for transport in (["/proxy", "0"], ["/proxy", "1"]):
        for url, want, followed, refusal in cases:
            code, out, target = fetch(box, url, "/nopause", *transport)
            assert code == want, (transport, url, out)
            lines = [l[5:] for l in out.splitlines() if l.startswith("log: ")]
            assert len([l for l in lines if l.startswith("Redirect ")]) == followed, (transport, url, out)
            if refusal:
                assert any(l.startswith("ERROR:Redirect (") and l.endswith("refused: " + refusal) for l in lines), out
                assert "\x01" not in out
                assert not target.exists()
            else:
                assert target.read_bytes() == peers_pattern(3000 if "hops" in url else 2000)
                target.unlink()
            assert leftovers(box) == []


def test_addresses_with_a_user_part_dot_segments_and_long_locations(box, fault_server):
    from urllib.parse import quote
    moved = lambda location: fault_server.url("moved/302/%s" % quote(location, safe=""))
    secret_host = fault_server.url("ok/2000").replace("http://", "http://user:secret@")
    cases = [
        # (address, result, redirects followed, a line the log holds)
        (secret_host, CANNOT_CONNECT, 0,
         "ERROR:Address '%s' names a user name or password; refused" % secret_host.replace("user:secret", "...")),
        (moved(secret_host), HTTP_ERROR, 0, "refused: the address names a user name or password"),
        (moved("../../ok/2000"), 0, 1, "to '%s'" % fault_server.url("ok/2000")),
        (moved("/ok/2000/x?token=secret"), 0, 1, "to '%s?...'" % fault_server.url("ok/2000/x")),
        (moved("/ok/2000/" + "a" * 3000), 0, 1, "to '%s/%s'" % (fault_server.url("ok/2000"), "a" * 3000)),
    ]
    for transport in (["/proxy", "0"], ["/proxy", "1"]):
        for url, want, followed, line in cases:
            fault_server.clear()
            code, out, target = fetch(box, url, "/nopause", *transport)
            assert code == want, (transport, url, out)
            lines = [l[5:] for l in out.splitlines() if l.startswith("log: ")]
            assert len([l for l in lines if l.startswith("Redirect ")]) == followed, (transport, url, out)
            assert any(line in l for l in lines), (transport, line, out)
            # The tool's own summary names the last path asked; the log hides the secrets.
            assert not [l for l in lines if "user:secret" in l or "token=secret" in l], (transport, url, out)
            if want == 0:
                assert target.read_bytes() == peers_pattern(2000)
                target.unlink()
            else:
                assert not target.exists()
            if url == secret_host:
                assert fault_server.requests() == []
            assert leftovers(box) == []


def test_statistics_post_does_not_follow_a_redirect(box, fault_server):
    from urllib.parse import quote
    box.path("C:\\net\\stats.txt").write_bytes(b"GUID=1\r\n")
    for transport in (["/proxy", "0"], ["/proxy", "1"]):
        fault_server.clear()
        url = fault_server.url("moved/302/" + quote(fault_server.url("stats"), safe=""))
        code, out = netget(box, *transport, "/post", url, "/data", "C:\\net\\stats.txt")
        assert code == HTTP_ERROR, (transport, out)
        assert [r["path"].split("/")[1] for r in fault_server.requests()] == ["moved"], transport


def test_a_fetch_cut_at_90_percent_asks_for_the_rest(box, fault_server):
    """A sized fetch into a part file (the way packages are fetched) keeps what came before
    a cut, asks for the rest, appends a 206 that continues it, starts again on a 200, and
    refuses a 206 that does not continue it; both transports."""
    n = 300000
    whole = peers_pattern(n)
    cases = [
        # (path, what the log shows, bytes the run counts as fetched after the cut)
        ("cut90", "the server sent the rest from byte 270000", n - 270000),
        ("cut90whole", "the server sent the whole file (status 200)", n),
        ("cut90bad", "does not continue the 270000 bytes kept", n),
    ]
    for transport in (["/proxy", "0"], ["/proxy", "1"]):
        for path, line, fetched in cases:
            fault_server.clear()
            name = "%s-%s-%s" % (path, transport[1], os.getpid())
            target = "C:\\net\\out.bin.part"
            code, out = netget(box, "/temp", "C:\\net\\tmp", *transport, "/nopause", "/rest", "/size", str(n),
                               "/url", fault_server.url("%s/%s/%d" % (path, name, n)), "/target", target)
            what = (transport, path)
            assert code == 0, (what, out)
            assert box.path(target).read_bytes() == whole, what
            assert line in out, (what, out)
            assert "bytes=%d " % fetched in out, (what, out)
            heads = [r["head"].lower() for r in fault_server.requests() if "head" in r]
            assert "range:" not in heads[0], what
            assert "range: bytes=270000-" in heads[1], (what, heads)
            box.path(target).unlink()
    # The next run: a part kept from before is continued at once; one as long as the file
    # or longer is none of it and is fetched whole.
    name = "next-run-%d" % os.getpid()
    url = fault_server.url("cut90/%s/%d" % (name, n))
    netget(box, "/temp", "C:\\net\\tmp", "/proxy", "0", "/url", url, "/target", "C:\\net\\spent.bin")  # the cut
    for kept, fetched in ((whole[:123456], n - 123456), (whole + b"extra", n)):
        fault_server.clear()
        box.path("C:\\net\\out.bin.part").write_bytes(kept)
        code, out = netget(box, "/temp", "C:\\net\\tmp", "/proxy", "0", "/rest", "/size", str(n), "/url", url,
                           "/target", "C:\\net\\out.bin.part")
        assert code == 0, out
        assert box.path("C:\\net\\out.bin.part").read_bytes() == whole
        assert "bytes=%d " % fetched in out, out
        heads = [r["head"].lower() for r in fault_server.requests() if "head" in r]
        assert len(heads) == 1 and (("range: bytes=123456-" in heads[0]) == (fetched < n)), heads


def test_a_terabyte_announced_through_wininet_is_refused_before_its_body(box, fault_server):
    import time
    started = time.time()
    code, out = netget(box, "/temp", "C:\\net\\tmp", "/proxy", "1", "/nopause", "/url", fault_server.url("tera"),
                               "/target", "C:\\net\\out.bin", timeout=600)
    target = box.path("C:\\net\\out.bin")
    took = time.time() - started
    print("10^12 announced through WinINet: 0x%08X after %.0f s" % (code, took))
    assert code == CANNOT_CONNECT, out
    assert "ERROR:HttpGetWininet, " in out and "refused: the announced length is above the body limit" in out, out
    assert not target.exists() and leftovers(box) == []
    assert len([r for r in fault_server.requests() if r.get("path") == "/tera"]) == 1  # not tried again
