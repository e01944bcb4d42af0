#!/usr/bin/env python3
"""Writes the installer's pictures: the two side pictures of the wizard pages (8-bit
bitmaps with a colour table) and the window and list icons (32-bit icons with masks).
Drawn from simple shapes so that the build needs no image files."""
import struct
import sys
from pathlib import Path


def bmp8(width, height, pixel, palette):
    """An 8-bit BMP; pixel(x, y) gives a palette index, y from the top."""
    stride = (width + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytes(pixel(x, y) for x in range(width))
        rows.append(row + bytes(stride - width))
    data = b"".join(rows)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    pal += bytes(4 * (256 - len(palette)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    offset = 14 + len(header) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + pal + data


def side_picture(width, height):
    # A vertical gradient from deep blue to teal with a light wave and three rings.
    palette = []
    for i in range(64):
        t = i / 63.0
        palette.append((int(10 + 20 * t), int(40 + 120 * t), int(110 + 60 * t)))
    palette += [(255, 255, 255), (200, 230, 245), (255, 200, 40)]
    white, pale, gold = 64, 65, 66

    def pixel(x, y):
        import math
        cx, cy = width / 2.0, height * 0.22
        for r, c in ((width * 0.34, gold), (width * 0.24, pale), (width * 0.14, white)):
            d = math.hypot(x - cx, y - cy)
            if abs(d - r) < 1.6:
                return c
        wave = height * 0.72 + math.sin(x / width * 6.28) * height * 0.03
        if abs(y - wave) < 1.5:
            return pale
        return min(63, int(y * 64 / height))
    return bmp8(width, height, pixel, palette)


def icon(size, shape, colour):
    """One 32-bit icon image (BITMAPINFOHEADER, BGRA rows, AND mask)."""
    r, g, b = colour
    px = []
    for y in range(size - 1, -1, -1):
        for x in range(size):
            u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
            inside = shape(u, v)
            if inside == 2:
                px.append(struct.pack("<BBBB", 255, 255, 255, 255))
            elif inside:
                px.append(struct.pack("<BBBB", b, g, r, 255))
            else:
                px.append(bytes(4))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(px) + mask


def ico(shape, colour):
    images = [icon(32, shape, colour), icon(16, shape, colour)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


def disc(u, v):
    d = u * u + v * v
    return 2 if d < 0.03 else (1 if d < 0.2 else 0)


def square(u, v):
    return 2 if abs(u) < 0.12 and abs(v) < 0.12 else (1 if abs(u) < 0.4 and abs(v) < 0.4 else 0)


def cross(u, v):
    return 1 if (abs(u - v) < 0.1 or abs(u + v) < 0.1) and abs(u) < 0.42 else 0


def arrow(u, v):
    return 1 if (abs(u) < 0.12 and -0.4 < v < 0.1) or (v >= 0.1 and v < 0.42 and abs(u) < 0.42 - v) else 0


def wrench(u, v):
    return 1 if abs(u + v) < 0.14 and abs(u) < 0.4 or (u + 0.28) ** 2 + (v + 0.28) ** 2 < 0.02 else 0


def bang(u, v):
    d = u * u + v * v
    if d < 0.2 and abs(u) < 0.06 and (-0.3 < v < 0.1 or 0.18 < v < 0.28):
        return 2
    return 1 if d < 0.2 else 0


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "side_wide.bmp").write_bytes(side_picture(70, 340))
    (out / "side_narrow.bmp").write_bytes(side_picture(56, 300))
    for name, shape, colour in (("setup", disc, (20, 90, 170)), ("uninstall", cross, (190, 40, 40)),
                                ("change", square, (40, 130, 60)), ("repair", wrench, (120, 90, 20)),
                                ("error", bang, (200, 30, 30)), ("update", arrow, (20, 120, 200))):
        (out / (name + ".ico")).write_bytes(ico(shape, colour))


if __name__ == "__main__":
    main(sys.argv[1])
