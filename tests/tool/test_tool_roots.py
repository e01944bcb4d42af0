"""Ed25519 keys and roots of trust on the maker's side: keys as OpenSSL writes them, the
modern block checked by OpenSSL itself, vputool root refusing what clients refuse, and
trees that publish roots."""
import hashlib
import shutil
import struct
import time

import pytest

from tool_helpers import BUILD_PRIVATE_KEY, openssl, tool

FUTURE = time.strftime("%Y-%m-%d", time.gmtime(time.time() + 400 * 86400))


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    d = tmp_path_factory.mktemp("keys")
    for name in ("a", "b", "c", "release"):
        # The key files as OpenSSL writes them, and vputool's own.
        if name == "a":
            assert openssl("genpkey", "-algorithm", "ed25519", "-out", d / "a.pem").returncode == 0
            assert openssl("pkey", "-in", d / "a.pem", "-pubout", "-out", d / "a.pub").returncode == 0
        else:
            assert tool("keygen", "--kind", "ed25519", d / (name + ".pem"), d / (name + ".pub")).returncode == 0
    return d


def root_args(keys, *extra, signers=("dsa", "a", "b"), expires=FUTURE):
    args = ["root", "--previous", "builtin", "--expires", expires, "--root-threshold", "2",
            "--release-key", keys / "release.pub"]
    for k in ("a", "b", "c"):
        args += ["--root-key", keys / (k + ".pub")]
    for s in signers:
        args += ["--sign", BUILD_PRIVATE_KEY if s == "dsa" else keys / (s + ".pem")]
    return args + list(extra)


def modern_block(data):
    """(role, [(algorithm, key id, signature)], signed length) of a file ending in the block."""
    assert data[-8:] == b"QDXSignM"
    length = struct.unpack("<I", data[-12:-8])[0]
    body = data[-12 - length:-12]
    role, count, pos, sigs = body[1], body[2], 3, []
    for _ in range(count):
        alg, kid, n = body[pos], body[pos + 1:pos + 9], struct.unpack("<H", body[pos + 9:pos + 11])[0]
        sigs.append((alg, kid, body[pos + 11:pos + 11 + n]))
        pos += 11 + n
    return role, sigs, len(data) - 12 - length


def test_a_modern_signature_is_what_openssl_checks(keys, tmp_path):
    f = tmp_path / "file.bin"
    f.write_bytes(b"content " * 100)
    assert tool("sign", "--key", keys / "a.pem", "--key", keys / "release.pem", "--kind", "binary", f).returncode == 0
    data = f.read_bytes()
    role, sigs, signed = modern_block(data)
    assert (role, len(sigs), signed) == (1, 2, 800)
    # The message: "VPU-SIG1", the role, SHA-512 of the signed part; OpenSSL checks each signature.
    message = tmp_path / "message"
    message.write_bytes(b"VPU-SIG1" + bytes([role]) + hashlib.sha512(data[:signed]).digest())
    for (alg, _, sig), key in zip(sigs, ("a", "release")):
        assert alg == 2
        (tmp_path / "sig").write_bytes(sig)
        p = openssl("pkeyutl", "-verify", "-pubin", "-inkey", keys / (key + ".pub"), "-rawin", "-in", message,
                    "-sigfile", tmp_path / "sig")
        assert p.returncode == 0, p.stdout + p.stderr
    # Signing again gives the same bytes (Ed25519 is deterministic).
    g = tmp_path / "again.bin"
    g.write_bytes(b"content " * 100)
    tool("sign", "--key", keys / "a.pem", "--key", keys / "release.pem", "--kind", "binary", g)
    assert g.read_bytes() == data


def test_root_and_the_clients_verdict(keys, tmp_path):
    root2 = tmp_path / "root-2.vpu"
    assert tool(*root_args(keys, root2)).returncode == 0
    again = tmp_path / "again.vpu"
    tool(*root_args(keys, again))
    assert again.read_bytes() == root2.read_bytes()
    cases = [  # (what, args, exit)
        ("the DSA key of root 1 did not sign", root_args(keys, tmp_path / "x", signers=("a", "b")), 1),
        ("one of the new root keys, threshold 2", root_args(keys, tmp_path / "x", signers=("dsa", "a")), 1),
        ("a key signing twice counts once", root_args(keys, tmp_path / "x", signers=("dsa", "a", "a")), 1),
        ("an expiry already past", root_args(keys, tmp_path / "x", expires="2020-01-01"), 1),
        ("not the next version", root_args(keys, "--version", "3", tmp_path / "x"), 2),
        ("a threshold above the keys", root_args(keys, "--release-threshold", "2", tmp_path / "x"), 2),
    ]
    for what, args, code in cases:
        p = tool(*args)
        assert p.returncode == code, (what, p.stderr)
        assert not (tmp_path / "x").exists(), what
    for signer, verdict in (("release", 0), ("dsa", 1), ("a", 1)):
        f = tmp_path / ("signed-by-" + signer)
        f.write_bytes(b"a package")
        tool("sign", "--key", BUILD_PRIVATE_KEY if signer == "dsa" else keys / (signer + ".pem"), "--kind", "binary", f)
        p = tool("verify", "--root", root2, "--role", "package", f)
        assert p.returncode == verdict, (signer, p.stdout, p.stderr)
    # Root 3 is taken only after root 2.
    root3 = tmp_path / "root-3.vpu"
    p = tool("root", "--previous", root2, "--expires", FUTURE, "--root-key", keys / "b.pub", "--root-key",
             keys / "c.pub", "--root-threshold", "2", "--release-key", keys / "release.pub", "--sign", keys / "a.pem",
             "--sign", keys / "b.pem", "--sign", keys / "c.pem", root3)
    assert p.returncode == 0, p.stderr
    f = tmp_path / "signed-by-release"
    assert tool("verify", "--root", root2, "--root", root3, f).returncode == 0
    assert tool("verify", "--root", root3, f).returncode == 1  # a gap


def test_trees_publish_only_a_chain_that_clients_take(keys, tmp_path):
    root2 = tmp_path / "root-2.vpu"
    tool(*root_args(keys, root2))
    src = tmp_path / "prog.exe"
    src.write_bytes(b"MZ" + b"\0" * 200)
    desc = tmp_path / "d.desc"
    desc.write_text("time 1700000000\nserver main http://127.0.0.1/x/\npart program prg_a 3\npackage av_pda_palm\n"
                    "version 1 %s\npart setup setup_a 3\npackage orlin\nversion 3 %s\npackage vantry_av_pda_palm\n"
                    "version 3 %s\n" % (src, src, src))
    new, dsa = ("--key", keys / "release.pem"), ("--key", BUILD_PRIVATE_KEY)
    cases = [  # (what, options, exit)
        ("the bridge", dsa + new + ("--root", root2), 0),
        ("the new key alone, root 2 beside it", new + ("--root", root2), 0),
        ("the new key alone without the root clients need", new, 1),
        ("the retired key alone beside root 2", dsa + ("--root", root2), 1),
    ]
    for what, options, code in cases:
        out = tmp_path / "tree"
        shutil.rmtree(out, ignore_errors=True)
        p = tool("tree", *options, desc, out)
        assert p.returncode == code, (what, p.stderr)
        if code == 0:
            assert (out / "root-2.vpu").read_bytes() == root2.read_bytes(), what
            for f in ("prod-av_pda_palm.vpu", "servers.def", "av_pda_palm-1.vpu"):
                assert tool("verify", "--root", root2, out / f).returncode == 0, (what, f)
    # publish builds on a tree only with the keys that signed it; the root is carried on.
    shutil.rmtree(tmp_path / "tree", ignore_errors=True)
    assert tool("tree", *new, "--root", root2, desc, tmp_path / "tree").returncode == 0
    assert tool("publish", *new, "--from", tmp_path / "tree", desc, tmp_path / "next").returncode == 0
    assert (tmp_path / "next" / "root-2.vpu").read_bytes() == root2.read_bytes()
    p = tool("publish", *dsa, *new, "--from", tmp_path / "tree", desc, tmp_path / "other")
    assert p.returncode == 1 and "vputool tree" in p.stderr, p.stderr
