"""Withdrawing a bad release: the installer refuses a definition whose part versions or
part file times are older than the ones it has, so the maker publishes the older files
again as a new release under higher versions, and every client takes them as an update."""
import struct
import zlib

import pytest

from test_tool_publish import T0, chunks, inputs, key, publish, write_release  # noqa: F401 (fixtures)
from tool_helpers import VPUTOOL, tool

if not VPUTOOL.exists():
    pytest.skip(f"{VPUTOOL} is not built", allow_module_level=True)


def content(path):
    data = path.read_bytes()
    return zlib.decompress(data[24:24 + struct.unpack_from("<I", data, 20)[0]])


def definition_parts(tree):
    """{part type: (name, version, part file time)} of the product definition."""
    out = {}
    for tag, rec in chunks(content(tree / "prod-av_pda_palm.vpu")):
        if tag == "PART":
            f = dict(chunks(rec))
            out[f["TYPE"].decode()] = (f["NAME"].decode(), struct.unpack("<I", f["VERS"])[0],
                                       struct.unpack("<I", f["FTIM"])[0])
    return out


def test_a_bad_release_is_withdrawn_by_publishing_the_older_files_as_a_newer_one(key, inputs, tmp_path):
    priv, pub = key
    r1, r2, r3 = tmp_path / "r1", tmp_path / "r2", tmp_path / "r3"
    assert tool("tree", "--key", priv, write_release(tmp_path, "1.txt", T0, 1, [1], [3]), r1).returncode == 0
    # Release 2 carries a bad program file (a2).
    publish(priv, write_release(tmp_path, "2.txt", T0 + 100, 2, [1, 2], [3]), r2, "--from", r1)
    # The withdrawal: release 1's file a1 published again as program part and package version 3.
    (tmp_path / "a3").write_bytes((tmp_path / "a1").read_bytes())
    publish(priv, write_release(tmp_path, "3.txt", T0 + 200, 3, [2, 3], [3]), r3, "--from", r2)

    bad, withdrawn = definition_parts(r2), definition_parts(r3)
    name, version, ftim = withdrawn["program"]
    assert (name, version) == ("prg_corvane", 3)
    # Newer than the bad release by everything the installer compares: the part's version
    # and its part file's time, both under the definition's signature.
    assert version > bad["program"][1] and ftim > bad["program"][2]
    for part, (n, v, t) in bad.items():
        assert withdrawn[part][0] == n and withdrawn[part][1] >= v and withdrawn[part][2] >= t, part
    assert int((r3 / "prod-av_pda_palm.vpu.stamp").read_text()) > int((r2 / "prod-av_pda_palm.vpu.stamp").read_text())

    # The new package holds release 1's bytes, and a client of release 2 gets there by a
    # difference that rebuilds it exactly.
    assert (tmp_path / "a1").read_bytes() in content(r3 / "av_pda_palm-3.vpu")
    assert (tmp_path / "a2").read_bytes() not in content(r3 / "av_pda_palm-3.vpu")
    rebuilt = tmp_path / "rebuilt.vpu"
    res = tool("apply", "--key", pub, r2 / "av_pda_palm-2.vpu", r3 / "av_pda_palm-3-2.vpu", rebuilt)
    assert res.returncode == 0, res.stderr
    assert rebuilt.read_bytes() == (r3 / "av_pda_palm-3.vpu").read_bytes()
    for f in ("prod-av_pda_palm.vpu", "part-prg_corvane-3.vpu", "av_pda_palm-3.vpu"):
        assert tool("verify", "--key", pub, "--kind", "signed", r3 / f).returncode == 0, f
