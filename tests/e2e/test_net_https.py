"""Servers behind HTTPS under Wine: nginx over TLS on "localhost" with a test authority
the prefix trusts, the same tree behind an authority it does not trust, nginx answering
plain HTTP with 301 to the secure server, and tinyproxy carrying the secure requests."""
import os
import shutil

import pytest

from conftest import netget, trust_authority, write_server_list
from product import GENERATED, has, md5, make_release, run, table_files
import result_codes as rc

CANNOT_CONNECT = rc.kCannotConnect
PROXY_AUTH = rc.kProxyAuthNeeded
HTTP_ERROR = rc.kHttpError
NOT_SUPPORTED = 50


@pytest.fixture(scope="module")
def payload(nginx_tls):
    data = os.urandom(300 * 1024 + 5)
    (nginx_tls.root / "payload.bin").write_bytes(data)
    return data


@pytest.fixture
def box(box, nginx_tls):
    """The download tests' prefix (conftest's box), trusting the test authority."""
    trust_authority(box, nginx_tls.authority)
    return box


def fetch(w, url, *options):
    code, out = netget(w, "/temp", "C:\\net\\tmp", "/nopause", *options, "/url", url, "/target", "C:\\net\\out.bin")
    return code, out, w.path("C:\\net\\out.bin")


def log_lines(out):
    return [l[5:] for l in out.splitlines() if l.startswith("log: ")]


def test_fetch_over_https_on_each_route(box, nginx_tls, tinyproxy, payload):
    proxy = ["/proxy", "2", "/host", "127.0.0.1", "/port", str(tinyproxy.port)]
    routes = [
        ("direct", ["/proxy", "0"], nginx_tls.url("payload.bin")),
        ("system settings", ["/proxy", "1"], nginx_tls.url("payload.bin")),
        ("tinyproxy with its Basic password", proxy + ["/user", tinyproxy.user, "/password", tinyproxy.password],
         nginx_tls.url("payload.bin")),
        ("plain address answered with 301", ["/proxy", "0"], nginx_tls.redirect_url("payload.bin")),
    ]
    tunnels = (tinyproxy.dir / "tinyproxy.log").read_text().count("CONNECT localhost:%d" % nginx_tls.tls_port)
    for name, options, url in routes:
        code, out, target = fetch(box, url, *options)
        assert code == 0, (name, out)
        assert target.read_bytes() == payload, name
        assert "files=1 bytes=%d" % len(payload) in out, name
        assert "last host=localhost port=%d path=/payload.bin" % nginx_tls.tls_port in out, name
        assert tinyproxy.password not in out, name
        assert os.listdir(box.path("C:\\net\\tmp")) == [], name
        target.unlink()
    assert "Redirect 1 (301) from '%s' to '%s'" % (nginx_tls.redirect_url("payload.bin"),
                                                    nginx_tls.url("payload.bin")) in log_lines(out)
    # The proxy carried the secure request as a tunnel to the server.
    log = (tinyproxy.dir / "tinyproxy.log").read_text()
    assert log.count("CONNECT localhost:%d" % nginx_tls.tls_port) > tunnels


def test_refusals_end_with_a_clear_code_and_leave_no_file(box, nginx_tls, tinyproxy, payload):
    url = nginx_tls.url("payload.bin")
    cases = [
        # An authority the prefix does not trust, and a name the certificate does not hold.
        ("untrusted authority", nginx_tls.untrusted_url("payload.bin"), ["/proxy", "0"], CANNOT_CONNECT,
         "ERROR:Certificate of localhost:%d refused, error " % nginx_tls.untrusted_port),
        ("name mismatch", "https://127.0.0.1:%d/payload.bin" % nginx_tls.tls_port, ["/proxy", "0"], CANNOT_CONNECT,
         "ERROR:Certificate of 127.0.0.1:%d refused, error 12038: the certificate's name does not match the server"
         % nginx_tls.tls_port),
        # The library has no SOCKS of its own here, and the proxy the user chose is not bypassed.
        ("SOCKS proxy", url, ["/proxy", "3", "/host", "127.0.0.1", "/port", str(tinyproxy.port)], NOT_SUPPORTED,
         "ERROR:HttpGetWininet, https through a SOCKS proxy is not supported"),
        ("proxy without the password", url, ["/proxy", "2", "/host", "127.0.0.1", "/port", str(tinyproxy.port)],
         PROXY_AUTH, None),
        # From the secure server to a plain address: not followed.
        ("https to http", nginx_tls.url("to-plain"), ["/proxy", "0"], HTTP_ERROR,
         "ERROR:Redirect (302) from '%s' to 'http://127.0.0.1:%d/to-plain' refused: from https to http"
         % (nginx_tls.url("to-plain"), nginx_tls.redirect_port)),
        # A body longer than the size the caller expects (the signed one) is a damaged file,
        # refused at once, as on the other transport.
        ("longer than expected", url, ["/proxy", "0", "/size", "1000"], rc.kBrokenPackage,
         "ERROR:HttpGetWininet, %s refused: the announced length is above the size the signed data gives" % url),
    ]
    for name, address, options, want, line in cases:
        code, out, target = fetch(box, address, *options)
        assert code == want, (name, out)
        assert not target.exists(), name
        assert os.listdir(box.path("C:\\net\\tmp")) == [], name
        if line:
            assert any(l.startswith(line) for l in log_lines(out)), (name, out)


def test_cancel_and_progress_over_https(box, nginx_tls, payload):
    code, out, target = fetch(box, nginx_tls.url("payload.bin"), "/proxy", "0", "/cancelon", "File downloaded")
    assert code == 1223, out
    assert target.read_bytes() == payload  # cancelled on the last status: the file stays


def test_failing_secure_server_is_left_for_the_next(box, nginx_tls):
    (nginx_tls.root / "pkg").mkdir(exist_ok=True)
    (nginx_tls.root / "pkg" / "pkg.vpu").write_bytes(os.urandom(20000))
    from conftest import sign_file
    sign_file(nginx_tls.root / "pkg" / "pkg.vpu", "binary")
    signed = (nginx_tls.root / "pkg" / "pkg.vpu").read_bytes()
    # "a" has a certificate from an untrusted authority; "b" is good. Chosen in name order.
    write_server_list(box.path("C:\\net\\servers.def"), [
        {"url": nginx_tls.untrusted_url("pkg"), "name": "a"},
        {"url": nginx_tls.url("pkg/"), "name": "b"},
    ])
    code, out = netget(box, "/proxy", "0", "/servers", "C:\\net\\servers.def", "/firstserver", "/nopause",
                       "/temp", "C:\\net\\tmp", "/get", "checked", "/remote", "pkg.vpu", "/size", str(len(signed)),
                       "/target", "C:\\net\\pkg.vpu")
    assert code == 0, out
    assert box.path("C:\\net\\pkg.vpu").read_bytes() == signed
    lines = log_lines(out)
    assert any(l.startswith("ERROR:Certificate of localhost:%d refused" % nginx_tls.untrusted_port) for l in lines)
    assert "InvalidateCurrent: invalidated server 'a' from 'main'" in lines
    assert "current=b" in out


# --- Fresh quiet installs from servers behind HTTPS ---

@pytest.fixture
def tls_tree(nginx_tls, tmp_path, request):
    """make(url_of): a release tree under the TLS server's root whose server list names
    url_of(folder); returns the tree."""
    name = "r%d-%s" % (os.getpid(), request.node.name.replace("[", "-").replace("]", ""))
    root = nginx_tls.root / name

    def make(url_of, stats=False):
        make_release(tmp_path / "work", url_of(name), root, program_versions=(1,),
                     stats=url_of(name) + "stats" if stats else None)
        return root
    make.name = name
    return make


def quiet_install(wine, servers_def, extra=()):
    sfx = wine.path("C:\\sfx")
    sfx.mkdir(exist_ok=True)
    shutil.copy2(servers_def, sfx / "servers.def")
    for path in extra:
        shutil.copy2(path, sfx / path.name)
    return run(wine, "/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx")


def assert_installed(wine, code, lines):
    assert code == rc.kSomethingDone, lines[-30:]
    for name, path in table_files(wine).items():
        assert md5(path) == md5(GENERATED / "package" / name), name


def tree_requests(nginx_tls, name):
    return [l.split('"')[1] for l in (nginx_tls.dir / "access.log").read_text().splitlines()
            if ("/%s/" % name) in l]


@pytest.mark.parametrize("route", ["https", "redirect"])
def test_fresh_install_from_a_secure_server(box, nginx_tls, tls_tree, route):
    # The address ends with "/": the requests hold no doubled slash.
    url_of = {"https": lambda n: nginx_tls.url(n + "/"), "redirect": lambda n: nginx_tls.redirect_url(n + "/")}[route]
    tree = tls_tree(url_of, stats=True)
    code, lines = quiet_install(box, tree / "servers.def")
    assert_installed(box, code, lines)
    requests = tree_requests(nginx_tls, tls_tree.name)
    assert requests and not any("//" in r.split()[1] for r in requests), requests
    stats = url_of(tls_tree.name) + "stats"
    if route == "redirect":
        assert has(lines, "Redirect 1 (301) from '%s" % nginx_tls.redirect_url(tls_tree.name + "/"))
        # The statistics post is not redirected: it ends with the redirect's status.
        assert "Sending stats '%s': 20000006 301" % stats in lines, [l for l in lines if "stats" in l]
    else:
        assert "Sending stats '%s': 00000000 200" % stats in lines, [l for l in lines if "stats" in l]
    assert len([r for r in requests if r.startswith("POST /%s/stats " % tls_tree.name)]) == 1, requests


def test_untrusted_server_installs_nothing_and_a_good_one_is_taken_next(box, nginx_tls, tls_tree):
    tree = tls_tree(lambda n: nginx_tls.untrusted_url(n + "/"))
    code, lines = quiet_install(box, tree / "servers.def")
    assert code == CANNOT_CONNECT, lines[-30:]
    assert has(lines, "ERROR:Certificate of localhost:%d refused, error " % nginx_tls.untrusted_port)
    assert not any(p.exists() for p in table_files(box).values())

    # A digest-only mirror list beside the main one, naming the untrusted server, with the
    # mirror kind tried first: no definition file is given to the mirror kind, so it is
    # never read, its server is never chosen, and the install completes from the main list.
    good = box.path("C:\\good.def")
    write_server_list(good, [{"url": nginx_tls.url(tls_tree.name + "/"), "name": "good"}])
    mirror = box.path("C:\\servers_mirror.def")
    write_server_list(mirror, [{"url": nginx_tls.untrusted_url(tls_tree.name + "/"), "name": "bad"}], sign=False)
    from conftest import sign_file
    sign_file(mirror, "digest")
    box.exe_path("orlin.exe")
    box.path("C:\\orlin-bin\\admin.ini").write_bytes(
        b"[Admin]\r\nVerySilentInstallation=1\r\n[Common.setupini]\r\nServersDefPriorities=mirror,main\r\n")
    shutil.rmtree(box.path("C:\\sfx"))
    code, lines = quiet_install(box, good, extra=(mirror,))
    assert_installed(box, code, lines)
    assert not has(lines, "from 'mirror'") and not has(lines, "selected server 'bad'")
    assert has(lines, "SelectCurrent: selected server 'good' from 'main'")
