"""The signed push request ("/checkpushreq") on an installed product: an update is
wanted (0x20000000) only for a genuine request naming a newer version than the highest
package in the setup folder."""
import subprocess

import pytest

from conftest import HOST_BIN, KEYS, sign_file
from product import KEY, plant_installation
import result_codes as rc


def _push_text(tmp_path, data):
    """data + "-" + the 40-byte signature (r, s) over its MD5 digest, in hexadecimal."""
    f = tmp_path / "push.bin"
    f.write_bytes(data.encode("latin-1"))
    sign_file(f, "binary")
    block = f.read_bytes()[len(data):]
    assert block[40:] == b"QDXSignd"
    return data + "-" + block[:40].hex().upper()


@pytest.fixture
def installed(wine):
    plant_installation(wine)
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    for name in ("av_pda_palm-2.vpu", "av_pda_palm-1f.vpu", "av_pda_palm-zz.vpu", "other-99.vpu"):
        (setup / name).write_bytes(b"")
    return wine


def test_push_request(installed, tmp_path):
    good_new = _push_text(tmp_path, "av_pda_palm-20")
    good_old = _push_text(tmp_path, "av_pda_palm-1F")
    tampered = good_new[:-1] + ("0" if good_new[-1] != "0" else "1")
    forged_version = "av_pda_palm-21" + good_new[len("av_pda_palm-20"):]
    cases = [
        (good_new, rc.kSomethingDone),        # 0x20 above the local 0x1f
        (good_old, rc.kNothingDone),        # not newer
        (tampered, rc.kNothingDone),        # signature does not match
        (forged_version, rc.kNothingDone),  # version changed after signing
        ("av_pda_palm-20-1234", rc.kNothingDone),
    ]
    for text, want in cases:
        code, _ = installed.orlin("/checkpushreq", text)
        assert code == want, text


def _tool_push(name, version):
    r = subprocess.run([str(HOST_BIN / "vputool"), "push", "--key", str(KEYS / "private.pem"), name, version],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def test_push_request_made_by_the_tool(wine):
    """The request the maker's tool prints, against a product whose highest package is version 2."""
    plant_installation(wine)
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    for name in ("av_pda_palm-2.vpu", "av_pda_palm-1.vpu"):
        (setup / name).write_bytes(b"")
    newer = _tool_push("av_pda_palm", "20")
    assert newer.startswith("av_pda_palm-20-")
    for text, want in [(newer, rc.kSomethingDone),                          # 0x20 above the local 2
                       (_tool_push("av_pda_palm", "2"), rc.kNothingDone),  # the version held already
                       (_tool_push("orlin", "20"), rc.kSomethingDone)]:      # no orlin package at all
        code, _ = wine.orlin("/checkpushreq", text)
        assert code == want, text
