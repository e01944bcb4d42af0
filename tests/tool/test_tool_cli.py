"""vputool as a publisher runs it: packages, differences, stamps, help, and clean failures."""
import hashlib
import os

import pytest

from tool_helpers import BUILD_PRIVATE_KEY, VPUTOOL, tool

if not VPUTOOL.exists():
    pytest.skip(f"{VPUTOOL} is not built", allow_module_level=True)

COMMANDS = ["keygen", "sign", "verify", "pack", "diff", "apply", "product", "part", "servers", "stamp", "note", "tree", "publish", "push"]


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    d = tmp_path_factory.mktemp("keys")
    assert tool("keygen", d / "priv.pem", d / "pub.pem").returncode == 0
    assert (d / "priv.pem").stat().st_mode & 0o077 == 0
    return d / "priv.pem", d / "pub.pem"


def program(size, seed, shift=0):
    """Bytes shaped like code: short op groups with 32-bit addresses that a rebuild shifts."""
    out, x = bytearray(), seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += bytes([(x >> 8) & 0x3F, (x >> 16) & 0x7F, 0x8B])
        out += (0x401000 + ((x >> 4) % 0x4000) * 4 + (shift if (x >> 3) % 7 == 0 else 0)).to_bytes(4, "little")
    return bytes(out[:size])


def test_help_for_every_command():
    overview = tool("help")
    assert overview.returncode == 0
    for c in COMMANDS:
        assert f"vputool {c}" in overview.stdout
        for args in (["help", c], [c, "--help"]):
            res = tool(*args)
            assert res.returncode == 0 and res.stdout.startswith(f"usage: vputool {c}"), args
    # A wrong use names what is wrong and prints the command's usage line.
    for args in (["tree", "--key"], ["setup", "--kind"], ["tree", "--bogus"], ["keygen"]):
        res = tool(*args)
        assert res.returncode == 2 and res.stderr.startswith("vputool: "), args
        assert res.stderr.count(f"usage: vputool {args[0]} ") == 1, (args, res.stderr)


def test_pack_diff_apply_rebuilds_the_new_package(key, tmp_path):
    priv, pub = key
    for v, shift in (("6", 0), ("7", 0x10)):
        (tmp_path / f"pellow{v}").write_bytes(program(120000, 3, shift))
    (tmp_path / "corvane.prc").write_bytes(b"PRC" * 1000)
    for v in ("6", "7"):
        res = tool("pack", "--key", priv, tmp_path / f"pellow{v}", tmp_path / "corvane.prc", tmp_path / f"p-{v}.vpu")
        assert res.returncode == 0, res.stderr
        assert "offset 0x01D4C0 size 0x000BB8" in res.stdout  # the second input follows the first
    res = tool("diff", "--key", priv, tmp_path / "p-6.vpu", tmp_path / "p-7.vpu", tmp_path / "p-7-6.vpu")
    assert res.returncode == 0, res.stderr
    assert (tmp_path / "p-7-6.vpu").stat().st_size * 4 < (tmp_path / "p-7.vpu").stat().st_size
    res = tool("apply", "--key", pub, tmp_path / "p-6.vpu", tmp_path / "p-7-6.vpu", tmp_path / "out.vpu")
    assert res.returncode == 0, res.stderr
    assert (tmp_path / "out.vpu").read_bytes() == (tmp_path / "p-7.vpu").read_bytes()
    assert tool("verify", "--key", pub, "--kind", "signed", tmp_path / "p-7-6.vpu").returncode == 0

    # A damaged difference rebuilds nothing and leaves no output behind.
    data = bytearray((tmp_path / "p-7-6.vpu").read_bytes())
    data[100] ^= 0xFF
    (tmp_path / "bad.vpu").write_bytes(bytes(data))
    res = tool("apply", "--key", pub, tmp_path / "p-6.vpu", tmp_path / "bad.vpu", tmp_path / "out2.vpu")
    assert res.returncode == 1 and res.stderr.startswith("vputool:")
    assert sorted(os.listdir(tmp_path)) == sorted(["bad.vpu", "corvane.prc", "out.vpu", "p-6.vpu", "p-7-6.vpu",
                                                   "p-7.vpu", "pellow6", "pellow7"])


def test_pack_from_the_file_table_listing(key, tmp_path):
    priv, pub = key
    files = {"Instaide.dll": b"MZ dll" * 100, "pellow.exe": b"MZ exe" * 300, "corvane.prc": b"prc" * 10}
    lines, offset = [], 0
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
        lines.append(f"{offset} {len(data)} {hashlib.md5(data).hexdigest()} {name} {tmp_path / name}\n")
        offset += len(data)
    (tmp_path / "av_pda_palm.files").write_text("".join(lines))
    res = tool("pack", "--key", priv, "--list", tmp_path / "av_pda_palm.files", tmp_path / "p.vpu")
    assert res.returncode == 0, res.stderr
    res = tool("pack", *[tmp_path / n for n in files], tmp_path / "q.vpu")
    assert res.returncode == 0, res.stderr
    # Same content both ways: the unsigned one is the signed one's part before its block.
    assert (tmp_path / "p.vpu").read_bytes()[:-48] == (tmp_path / "q.vpu").read_bytes()

    # A shipped file rebuilt after the table was made no longer fits the installer's table.
    (tmp_path / "pellow.exe").write_bytes(b"MZ exe" * 301)
    res = tool("pack", "--key", priv, "--list", tmp_path / "av_pda_palm.files", tmp_path / "r.vpu")
    assert res.returncode == 1 and "no longer matches the file table" in res.stderr
    assert not (tmp_path / "r.vpu").exists()


def test_stamp_and_servers(key, tmp_path):
    priv, pub = key
    (tmp_path / "servers.txt").write_text("server main http://127.0.0.1:8080/ stats=http://127.0.0.1:8080/s\n")
    assert tool("servers", "--key", priv, tmp_path / "servers.txt", tmp_path / "servers.def").returncode == 0
    text = (tmp_path / "servers.def").read_bytes()
    assert text.startswith(b"[servers]\r\nmaintenance=0\r\ncount=1\r\n") and b"url=http://127.0.0.1:8080/\r\n" in text
    assert tool("verify", "--key", pub, "--kind", "signed", tmp_path / "servers.def").returncode == 0
    assert tool("stamp", "--time", "1600000000", tmp_path / "servers.def").returncode == 0
    assert (tmp_path / "servers.def.stamp").read_text() == "1600000000\n"
    assert os.stat(tmp_path / "servers.def").st_mtime == 1600000000


def test_permanent_patch_note(key, tmp_path):
    priv, pub = key
    (tmp_path / "pellow.exe").write_bytes(b"MZ patched")
    assert tool("note", "--key", priv, tmp_path / "pellow.exe").returncode == 0
    note = (tmp_path / "pellow.exe.sum").read_bytes()
    assert note.startswith(b"[PermaPatch]\r\nBuild=3\r\nMD5=" + hashlib.md5(b"MZ patched").hexdigest().encode() +
                           b"\r\nProduct=av_pda_palm\r\n")
    assert tool("verify", "--key", pub, "--kind", "signed", tmp_path / "pellow.exe.sum").returncode == 0
    assert tool("note", "--key", priv, "--build", "2", tmp_path / "pellow.exe").returncode == 0
    assert b"Build=2\r\n" in (tmp_path / "pellow.exe.sum").read_bytes()


def test_tree_from_the_command_line(key, tmp_path):
    priv, pub = key
    (tmp_path / "a1").write_bytes(program(30000, 1))
    (tmp_path / "a2").write_bytes(program(30000, 1, 8))
    (tmp_path / "setup").write_bytes(program(5000, 2))
    (tmp_path / "tree.txt").write_text("time 1650000000\nserver main http://127.0.0.1:1/\n"
                                       "part program prg_x 2\npackage av_pda_palm\nversion 1 a1\nversion 2 a2\n"
                                       "part setup setup_x 3\npackage orlin\nversion 3 setup\n"
                                       "package vantry_av_pda_palm\nversion 3 setup\n")
    res = tool("tree", "--key", priv, tmp_path / "tree.txt", tmp_path / "srv")
    assert res.returncode == 0, res.stderr
    assert sorted(os.listdir(tmp_path / "srv")) == [
        "av_pda_palm-1.vpu", "av_pda_palm-2-1.vpu", "av_pda_palm-2.vpu", "orlin-3.vpu", "part-prg_x-2.vpu",
        "part-setup_x-3.vpu", "prod-av_pda_palm.vpu", "prod-av_pda_palm.vpu.stamp", "servers.def",
        "servers.def.stamp", "vantry_av_pda_palm-3.vpu"]
    for f in os.listdir(tmp_path / "srv"):
        if not f.endswith(".stamp"):
            assert tool("verify", "--key", pub, "--kind", "signed", tmp_path / "srv" / f).returncode == 0, f


def test_bad_input_fails_with_a_message_and_writes_nothing(key, tmp_path):
    priv, pub = key
    junk = tmp_path / "junk.vpu"
    junk.write_bytes(b"QDXsetupFPkgFile" + b"\xff" * 64)
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    (tmp_path / "bad.txt").write_text("package a\n  diff 1 size=3\n")
    (tmp_path / "tree.txt").write_text("part program p 1\npackage a\nversion 1 missing-input\n")
    out = tmp_path / "out"
    cases = [
        (["frobnicate"], 2),
        (["keygen", priv, tmp_path / "new_pub.pem"], 1),           # would replace a key
        (["sign", "--kind", "binary", junk], 2),                  # no key
        (["sign", "--kind", "rot13", "--key", priv, junk], 2),
        (["sign", "--kind", "binary", "--key", junk, empty], 1),  # not a key
        (["sign", "--kind", "binary", "--key", priv, tmp_path / "nothere"], 1),
        (["verify", "--kind", "signed", junk], 1),
        (["verify", "--kind", "signed", "--key", junk, junk], 1),
        (["verify", "--kind", "signed", tmp_path / "nothere"], 1),
        (["verify", "--kind", "signed", "--colour", junk], 2),
        (["pack", tmp_path / "nothere", out], 1),
        (["pack", out], 2),
        (["diff", "--key", priv, junk, junk, out], 1),
        (["diff", "--key", priv, empty, empty, out], 1),
        (["diff", junk, junk, out], 2),
        (["apply", junk, junk, out], 1),
        (["apply", empty, empty, out], 1),
        (["part", "--key", priv, tmp_path / "bad.txt", out], 1),
        (["product", "--key", priv, tmp_path / "nothere.txt", out], 1),
        (["servers", tmp_path / "bad.txt", out], 2),                 # text kind needs a key
        (["stamp", "--time", "soon", junk], 2),
        (["tree", "--key", priv, tmp_path / "tree.txt", out], 1),
    ]
    for args, code in cases:
        res = tool(*args)
        assert res.returncode == code, (args, res.stderr)
        assert res.stderr.startswith("vputool:"), args
        assert not out.exists(), args
        assert not [f for f in os.listdir(tmp_path) if "tmp-vputool" in f], args
    assert not (tmp_path / "new_pub.pem").exists()
