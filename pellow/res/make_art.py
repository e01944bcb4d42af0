#!/usr/bin/env python3
"""Draws the tray updater's icons and side pictures into a folder: pellow.ico (the
program and idle tray icon), frame1.ico to frame9.ico (the animation: a marker going
round the shield) and side.bmp / side_wide.bmp (the dialog's side picture)."""
import math
import struct
import sys
from pathlib import Path

SIZE = 32


def shield(x, y):
    cx, cy = 15.5, 15.5
    return (x - cx) ** 2 + (y - cy) ** 2 <= 13.5 ** 2


def pixels(frame):
    """Rows top to bottom of (b, g, r, a)."""
    rows = []
    mark = None
    if frame is not None:
        angle = 2 * math.pi * frame / 9
        mark = (15.5 + 9 * math.sin(angle), 15.5 - 9 * math.cos(angle))
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            if not shield(x, y):
                row.append((0, 0, 0, 0))
            elif mark and (x - mark[0]) ** 2 + (y - mark[1]) ** 2 <= 12:
                row.append((40, 200, 255, 255))
            elif 13 <= x <= 18 or 13 <= y <= 18:
                row.append((255, 255, 255, 255))
            else:
                row.append((40, 40, 200, 255))
        rows.append(row)
    return rows


def ico(rows):
    xor = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = (SIZE + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    dib = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(dib), 6 + 16)
    return header + entry + dib


def bmp(width, height):
    stride = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            t = y / max(height - 1, 1)
            row += bytes((int(200 - 120 * t), int(80 + 40 * t), int(20 + 20 * t)))
            if (x // 8 + y // 8) % 7 == 0:
                row[-3:] = bytes((230, 180, 90))
        data += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "pellow.ico").write_bytes(ico(pixels(None)))
    for i in range(9):
        (out / ("frame%d.ico" % (i + 1))).write_bytes(ico(pixels(i)))
    (out / "side.bmp").write_bytes(bmp(60, 340))
    (out / "side_wide.bmp").write_bytes(bmp(140, 340))


if __name__ == "__main__":
    main()
