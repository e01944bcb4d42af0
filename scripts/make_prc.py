#!/usr/bin/env python3
"""Writes corvane.prc: a small valid Palm OS resource database (the handheld program
file that the program package ships). Big-endian header, resource list, resource data;
fixed dates so that the file is the same on every build. The version (default 1.0) goes
into its "tver" resource; the tests make a later one for the next release."""
import struct
import sys
from datetime import datetime, timezone

PALM_EPOCH = datetime(1904, 1, 1, tzinfo=timezone.utc)
STAMP = int((datetime(2004, 8, 1, tzinfo=timezone.utc) - PALM_EPOCH).total_seconds())


def resources(version):
    code0 = struct.pack(">IIII", 0x28, 0, 8, 0x20) + struct.pack(">HHHH", 0, 0x3F3C, 1, 0xA9F0)
    code1 = bytes.fromhex("7000" "4E75")  # moveq #0,d0 ; rts
    pref = struct.pack(">HII", 0x1E, 0x1000, 0x1000)
    data0 = struct.pack(">I", 0) + bytes(8)
    return [
        (b"code", 0, code0),
        (b"code", 1, code1),
        (b"data", 0, data0),
        (b"pref", 0, pref),
        (b"tAIN", 1000, b"Corvane\0"),
        (b"tver", 1000, version.encode() + b"\0"),
    ]


def build(version="1.0"):
    res = resources(version)
    header = struct.pack(">32sHHIIIIII4s4sIIH", b"Corvane", 0x0001, 1, STAMP, STAMP, 0, 0, 0, 0,
                         b"appl", b"CRVN", 0, 0, len(res))
    offset = len(header) + 10 * len(res) + 2
    entries = b""
    body = b""
    for kind, rid, data in res:
        entries += struct.pack(">4sHI", kind, rid, offset + len(body))
        body += data
    return header + entries + b"\0\0" + body


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_prc.py OUTPUT [VERSION]")
    data = build(*sys.argv[2:])
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
