"""Running vputool and OpenSSL from the tests, and DSA signature encodings."""
import hashlib
import os
import subprocess
from pathlib import Path

BUILD_DIR = Path(os.environ.get("BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
VPUTOOL = BUILD_DIR / "host" / "bin" / "vputool"
BUILD_PRIVATE_KEY = BUILD_DIR / "keys" / "private.pem"


def run(*args, check=False):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, check=check, timeout=120)


def tool(*args):
    return run(VPUTOOL, *args)


def openssl(*args):
    return run("openssl", *args)


def der_sig(r, s):
    """DER form of a DSA signature (SEQUENCE of two INTEGERs)."""
    def integer(v):
        body = v.to_bytes((v.bit_length() + 8) // 8 or 1, "big")
        return b"\x02" + bytes([len(body)]) + body
    body = integer(r) + integer(s)
    return b"\x30" + bytes([len(body)]) + body


def parse_der_sig(der):
    assert der[0] == 0x30 and der[1] == len(der) - 2
    values, pos = [], 2
    for _ in range(2):
        assert der[pos] == 0x02
        n = der[pos + 1]
        values.append(int.from_bytes(der[pos + 2:pos + 2 + n], "big"))
        pos += 2 + n
    return values


def text_digest(data):
    return hashlib.md5(bytes(b for b in data if 0x20 <= b <= 0x7F)).digest()


def openssl_sign_digest(private_pem, digest, tmp):
    """r, s of OpenSSL's own DSA signature over the 16 digest bytes."""
    (tmp / "dgst.bin").write_bytes(digest)
    openssl("pkeyutl", "-sign", "-inkey", private_pem, "-in", tmp / "dgst.bin", "-out", tmp / "sig.der")
    return parse_der_sig((tmp / "sig.der").read_bytes())


def openssl_verify_digest(public_pem, digest, r, s, tmp):
    (tmp / "dgst.bin").write_bytes(digest)
    (tmp / "sig.der").write_bytes(der_sig(r, s))
    res = openssl("pkeyutl", "-verify", "-pubin", "-inkey", public_pem, "-in", tmp / "dgst.bin",
                  "-sigfile", tmp / "sig.der")
    return res.returncode == 0 and "Signature Verified Successfully" in res.stdout
