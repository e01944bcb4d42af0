"""The proxy password never lies in the clear anywhere in the prefix: preset by an
administrator in admin.ini, kept through the proxy settings operation, and used against
tinyproxy, after which every file of the prefix (the registry files and every log among
them) is searched for it as text, as UTF-16 and as Base64."""
import base64
import os

from product import install_product, requests_for, run


def _needles(user, password):
    plain = password.encode()
    wide = password.encode("utf-16-le")
    return {
        "text": plain,
        "UTF-16": wide,
        "Base64": base64.b64encode(plain).rstrip(b"="),
        "Base64 of UTF-16": base64.b64encode(wide).rstrip(b"="),
        "Basic credentials": base64.b64encode((user + ":" + password).encode()).rstrip(b"="),
    }


def _files_holding(root, needles, skip):
    found = []
    for folder, dirs, files in os.walk(root):  # links (dosdevices) are not followed
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or os.path.samefile(path, skip):
                continue
            data = open(path, "rb").read()
            found += ["%s: %s" % (os.path.relpath(path, root), what) for what, n in needles.items() if n in data]
    return found


def test_proxy_password_is_never_stored_or_logged_in_the_clear(wine, nginx, release, tinyproxy):
    tree = release()
    setup = install_product(wine, tree)
    stored = "b?" + base64.b64encode(tinyproxy.password.encode()).decode()
    admin = setup / "admin" / "admin.ini"
    admin.parent.mkdir()
    admin.write_bytes(("[Common.setupini]\r\nNetAcc=2\r\nNetIP=127.0.0.1\r\nNetPort=%d\r\nNetUser=%s\r\nNetPwd=%s\r\n"
                       % (tinyproxy.port, tinyproxy.user, stored)).encode())

    run(wine, "/setproxy", "/verysilent")
    code, lines = run(wine, "/checkupdate", "/verysilent")
    assert lines, code
    # The run went through the proxy with the password: tinyproxy let its requests pass.
    fetched = requests_for(nginx, release.name)
    assert "prod-av_pda_palm.vpu" in fetched, (code, lines[-20:])
    assert release.name + "/prod-av_pda_palm.vpu" in (tinyproxy.dir / "tinyproxy.log").read_text(errors="replace")
    assert "NetPwd=dp?" in (setup / "setup.ini").read_bytes().decode("latin-1")

    wine.stop()  # the registry files are written out when the server ends
    needles = _needles(tinyproxy.user, tinyproxy.password)
    # The administrator's own file holds it as Base64, as the search must see.
    assert _files_holding(admin.parent, needles, setup / "setup.ini") == ["admin.ini: Base64"]
    assert _files_holding(wine.prefix, needles, admin) == []
