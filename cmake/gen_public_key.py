#!/usr/bin/env python3
"""Writes a C++ source holding the DSA public key (p, q, g, y) of a PEM file.

Usage: gen_public_key.py <public.pem> <out.cpp>
The PEM holds a SubjectPublicKeyInfo ("-----BEGIN PUBLIC KEY-----") for DSA.
"""
import base64
import sys

DSA_OID = bytes([0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01])  # 1.2.840.10040.4.1


def der(buf, pos):
    """One DER element at pos: (tag, value bytes, next position)."""
    tag = buf[pos]
    n = buf[pos + 1]
    pos += 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(buf[pos:pos + count], "big")
        pos += count
    if pos + n > len(buf):
        raise ValueError("truncated DER element")
    return tag, buf[pos:pos + n], pos + n


def children(value):
    pos, out = 0, []
    while pos < len(value):
        tag, v, pos = der(value, pos)
        out.append((tag, v))
    return out


def integer(tag_value):
    tag, v = tag_value
    if tag != 0x02:
        raise ValueError("INTEGER expected")
    return v.lstrip(b"\0")


def parse(pem_text):
    lines = [l.strip() for l in pem_text.splitlines()]
    try:
        start = lines.index("-----BEGIN PUBLIC KEY-----")
        end = lines.index("-----END PUBLIC KEY-----")
    except ValueError:
        raise ValueError("no PUBLIC KEY block")
    body = base64.b64decode("".join(lines[start + 1:end]))
    tag, spki, _ = der(body, 0)
    algo, bits = children(spki)
    oid, params = children(algo[1])
    if oid[1] != DSA_OID:
        raise ValueError("not a DSA key")
    p, q, g = (integer(x) for x in children(params[1]))
    if bits[0] != 0x03 or bits[1][0] != 0:
        raise ValueError("BIT STRING expected")
    _, yv, _ = der(bits[1][1:], 0)
    y = yv.lstrip(b"\0")
    check_sizes(p, q, g, y)
    return p, q, g, y


def check_sizes(p, q, g, y):
    """The installer checks signatures with a 1024-bit p and a 160-bit q (signatures are
    40 bytes); any other key would compile in and then refuse every file."""
    pn, qn, gn, yn = (int.from_bytes(v, "big") for v in (p, q, g, y))
    if pn.bit_length() != 1024 or qn.bit_length() != 160:
        raise ValueError("the release key must be DSA with a 1024-bit p and a 160-bit q, "
                         "not a %d-bit p and a %d-bit q" % (pn.bit_length(), qn.bit_length()))
    if pn % 2 == 0 or qn % 2 == 0 or (pn - 1) % qn != 0 or not 1 < gn < pn or not 1 < yn < pn:
        raise ValueError("not a sound DSA key: q must divide p - 1 and g and y lie between 1 and p")


def array(name, value, width):
    value = value.rjust(width, b"\0")
    rows = []
    for i in range(0, len(value), 16):
        rows.append("    " + " ".join("0x%02x," % b for b in value[i:i + 16]))
    return "static const uint8_t %s[%d] = {\n%s\n};\n" % (name, len(value), "\n".join(rows))


def main():
    pem_path, out_path = sys.argv[1], sys.argv[2]
    with open(pem_path) as f:
        p, q, g, y = parse(f.read())
    plen = max(128, len(p))
    qlen = max(20, len(q))
    text = ["// Generated from %s; do not edit." % pem_path.replace("\\", "/").split("/")[-1],
            '#include "vpu/signature.h"', "", "namespace vpu {", "",
            array("kKeyP", p, plen), array("kKeyQ", q, qlen), array("kKeyG", g, plen), array("kKeyY", y, plen),
            "const DsaPublicKey& BuiltInPublicKey()", "{",
            "    static const DsaPublicKey key = {",
            "        std::vector<uint8_t>(kKeyP, kKeyP + sizeof kKeyP), std::vector<uint8_t>(kKeyQ, kKeyQ + sizeof kKeyQ),",
            "        std::vector<uint8_t>(kKeyG, kKeyG + sizeof kKeyG), std::vector<uint8_t>(kKeyY, kKeyY + sizeof kKeyY)};",
            "    return key;", "}", "", "}  // namespace vpu", ""]
    new = "\n".join(text)
    try:
        with open(out_path) as f:
            if f.read() == new:
                return
    except OSError:
        pass
    with open(out_path, "w") as f:
        f.write(new)


if __name__ == "__main__":
    try:
        main()
    except (ValueError, IndexError, OSError) as e:
        sys.stderr.write("gen_public_key: %s: %s\n" % (sys.argv[1] if len(sys.argv) > 1 else "?", e))
        sys.exit(1)
