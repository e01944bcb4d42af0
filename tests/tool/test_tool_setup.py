"""vputool setup and sign-program: the published setup passes both osslsigncode's check
and the installer's own, and the tool refuses what would make a setup that cannot work."""
import struct
import zlib

import pytest

from tool_helpers import BUILD_DIR, BUILD_PRIVATE_KEY, VPUTOOL, run, tool

WIN_BIN = BUILD_DIR / "win32" / "bin"
KEYS = BUILD_DIR / "keys"
CODESIGN = ["--cert", str(KEYS / "codesign.pem"), "--cert-key", str(KEYS / "codesign-key.pem")]


def make_tree(tmp_path, program_version=1):
    desc = tmp_path / "server.desc"
    desc.write_text("\n".join([
        "server t http://127.0.0.1:1/ products=av_pda_palm available=1",
        "part program prg_av_pda_palm %d" % program_version, "package av_pda_palm",
        "version %d list=%s" % (program_version, BUILD_DIR / "win32" / "generated" / "av_pda_palm.files"),
        "part setup setup_av_pda_palm 3", "package vantry_av_pda_palm", "version 3 %s" % (WIN_BIN / "Instaide.dll"),
        "package orlin", "version 3 %s" % (WIN_BIN / "orlin.exe")]) + "\n")
    tree = tmp_path / "tree"
    r = tool("tree", "--key", BUILD_PRIVATE_KEY, desc, tree)
    assert r.returncode == 0, r.stderr
    return tree


def make_setup(tree, out, kind="offline", *extra):
    return tool("setup", "--key", BUILD_PRIVATE_KEY, "--kind", kind, "--stub", WIN_BIN / "sfx.exe", *extra, tree, out)


def osslsigncode_verify(path):
    return run("osslsigncode", "verify", "-CAfile", KEYS / "codesign.pem", "-in", path)


def carried_files(setup):
    """The files a setup carries, unpacked, by name (the payload's directory ends in a
    24-byte trailer with the magic "CVSETUP2")."""
    data = setup.read_bytes()
    end = data.rfind(b"CVSETUP2") + 8
    start, directory, count, kind = struct.unpack_from("<IIII", data, end - 24)
    files, at = {}, directory
    for _ in range(count):
        (n,) = struct.unpack_from("<I", data, at)
        name = data[at + 4:at + 4 + n].decode()
        offset, stored, size, _time = struct.unpack_from("<IIII", data, at + 4 + n)
        at += 4 + n + 16
        body = data[offset:offset + stored]
        files[name] = body if stored == size else zlib.decompress(body)
    return kind, files


@pytest.mark.parametrize("kind", ["web", "offline"])
def test_setup_carries_the_published_installer_package_byte_for_byte(tmp_path, kind):
    tree = make_tree(tmp_path)
    out = tmp_path / "setup.exe"
    assert make_setup(tree, out, kind).returncode == 0
    _, files = carried_files(out)
    if kind == "web":
        assert sorted(files) == ["orlin-3.vpu", "servers.def"]
    assert files["orlin-3.vpu"] == (tree / "orlin-3.vpu").read_bytes()
    carried = tmp_path / "carried-orlin-3.vpu"
    carried.write_bytes(files["orlin-3.vpu"])
    assert tool("verify", "--kind", "signed", carried).returncode == 0


def test_published_setup_passes_authenticode_and_the_signed_check(tmp_path):
    tree = make_tree(tmp_path)
    out = tmp_path / "setup.exe"
    r = make_setup(tree, out, "offline", *CODESIGN)
    assert r.returncode == 0, r.stderr
    for name in ("servers.def", "prod-av_pda_palm.vpu", "av_pda_palm-1.vpu", "orlin-3.vpu"):
        assert name in r.stdout
    # The stub unpacks the installer program out of its package: the program is not carried twice.
    assert "orlin.exe" not in r.stdout
    v = osslsigncode_verify(out)
    assert v.returncode == 0 and "Succeeded" in v.stdout, v.stdout + v.stderr
    assert tool("verify", "--kind", "signed", out).returncode == 0
    # The block sits just before the certificate table, whose directory entry it covers.
    data = out.read_bytes()
    e = struct.unpack_from("<I", data, 60)[0]
    table, size = struct.unpack_from("<II", data, e + 152)
    assert table + size == len(data)
    assert data[:table].rstrip(b"\0").endswith(b"QDXSignd")
    entry = bytearray(data)
    entry[e + 156] ^= 1
    bad = tmp_path / "bad.exe"
    bad.write_bytes(bytes(entry))
    assert tool("verify", "--kind", "signed", bad).returncode == 1


def test_shipped_programs_carry_both_signatures():
    for name in ("orlin.exe", "pellow.exe", "Instaide.dll", "updsvc.exe"):
        assert osslsigncode_verify(WIN_BIN / name).returncode == 0, name
        assert tool("verify", "--kind", "signed", WIN_BIN / name).returncode == 0, name


def test_sign_program_refuses_a_signed_or_foreign_file(tmp_path):
    signed = tmp_path / "orlin.exe"
    signed.write_bytes((WIN_BIN / "orlin.exe").read_bytes())
    text = tmp_path / "notes.txt"
    text.write_bytes(b"not a program\r\n" * 10)
    for path in (signed, text):
        before = path.read_bytes()
        r = tool("sign-program", "--key", BUILD_PRIVATE_KEY, *CODESIGN, path)
        assert r.returncode == 1 and r.stderr, path
        assert path.read_bytes() == before
    assert tool("sign-program", "--key", BUILD_PRIVATE_KEY, "--cert", KEYS / "codesign.pem", signed).returncode == 2


@pytest.mark.parametrize("case", ["no program version 1", "tampered package", "stub not a program"])
def test_setup_refuses_what_cannot_install(tmp_path, case):
    tree = make_tree(tmp_path, program_version=2 if case == "no program version 1" else 1)
    stub = WIN_BIN / "sfx.exe"
    if case == "tampered package":
        p = tree / "vantry_av_pda_palm-3.vpu"
        data = bytearray(p.read_bytes())
        data[100] ^= 1
        p.write_bytes(bytes(data))
    if case == "stub not a program":
        stub = tree / "servers.def"
    out = tmp_path / "setup.exe"
    r = tool("setup", "--key", BUILD_PRIVATE_KEY, "--kind", "offline", "--stub", stub, tree, out)
    assert r.returncode == 1 and r.stderr, r.stdout
    assert not out.exists()
    if case == "no program version 1":
        assert "av_pda_palm-1.vpu" in r.stderr
        assert make_setup(tree, out, "web").returncode == 0  # a web setup fetches what it needs


@pytest.fixture(scope="module")
def other_key(tmp_path_factory):
    d = tmp_path_factory.mktemp("other")
    assert tool("keygen", d / "private.pem", d / "public.pem").returncode == 0
    return d / "private.pem"


@pytest.mark.parametrize("case,message", [
    ("another key", "orlin.exe was built with another public key"),
    ("a program package without Instaide.dll", "does not hold every file of the file table"),
])
def test_tree_refuses_a_release_its_installer_would_refuse(tmp_path, other_key, case, message):
    """A maker's key that is not the one compiled into the installer, or a program package
    that lacks a file of the installer's table: every installation would fail, so nothing is
    published."""
    make_tree(tmp_path)
    desc = tmp_path / "server.desc"
    key = BUILD_PRIVATE_KEY
    if case == "another key":
        key = other_key
    else:
        package = BUILD_DIR / "win32" / "generated" / "package"
        text = desc.read_text()
        listing = next(l for l in text.splitlines() if "list=" in l)
        desc.write_text(text.replace(listing, "version 1 %s %s" % (package / "pellow.exe", package / "corvane.prc")))
    out = tmp_path / "refused"
    for command in (["tree"], ["publish", "--from", tmp_path / "tree"]):
        r = tool(*command, "--key", key, desc, out)
        assert r.returncode == 1 and message in r.stderr, (command, r.stderr)
        assert not out.exists(), command
    if case != "another key":
        assert "Instaide.dll (offset 0," in r.stderr, r.stderr
        # Published on purpose, for a test of the installer's own refusal.
        assert tool("tree", "--key", key, "--any-program-package", desc, out).returncode == 0


def test_setup_refuses_a_stub_built_with_another_key(tmp_path, other_key):
    # A tree of the other key whose installer is a stand-in (no Windows program), so that only
    # the stub can be at fault.
    (tmp_path / "orlin3").write_bytes(b"not a program" * 100)
    (tmp_path / "a1").write_bytes(b"content" * 100)
    desc = tmp_path / "d.desc"
    desc.write_text("server t http://127.0.0.1:1/\npart program prg_av_pda_palm 1\npackage av_pda_palm\n"
                    "version 1 a1\npart setup setup_av_pda_palm 3\npackage vantry_av_pda_palm\nversion 3 orlin3\n"
                    "package orlin\nversion 3 orlin3\n")
    assert tool("tree", "--key", other_key, desc, tmp_path / "tree").returncode == 0
    out = tmp_path / "setup.exe"
    r = tool("setup", "--key", other_key, "--kind", "web", "--stub", WIN_BIN / "sfx.exe", tmp_path / "tree", out)
    assert r.returncode == 1 and "sfx.exe was built with another public key" in r.stderr, r.stderr
    assert not out.exists()
