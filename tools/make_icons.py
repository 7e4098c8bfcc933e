#!/usr/bin/env python3
"""Draws the application icon and writes the packaging icons and the window icon array.

Run once from the project root when the picture changes; the outputs are committed:
  python3 tools/make_icons.py
Standard library only: the shapes are rasterised here with supersampling, PNG is written
with zlib, ICO and ICNS are assembled by hand.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def hex_colour(text, alpha=255):
    return (int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16), alpha)


def in_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def background(y):
    # A vertical blend from sky blue to deep blue.
    top, bottom = hex_colour("#38bdf8"), hex_colour("#1d4ed8")
    return tuple(round(top[i] + (bottom[i] - top[i]) * y) for i in range(3)) + (255,)


WHITE = hex_colour("#ffffff")
SKY = hex_colour("#dbeafe")
SUN = hex_colour("#fbbf24")
HILL_FAR = hex_colour("#60a5fa")
HILL_NEAR = hex_colour("#1e3a8a")
BADGE = hex_colour("#f97316")


def sample(x, y):
    """Colour of the picture at (x, y) in the unit square, painted back to front."""
    colour = (0, 0, 0, 0)
    if in_rounded_rect(x, y, 0.03, 0.03, 0.97, 0.97, 0.2):
        colour = background(y)
    if in_rounded_rect(x, y, 0.16, 0.2, 0.84, 0.74, 0.06):
        colour = WHITE
    if 0.22 <= x <= 0.78 and 0.26 <= y <= 0.66:
        colour = SKY
        if in_circle(x, y, 0.64, 0.37, 0.06):
            colour = SUN
        if in_triangle(x, y, (0.44, 0.66), (0.61, 0.45), (0.78, 0.66)):
            colour = HILL_FAR
        if in_triangle(x, y, (0.22, 0.66), (0.40, 0.40), (0.60, 0.66)):
            colour = HILL_NEAR
    # The badge: a right arrow, the conversion.
    if in_circle(x, y, 0.75, 0.76, 0.18):
        colour = BADGE
        if 0.64 <= x <= 0.77 and 0.735 <= y <= 0.785:
            colour = WHITE
        if in_triangle(x, y, (0.75, 0.68), (0.86, 0.76), (0.75, 0.84)):
            colour = WHITE
    return colour


def render(size):
    """RGBA rows of the picture at `size` pixels, supersampled for smooth edges."""
    ss = 4 if size <= 128 else 2
    step = 1.0 / (size * ss)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                y = (py * ss + sy + 0.5) * step
                for sx in range(ss):
                    r, g, b, a = sample((px * ss + sx + 0.5) * step, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = ss * ss
            alpha = acc[3] / n
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(alpha)])
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico_bitmap(rows):
    """A 32-bit BMP icon image: header, BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i : i + 4]
            pixels += bytes([b, g, r, a])
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """`images`: (size, data) pairs; 256 is stored with width and height 0, as ICO requires."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        edge = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def window_icon_inc(rows):
    data = b"".join(rows)
    assert len(data) == 1024
    lines = ["// Generated by tools/make_icons.py: the 16 x 16 window icon, RGBA rows from the top."]
    for i in range(0, len(data), 16):
        lines.append(" ".join(f"0x{b:02x}," for b in data[i : i + 16]))
    return "\n".join(lines) + "\n"


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    mode = "w" if isinstance(data, str) else "wb"
    with open(full, mode) as f:
        f.write(data)
    print(f"wrote {path}", file=sys.stderr)


def main():
    sizes = [16, 32, 128, 256, 512]
    pictures = {size: render(size) for size in sizes}
    pngs = {size: png(rows) for size, rows in pictures.items()}
    write("icons/32x32.png", pngs[32])
    write("icons/128x128.png", pngs[128])
    write("icons/128x128@2x.png", pngs[256])
    write(
        "icons/icon.ico",
        ico([(16, ico_bitmap(pictures[16])), (32, ico_bitmap(pictures[32])), (128, ico_bitmap(pictures[128])), (256, pngs[256])]),
    )
    write("icons/icon.icns", icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))
    write("src/app/window_icon.inc", window_icon_inc(pictures[16]))


if __name__ == "__main__":
    main()
