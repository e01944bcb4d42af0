#!/usr/bin/env python3
"""Makes the signed test files with openssl and a throwaway DSA key.

Only the public half (test_public.pem) is kept; the private key lives in a
temporary folder and is gone when this ends. Run from this folder:
    python3 make_fixtures.py
"""
import hashlib
import os
import struct
import subprocess
import tempfile


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def der_integers(sig):
    """(r, s) of a DER SEQUENCE of two INTEGERs."""
    assert sig[0] == 0x30
    pos, out = 2, []
    for _ in range(2):
        assert sig[pos] == 0x02
        n = sig[pos + 1]
        out.append(sig[pos + 2:pos + 2 + n].lstrip(b"\0").rjust(20, b"\0"))
        pos += 2 + n
    return out


def sign(key, digest, tmp):
    dpath, spath = os.path.join(tmp, "d"), os.path.join(tmp, "s")
    with open(dpath, "wb") as f:
        f.write(digest)
    run("openssl", "pkeyutl", "-sign", "-inkey", key, "-in", dpath, "-out", spath)
    with open(spath, "rb") as f:
        r, s = der_integers(f.read())
    return r + s


def text_digest(data):
    return hashlib.md5(bytes(b for b in data if 0x20 <= b <= 0x7F)).digest()


def pe_image():
    """A small PE32 image whose data directory 4 points at a certificate table."""
    e = 64
    img = bytearray(512)
    img[0:2] = b"MZ"
    struct.pack_into("<I", img, 60, e)
    img[e:e + 4] = b"PE\0\0"
    struct.pack_into("<H", img, e + 4, 0x14C)  # i386
    struct.pack_into("<H", img, e + 20, 224)   # size of the optional header
    struct.pack_into("<H", img, e + 24, 0x10B)  # PE32
    struct.pack_into("<I", img, e + 116, 16)   # data directory entries
    for i in range(e + 24 + 224, len(img)):
        img[i] = (i * 7) & 0xFF | 1
    return img, e


def main():
    with tempfile.TemporaryDirectory() as tmp:
        params, key = os.path.join(tmp, "params.pem"), os.path.join(tmp, "key.pem")
        run("openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
            "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", params)
        run("openssl", "genpkey", "-paramfile", params, "-out", key)
        run("openssl", "pkey", "-in", key, "-pubout", "-out", "test_public.pem")

        body = bytes(range(256)) * 3 + b"package body\n"
        with open("signed_binary.bin", "wb") as f:
            f.write(body + sign(key, hashlib.md5(body).digest(), tmp) + b"QDXSignd")

        text = b"[Servers]\r\nServer1=http://127.0.0.1/a/\r\n\tServer2=http://127.0.0.1/b/\r\n"
        payload = sign(key, text_digest(text), tmp)
        with open("signed_text.txt", "wb") as f:
            f.write(text + b"QDXSignA" + payload.hex().upper().encode() + b"QDXSignA\r\n")

        img, e = pe_image()
        block = sign(key, hashlib.md5(bytes(img)).digest(), tmp) + b"QDXSignd"
        cert = len(img) + len(block) + 3
        struct.pack_into("<II", img, e + 152, cert, 16)
        # The header names the table, so sign again over the final header.
        block = sign(key, hashlib.md5(bytes(img)).digest(), tmp) + b"QDXSignd"
        with open("signed_pe.exe", "wb") as f:
            f.write(bytes(img) + block + b"\0\0\0" + struct.pack("<IHH", 16, 0x200, 2) + b"\x30\x82cert")


if __name__ == "__main__":
    main()
