"""The self-extracting setups a user downloads: the web setup installs from nginx (taking
the installer's package it carries unless the server names a newer build), the offline setup with no server reachable (an administrator's admin.ini beside it), and a
setup with one damaged byte starts nothing."""
import os
import socket
import subprocess

from conftest import HOST_BIN, KEYS, WIN_BIN, PRODUCT_FOLDER
from product import GENERATED, TABLE_FILES, make_release, md5, requests_for
import result_codes as rc

PRODUCT = PRODUCT_FOLDER


def make_setup(tree, kind, out):
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(HOST_BIN / "vputool"), "setup", "--key", str(KEYS / "private.pem"), "--kind", kind,
                    "--stub", str(WIN_BIN / "sfx.exe"), "--cert", str(KEYS / "codesign.pem"),
                    "--cert-key", str(KEYS / "codesign-key.pem"), str(tree), str(out)],
                   check=True, capture_output=True, timeout=120)
    return out


def assert_installed(wine, root):
    folders = {"C:\\Corvane": root, "C:\\Corvane\\DATA": root + "\\DATA"}
    for name, folder in TABLE_FILES.items():
        assert md5(wine.path(folders[folder] + "\\" + name)) == md5(GENERATED / "package" / name), name


def setup_folders_left(wine):
    return [p for p in wine.path("C:\\").rglob("_av_pdaS.tm~*")]


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_web_setup_installs_from_the_server(wine, nginx, release):
    tree = release(program_versions=(1,))
    make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kSomethingDone, hex(code)
    assert_installed(wine, PRODUCT)
    fetched = requests_for(nginx, release.name)
    assert "av_pda_palm-1.vpu" in fetched
    # The installer's package the setup carries is the server's newest: it is not fetched again,
    # and the installed setup folder holds the carried copy.
    assert [f for f in fetched if f.startswith("orlin-")] == [], fetched
    assert wine.path(PRODUCT + "\\Setup\\orlin-3.vpu").read_bytes() == (tree / "orlin-3.vpu").read_bytes()
    assert "taken from the setup's storage" in wine.path(PRODUCT + "\\Setup\\setup.log").read_text(errors="replace")
    assert setup_folders_left(wine) == []
    # No byte is stored twice: the installed installer and library have no waiting copies
    # beside them, and no two files of the product's folders hold the same bytes (empty
    # files, such as a log not written yet, hold none).
    by_content = {}
    for f in wine.path(PRODUCT).rglob("*"):
        if f.is_file() and f.stat().st_size:
            by_content.setdefault(md5(f), []).append(f.relative_to(wine.path(PRODUCT)).as_posix())
    assert [names for names in by_content.values() if len(names) > 1] == []


def test_web_setup_fetches_the_newer_installer_build_the_server_names(wine, nginx, release):
    make_setup(release(program_versions=(1,)), "web", wine.path("C:\\Downloads\\setup.exe"))
    # The server moves on to build 4 (build 3's own program published as 4) after the setup was made.
    release(program_versions=(1,), orlin_version=4, forbid=(3,))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kNewSetupDownloadFailed, hex(code)
    assert "orlin-4.vpu" in requests_for(nginx, release.name)
    assert setup_folders_left(wine) == []


def test_web_setup_fetches_the_installer_package_when_the_server_names_another(wine, nginx, release):
    make_setup(release(program_versions=(1,)), "web", wine.path("C:\\Downloads\\setup.exe"))
    # Build 3 published again as another program: the carried package is not the part file's.
    tree = release(program_versions=(1,), orlin_program=WIN_BIN / "orlin_stand_in.exe")
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kSomethingDone, hex(code)
    assert "orlin-3.vpu" in requests_for(nginx, release.name)
    setup = PRODUCT + "\\Setup\\"
    assert wine.path(setup + "orlin-3.vpu").read_bytes() == (tree / "orlin-3.vpu").read_bytes()
    assert "does not match its part file; it is fetched" in wine.path(setup + "setup.log").read_text(errors="replace")
    assert setup_folders_left(wine) == []


def test_offline_setup_installs_with_no_server_and_takes_the_admin_ini(wine, tmp_path):
    tree = tmp_path / "tree"
    make_release(tmp_path / "work", "http://127.0.0.1:%d/" % closed_port(), tree, program_versions=(1,))
    setup = make_setup(tree, "offline", wine.path("C:\\Media\\setup.exe"))
    (setup.parent / "admin.ini").write_bytes(b"[Admin]\r\nPath=C:\\Corvane\r\n")
    code, _ = wine.run("C:\\Media\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kSomethingDone, hex(code)
    assert_installed(wine, "C:\\Corvane")
    assert not wine.path(PRODUCT).exists()
    assert setup_folders_left(wine) == []


def test_setup_with_a_damaged_byte_starts_nothing(wine, tmp_path):
    tree = tmp_path / "tree"
    make_release(tmp_path / "work", "http://127.0.0.1:%d/" % closed_port(), tree, program_versions=(1,))
    setup = make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    data = bytearray(setup.read_bytes())
    data[(WIN_BIN / "sfx.exe").stat().st_size + 1000] ^= 0x01  # inside the carried installer
    setup.write_bytes(bytes(data))
    for quiet in (("/verysilent",), ()):  # without a display the message box returns at once
        code, _ = wine.run("C:\\Downloads\\setup.exe", *quiet)
        assert code == rc.kInvalidSignature, hex(code)
    assert not wine.path(PRODUCT).exists()
    assert setup_folders_left(wine) == []


def test_setup_too_large_to_hold_in_memory_is_answered_as_damaged(wine, tmp_path):
    tree = tmp_path / "tree"
    make_release(tmp_path / "work", "http://127.0.0.1:%d/" % closed_port(), tree, program_versions=(1,))
    setup = make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    # Nearly 2 GB (a sparse file): more than a 32-bit process can take in one block.
    os.truncate(setup, 0x7FFFFFF0)
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kInvalidSignature, hex(code)
    assert not wine.path(PRODUCT).exists()
    assert setup_folders_left(wine) == []


def test_web_setup_on_an_installed_product_keeps_its_saved_proxy_and_installs_nothing_anew(wine, nginx, tinyproxy,
                                                                                           release):
    import base64
    tree = release(program_versions=(1,))
    make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kSomethingDone, hex(code)
    # The user then chose the proxy with a user name and password (the older stored form of
    # the password, which the installer still reads).
    ini = wine.path(PRODUCT + "\\Setup\\setup.ini")
    proxy = ("[Common]\r\nNetAcc=2\r\nNetIP=127.0.0.1\r\nNetPort=%d\r\nNetUser=%s\r\nNetPwd=b?%s\r\n"
             % (tinyproxy.port, tinyproxy.user, base64.b64encode(tinyproxy.password.encode()).decode()))
    ini.write_bytes(proxy.encode() + ini.read_bytes())
    before = {f: wine.path(PRODUCT + "\\" + f).read_bytes() for f in ("pellow.exe", "Instaide.dll")}

    proxied = (tinyproxy.dir / "tinyproxy.log").read_text(errors="replace").count(release.name)
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
    assert code == rc.kNothingDone, hex(code)
    text = ini.read_bytes().decode("latin-1")
    common = text[text.index("[Common]"):].split("\r\n[")[0]
    for line in ("NetAcc=2", "NetIP=127.0.0.1", "NetPort=%d" % tinyproxy.port, "NetUser=%s" % tinyproxy.user):
        assert line in common.split("\r\n"), common
    assert "NetPwd=" in common and "NetPwd=\r\n" not in common + "\r\n", common
    log = wine.path(PRODUCT + "\\Setup\\setup.log").read_text(errors="replace")
    assert "the setup program (build 3) updates it" in log, log[-3000:]
    assert "INST_OP_INSTALL" not in log.split("the setup program (build 3) updates it", 1)[1], log[-3000:]
    # The update went through the saved proxy, and installed nothing anew.
    assert (tinyproxy.dir / "tinyproxy.log").read_text(errors="replace").count(release.name) > proxied
    assert {f: wine.path(PRODUCT + "\\" + f).read_bytes() for f in before} == before
    assert setup_folders_left(wine) == []
