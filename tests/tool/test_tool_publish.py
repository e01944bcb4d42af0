"""Publishing release after release over the previous tree: unchanged files keep their bytes,
the difference chains rebuild the newest package, pruning, and refused descriptions."""
import os
import shutil
import struct
import zlib

import pytest

from test_tool_cli import program
from tool_helpers import VPUTOOL, tool

if not VPUTOOL.exists():
    pytest.skip(f"{VPUTOOL} is not built", allow_module_level=True)

T0 = 1650000000


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    d = tmp_path_factory.mktemp("keys")
    assert tool("keygen", d / "priv.pem", d / "pub.pem").returncode == 0
    return d / "priv.pem", d / "pub.pem"


def chunks(data):
    out, pos = [], 0
    while pos < len(data):
        tag, n = data[pos:pos + 4].decode(), struct.unpack_from("<I", data, pos + 4)[0]
        out.append((tag, data[pos + 8:pos + 8 + n]))
        pos += 8 + n
    return out


def part_versions(tree, part_file):
    """{package name: [(version, size), ...]} of a part file's VERS lists, newest first."""
    data = (tree / part_file).read_bytes()
    content = zlib.decompress(data[24:24 + struct.unpack_from("<I", data, 20)[0]])
    result = {}
    for tag, rec in chunks(content):
        assert tag == "PKG2"
        fields = dict(chunks(rec))
        vers = fields["VERS"]
        result[fields["NAME"].decode()] = [struct.unpack_from("<II", vers, i) for i in range(0, len(vers), 8)]
    return result


def write_release(tmp_path, name, time, program_version, versions, orlin, extra=""):
    """A release description: program part with the given av_pda_palm version lines, setup part
    with orlin (fulls=newest) and vantry."""
    lines = [f"time {time}", "server main http://127.0.0.1:1/",
             f"part program prg_corvane {program_version}", "package av_pda_palm"]
    lines += [f"version {v} a{v}" for v in versions]
    lines += ["part setup setup_corvane 3", "package orlin fulls=newest"]
    lines += [f"version {v} orlin{v}" for v in orlin]
    lines += ["package vantry_av_pda_palm", "version 3 vantry3", extra]
    (tmp_path / name).write_text("\n".join(lines) + "\n")
    return tmp_path / name


@pytest.fixture
def inputs(tmp_path):
    for v in range(1, 6):
        (tmp_path / f"a{v}").write_bytes(program(30000, 1, 8 * v))
    for v in (3, 4):
        (tmp_path / f"orlin{v}").write_bytes(program(8000, 5, v))
    (tmp_path / "vantry3").write_bytes(program(4000, 9))
    return tmp_path


def listing(tree):
    return {f: ((tree / f).read_bytes(), os.stat(tree / f).st_mtime) for f in os.listdir(tree)}


def publish(priv, desc, out, *options):
    res = tool("publish", "--key", priv, *options, desc, out)
    assert res.returncode == 0, res.stderr
    return res


def test_each_release_changes_only_what_changed_and_the_chains_rebuild(key, inputs, tmp_path):
    priv, pub = key
    r1, r2, r3 = tmp_path / "r1", tmp_path / "r2", tmp_path / "r3"
    res = tool("tree", "--key", priv, write_release(tmp_path, "1.txt", T0, 1, [1], [3]), r1)
    assert res.returncode == 0 and res.stderr == "", res.stderr

    # Release 2: a new program version and a new installer; version 1 is given again alike.
    publish(priv, write_release(tmp_path, "2.txt", T0 + 100, 2, [1, 2], [3, 4]), r2, "--from", r1)
    before, after = listing(r1), listing(r2)
    kept = {"servers.def", "servers.def.stamp", "av_pda_palm-1.vpu", "vantry_av_pda_palm-3.vpu"}
    for f in kept:
        assert after[f][0] == before[f][0], f
        assert after[f][1] == before[f][1] or f.endswith(".stamp"), f
    assert set(after) == kept | {"av_pda_palm-2.vpu", "av_pda_palm-2-1.vpu", "part-prg_corvane-2.vpu",
                                 "orlin-4.vpu", "orlin-4-3.vpu", "part-setup_corvane-3.vpu",
                                 "prod-av_pda_palm.vpu", "prod-av_pda_palm.vpu.stamp"}
    assert after["prod-av_pda_palm.vpu.stamp"][0] == b"1650000100\n"
    assert after["prod-av_pda_palm.vpu"][1] == T0 + 100

    # Release 3 names only its new program version: the older ones come from release 2, and
    # orlin 3 and 4, given again, are the published ones although orlin-3.vpu left the tree.
    publish(priv, write_release(tmp_path, "3.txt", T0 + 200, 3, [3], [3, 4]), r3, "--from", r2)
    before, after = listing(r2), listing(r3)
    for f in ("av_pda_palm-1.vpu", "av_pda_palm-2.vpu", "av_pda_palm-2-1.vpu", "orlin-4.vpu", "orlin-4-3.vpu",
              "part-setup_corvane-3.vpu", "vantry_av_pda_palm-3.vpu", "servers.def"):
        assert after[f] == before[f], f
    assert {"av_pda_palm-3.vpu", "av_pda_palm-3-2.vpu", "part-prg_corvane-3.vpu"} <= set(after)
    assert "orlin-3.vpu" not in after

    # The part file lists the chain newest first with the sizes of the published files, and
    # the library rebuilds the newest package from the oldest one along it, byte for byte.
    vers = part_versions(r3, "part-prg_corvane-3.vpu")["av_pda_palm"]
    assert [v for v, _ in vers] == [3, 2, 1]
    assert vers[0][1] == len(after["av_pda_palm-3.vpu"][0])
    assert [s for _, s in vers[1:]] == [len(after["av_pda_palm-3-2.vpu"][0]), len(after["av_pda_palm-2-1.vpu"][0])]
    current = r3 / "av_pda_palm-1.vpu"
    for new, old in ((2, 1), (3, 2)):
        out = tmp_path / f"rebuilt-{new}.vpu"
        res = tool("apply", "--key", pub, current, r3 / f"av_pda_palm-{new}-{old}.vpu", out)
        assert res.returncode == 0, res.stderr
        assert out.read_bytes() == after[f"av_pda_palm-{new}.vpu"][0]
        current = out
    assert part_versions(r3, "part-setup_corvane-3.vpu")["orlin"][0][0] == 4
    for f in after:
        if not f.endswith(".stamp"):
            assert tool("verify", "--key", pub, "--kind", "signed", r3 / f).returncode == 0, f


@pytest.mark.parametrize("times", [(0, 0, 0), (0, 0, -50), (0, 100, 30)], ids=["same second", "clock set back", "earlier than the last"])
def test_a_changed_definition_always_gets_a_later_stamp(key, inputs, tmp_path, times):
    # Releases published within one second, or on a build server whose clock went back, must
    # still stamp the changed product definition later than the one clients hold: an equal
    # stamp reads as "nothing new", an older one as a replay.
    priv, _ = key
    trees = [tmp_path / "r1", tmp_path / "r2", tmp_path / "r3"]
    assert tool("tree", "--key", priv, write_release(tmp_path, "1.txt", T0 + times[0], 1, [1], [3]),
                trees[0]).returncode == 0
    stamps = [int((trees[0] / "prod-av_pda_palm.vpu.stamp").read_text())]
    for n, (program, older) in enumerate(((2, [1, 2]), (3, [2, 3])), 1):
        publish(priv, write_release(tmp_path, "%d.txt" % (n + 1), T0 + times[n], program, older, [3]), trees[n],
                "--from", trees[n - 1])
        stamps.append(int((trees[n] / "prod-av_pda_palm.vpu.stamp").read_text()))
    assert stamps[0] < stamps[1] < stamps[2], stamps
    assert stamps[1] >= T0 + times[1] and stamps[2] >= T0 + times[2], stamps


def test_pruning_keeps_the_last_versions(key, inputs, tmp_path):
    priv, pub = key
    tree = tmp_path / "srv"
    assert tool("tree", "--key", priv, write_release(tmp_path, "1.txt", T0, 1, [1, 2, 3], [3]), tree).returncode == 0
    old = listing(tree)
    (tree / "unrelated.txt").write_text("left alone")

    # In place: release 4 keeps versions 4 and 3 and removes the files of the others.
    res = publish(priv, write_release(tmp_path, "4.txt", T0 + 100, 4, [4], [3]), tree, "--from", tree,
                  "--keep", "2")
    assert "av_pda_palm-2-1.vpu" in res.stdout and "removed" in res.stdout
    now = listing(tree)
    assert set(now) == {"servers.def", "servers.def.stamp", "prod-av_pda_palm.vpu", "prod-av_pda_palm.vpu.stamp",
                        "part-prg_corvane-4.vpu", "av_pda_palm-4.vpu", "av_pda_palm-3.vpu", "av_pda_palm-4-3.vpu",
                        "part-setup_corvane-3.vpu", "orlin-3.vpu", "vantry_av_pda_palm-3.vpu", "unrelated.txt"}
    assert now["av_pda_palm-3.vpu"] == old["av_pda_palm-3.vpu"]
    vers = part_versions(tree, "part-prg_corvane-4.vpu")["av_pda_palm"]
    assert [v for v, _ in vers] == [4, 3] and vers[1][1] == len(now["av_pda_palm-4-3.vpu"][0])

    # --keep 1 leaves the newest full package alone.
    res = publish(priv, write_release(tmp_path, "5.txt", T0 + 200, 5, [5], [3]), tmp_path / "r5", "--from", tree,
                  "--keep", "1")
    assert [v for v, _ in part_versions(tmp_path / "r5", "part-prg_corvane-5.vpu")["av_pda_palm"]] == [5]
    assert not [f for f in os.listdir(tmp_path / "r5") if f.startswith("av_pda_palm-") and f != "av_pda_palm-5.vpu"]


def test_refused_descriptions_give_one_line(key, inputs, tmp_path):
    priv, pub = key
    r1 = tmp_path / "r1"
    assert tool("tree", "--key", priv, write_release(tmp_path, "1.txt", T0, 1, [1], [3]), r1).returncode == 0
    (tmp_path / "a1").write_bytes(program(30000, 2))  # version 1 rebuilt with other content
    head = "server main http://127.0.0.1:1/\n"
    cases = [
        # (description, line, words in the message, command)
        (head + "part gadget gadget_x 1\n", 2, "unknown part type 'gadget'", "tree"),
        (head + "part program corvane 1\n", 2, 'begins with "prg_"', "tree"),
        (head + "part program PRG_a-b 1\n", 2, "no '-'", "tree"),
        (head + "part setup orlin 3\n", 2, 'begins with "setup"', "tree"),
        (head + "part program prg_a 1\npackage av_pda\n", 3, "unknown package 'av_pda'", "tree"),
        (head + "part program prg_a 1\npart program prg_b 2\n", 3, "a second program part", "tree"),
        (head + "part setup setup_a 3\npackage orlin\nversion 3 orlin3\npackage ORLIN\n", 5, "given twice", "tree"),
        (head + "part setup setup_a 3\npackage orlin\nversion 3 orlin3 vantry3\n", 4, "carries one file", "tree"),
        (write_release(tmp_path, "2.txt", T0 + 100, 2, [1, 2], [3]).read_text(), 5,
         "version 1 of package av_pda_palm differs from the one published", "publish"),
    ]
    for i, (text, line, words, command) in enumerate(cases):
        desc = tmp_path / f"bad{i}.txt"
        desc.write_text(text)
        out = tmp_path / f"out{i}"
        args = ["--from", r1] if command == "publish" else []
        res = tool(command, "--key", priv, *args, desc, out)
        assert res.returncode == 1, (text, res.stderr)
        assert res.stderr.startswith(f"vputool: {desc}:{line}: ") and res.stderr.count("\n") == 1, res.stderr
        assert words in res.stderr, res.stderr
        assert not out.exists()

    # A previous tree that is not the maker's, or damaged, is not published over.
    shutil.copytree(r1, tmp_path / "bad")
    data = bytearray((tmp_path / "bad" / "av_pda_palm-1.vpu").read_bytes())
    data[40] ^= 1
    (tmp_path / "bad" / "av_pda_palm-1.vpu").write_bytes(bytes(data))
    res = tool("publish", "--key", priv, "--from", tmp_path / "bad",
               write_release(tmp_path, "2.txt", T0 + 100, 2, [2], [3]), tmp_path / "out")
    assert res.returncode == 1 and "av_pda_palm-1.vpu does not pass the signed check" in res.stderr
    assert not (tmp_path / "out").exists()
    assert tool("publish", "--key", priv, tmp_path / "2.txt", tmp_path / "out").returncode == 2  # no --from


def test_servers_def_is_signed_over_every_byte(key, inputs, tmp_path):
    priv, pub = key
    desc = write_release(tmp_path, "1.txt", T0, 1, [1], [3])
    text_tree, binary_tree = tmp_path / "text", tmp_path / "binary"
    assert tool("tree", "--key", priv, desc, text_tree).returncode == 0
    binary = (text_tree / "servers.def").read_bytes()
    assert binary[-8:] == b"QDXSignd"
    assert tool("verify", "--key", pub, "--kind", "signed", text_tree / "servers.def").returncode == 0
    # An older tree whose list was text-signed: the next release signs it over every byte,
    # with a later stamp so that clients fetch it once.
    (text_tree / "servers.def").write_bytes(binary[:-48])
    assert tool("sign", "--key", priv, "--kind", "text", text_tree / "servers.def").returncode == 0
    text = (text_tree / "servers.def").read_bytes()
    assert tool("verify", "--key", pub, "--kind", "signed", text_tree / "servers.def").returncode == 1
    publish(priv, write_release(tmp_path, "2.txt", T0 + 100, 2, [1, 2], [3]), binary_tree, "--from", text_tree)
    binary = (binary_tree / "servers.def").read_bytes()
    assert binary[-8:] == b"QDXSignd" and binary[:-48] == text[:text.index(b"QDXSignA")]
    assert int((binary_tree / "servers.def.stamp").read_text()) > int((text_tree / "servers.def.stamp").read_text())
    assert tool("verify", "--key", pub, "--kind", "signed", binary_tree / "servers.def").returncode == 0
    for kind in ("text", "digest"):
        res = tool("tree", "--key", priv, "--servers-kind", kind, desc, tmp_path / "refused")
        assert res.returncode == 2 and "--servers-kind must be binary" in res.stderr
