"""vputool's DSA signatures against OpenSSL's, in both directions, and the three block kinds;
the build's check of the release key."""
import base64
import hashlib
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from tool_helpers import (BUILD_PRIVATE_KEY, VPUTOOL, openssl, openssl_sign_digest, openssl_verify_digest,
                          text_digest, tool)

if not VPUTOOL.exists():
    pytest.skip(f"{VPUTOOL} is not built", allow_module_level=True)

GEN_PUBLIC_KEY = Path(__file__).resolve().parents[2] / "cmake" / "gen_public_key.py"
BODY = bytes(range(256)) * 40 + b"MZ tail of a package"


@pytest.fixture(params=["vputool", "openssl"])
def keys(request, tmp_path):
    """A key pair made by vputool keygen or by the openssl command."""
    priv, pub = tmp_path / "priv.pem", tmp_path / "pub.pem"
    if request.param == "vputool":
        assert tool("keygen", priv, pub).returncode == 0
    else:
        openssl("genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
                "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", tmp_path / "params.pem")
        openssl("genpkey", "-paramfile", tmp_path / "params.pem", "-out", priv)
        openssl("pkey", "-in", priv, "-pubout", "-out", pub)
    assert priv.exists() and pub.exists()
    return priv, pub


def verify(path, kind="signed", key=None):
    args = ["verify", "--kind", kind] + (["--key", key] if key else []) + [path]
    return tool(*args).returncode


def flipped(data, at):
    out = bytearray(data)
    out[at] ^= 0x01
    return bytes(out)


def test_openssl_signature_passes_vputool_and_any_flipped_byte_fails(keys, tmp_path):
    priv, pub = keys
    r, s = openssl_sign_digest(priv, hashlib.md5(BODY).digest(), tmp_path)
    signed = BODY + r.to_bytes(20, "big") + s.to_bytes(20, "big") + b"QDXSignd"
    target = tmp_path / "pkg.vpu"
    target.write_bytes(signed)
    assert verify(target, key=pub) == 0
    assert verify(target, "any", key=pub) == 0
    assert verify(target, "digest", key=pub) == 1
    n = len(BODY)
    for at in [0, 1, n // 2, n - 1, n, n + 19, n + 20, n + 39, n + 40, len(signed) - 1]:
        target.write_bytes(flipped(signed, at))
        assert verify(target, key=pub) == 1, f"byte {at} flipped"


@pytest.mark.parametrize("kind", ["binary", "text"])
def test_vputool_signature_passes_openssl(keys, kind, tmp_path):
    priv, pub = keys
    body = b"[servers]\r\ncount=0\r\n" if kind == "text" else BODY
    target = tmp_path / "file"
    target.write_bytes(body)
    assert tool("sign", "--key", priv, "--kind", kind, target).returncode == 0
    data = target.read_bytes()
    assert verify(target, key=pub) == 0
    if kind == "binary":
        assert data[-8:] == b"QDXSignd" and data[:-48] == body
        payload, signed_part = data[-48:-8], data[:-48]
        digest = hashlib.md5(signed_part).digest()
    else:
        start = len(data) - 10 - 88  # block, then CR LF
        assert data[start:start + 8] == b"QDXSignA" and data.endswith(b"QDXSignA\r\n")
        payload, signed_part = bytes.fromhex(data[start + 8:start + 88].decode()), data[:start]
        digest = text_digest(signed_part)
    r, s = int.from_bytes(payload[:20], "big"), int.from_bytes(payload[20:], "big")
    assert openssl_verify_digest(pub, digest, r, s, tmp_path)
    # One changed byte of the signed part breaks both checks.
    for at in [0, len(signed_part) // 2, len(signed_part) - 3]:
        bad = bytearray(signed_part)
        bad[at] = ord("x") if bad[at] != ord("x") else ord("y")
        bad_digest = hashlib.md5(bad).digest() if kind == "binary" else text_digest(bad)
        assert not openssl_verify_digest(pub, bad_digest, r, s, tmp_path)
        target.write_bytes(bytes(bad) + data[len(signed_part):])
        assert verify(target, key=pub) == 1, f"byte {at} changed"


def test_text_signature_survives_line_end_conversion(keys, tmp_path):
    priv, pub = keys
    target = tmp_path / "settings.ini"
    target.write_bytes(b"[servers]\r\nmaintenance=0\r\ncount=0")
    assert tool("sign", "--key", priv, "--kind", "text", target).returncode == 0
    target.write_bytes(target.read_bytes().replace(b"\r\n", b"\n"))
    assert verify(target, key=pub) == 0
    # Under the names of a server list or a permanent-patch note the same text is refused,
    # as the installer refuses it: a text block leaves line ends unsigned.
    for name in ("servers.def", "pellow.exe.sum"):
        shutil.copy(target, tmp_path / name)
        for kind in ("signed", "any", "binary"):
            res = tool("verify", "--key", pub, "--kind", kind, tmp_path / name)
            assert res.returncode == 1 and "text signature block" in res.stderr, (name, kind, res.stderr)
    (tmp_path / "x.txt").write_text("server a http://127.0.0.1:1/\n")
    res = tool("servers", "--key", priv, "--kind", "text", tmp_path / "x.txt", tmp_path / "servers.def")
    assert res.returncode == 2 and "--kind must be binary or digest" in res.stderr


def test_without_key_the_build_key_decides(keys, tmp_path):
    if not BUILD_PRIVATE_KEY.exists():
        pytest.skip("no private key beside the build's public key")
    priv, _ = keys
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.write_bytes(BODY)
    theirs.write_bytes(BODY)
    assert tool("sign", "--key", BUILD_PRIVATE_KEY, "--kind", "binary", ours).returncode == 0
    assert tool("sign", "--key", priv, "--kind", "binary", theirs).returncode == 0
    assert verify(ours) == 0
    assert verify(theirs) == 1


def test_digest_block_needs_no_key_and_is_not_a_signature(tmp_path):
    target = tmp_path / "servers_mirror.def"
    target.write_bytes(b"[servers]\r\ncount=0\r\n")
    assert tool("sign", "--kind", "digest", target).returncode == 0
    data = target.read_bytes()
    assert data.endswith(b"QDX_MD5a\r\n")
    assert bytes.fromhex(data[-42:-10].decode()) == text_digest(data[:-50])
    assert [verify(target, k) for k in ("digest", "any", "signed")] == [0, 0, 1]
    target.write_bytes(data.replace(b"count=0", b"count=1"))
    assert verify(target, "digest") == 1


def _der(tag, value):
    n = len(value)
    size = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + size + value


def _dsa_pem(p, q, g, y):
    integer = lambda v: _der(0x02, b"\0" + v.to_bytes((v.bit_length() + 7) // 8, "big"))
    oid = _der(0x06, bytes([0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01]))
    spki = _der(0x30, _der(0x30, oid + _der(0x30, integer(p) + integer(q) + integer(g))) +
                _der(0x03, b"\0" + integer(y)))
    return "-----BEGIN PUBLIC KEY-----\n%s\n-----END PUBLIC KEY-----\n" % base64.b64encode(spki).decode()


def test_build_refuses_a_release_key_of_other_sizes(tmp_path):
    # A sound 1024/160 key from the openssl command, then keys of other shapes.
    openssl("genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
            "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", tmp_path / "params.pem")
    openssl("genpkey", "-paramfile", tmp_path / "params.pem", "-out", tmp_path / "priv.pem")
    openssl("pkey", "-in", tmp_path / "priv.pem", "-pubout", "-out", tmp_path / "good.pem")
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", tmp_path / "rsa-priv.pem")
    openssl("pkey", "-in", tmp_path / "rsa-priv.pem", "-pubout", "-out", tmp_path / "rsa.pem")
    q = (1 << 159) + 1  # sizes only matter for the first check
    cases = [
        ("good.pem", None, None),
        ("rsa.pem", None, "not a DSA key"),
        ("p2048.pem", _dsa_pem((1 << 2047) + 1, q, 2, 3), "a 1024-bit p and a 160-bit q, not a 2048-bit p and a 160-bit q"),
        ("q224.pem", _dsa_pem((1 << 1023) + 1, (1 << 223) + 1, 2, 3), "not a 1024-bit p and a 224-bit q"),
        ("p1023.pem", _dsa_pem((1 << 1022) + 1, q, 2, 3), "not a 1023-bit p and a 160-bit q"),
        ("unsound.pem", _dsa_pem((1 << 1023) + 1, q, 2, 3), "q must divide p - 1"),
    ]
    for name, pem, message in cases:
        if pem:
            (tmp_path / name).write_text(pem)
        out = tmp_path / (name + ".cpp")
        res = subprocess.run([sys.executable, str(GEN_PUBLIC_KEY), str(tmp_path / name), str(out)],
                             capture_output=True, text=True, timeout=60)
        if message is None:
            assert res.returncode == 0 and "kKeyQ[20]" in out.read_text(), (name, res.stderr)
        else:
            assert res.returncode == 1 and message in res.stderr and not out.exists(), (name, res.stderr)
