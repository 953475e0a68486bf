#!/usr/bin/env python3
"""Draws the program icon: a white microphone on a green rounded square.

Usage: make_program_icon.py OUTPUT.ico
Writes an icon file of six PNG-compressed 32-bit images (16, 24, 32, 48, 64 and 128 px).
Standard library only; the output is deterministic, so the committed file can be regenerated
and compared byte for byte.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128)
GREEN = (46, 204, 113)   # the tray icon's idle colour
WHITE = (255, 255, 255)
SUPERSAMPLE = 4


def seg_dist(px, py, ax, ay, bx, by):
    """Distance from (px, py) to the segment a-b."""
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy)))
    dx, dy = wx - t * vx, wy - t * vy
    return math.hypot(dx, dy)


def in_rounded_square(x, y, margin, radius):
    lo, hi = margin + radius, 1.0 - margin - radius
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return math.hypot(x - cx, y - cy) <= radius


def in_microphone(x, y, stroke):
    """The glyph in unit coordinates (0,0 top left): capsule, holder arc, stem and base."""
    # Capsule.
    if seg_dist(x, y, 0.5, 0.31, 0.5, 0.44) <= 0.125:
        return True
    # Holder: lower half of a ring around the capsule, with short upright ends.
    cx, cy, r = 0.5, 0.44, 0.215
    if y >= cy and abs(math.hypot(x - cx, y - cy) - r) <= stroke:
        return True
    if seg_dist(x, y, cx - r, 0.38, cx - r, cy) <= stroke:
        return True
    if seg_dist(x, y, cx + r, 0.38, cx + r, cy) <= stroke:
        return True
    # Stem and base.
    if seg_dist(x, y, 0.5, cy + r, 0.5, 0.78) <= stroke:
        return True
    if seg_dist(x, y, 0.37, 0.78, 0.63, 0.78) <= stroke:
        return True
    return False


def render(size):
    """Returns size*size RGBA pixels (straight alpha), rows top to bottom."""
    margin = 0.03 if size >= 32 else 0.0
    radius = 0.22
    # Keep strokes at least about one pixel wide at the small sizes.
    stroke = max(0.036, 0.62 / size)
    n = SUPERSAMPLE
    rows = []
    for row in range(size):
        line = bytearray()
        for col in range(size):
            bg = glyph = 0
            for sy in range(n):
                for sx in range(n):
                    x = (col + (sx + 0.5) / n) / size
                    y = (row + (sy + 0.5) / n) / size
                    if in_rounded_square(x, y, margin, radius):
                        bg += 1
                        if in_microphone(x, y, stroke):
                            glyph += 1
            alpha = bg / (n * n)
            if bg == 0:
                line += bytes((0, 0, 0, 0))
                continue
            f = glyph / bg
            rgb = tuple(round(GREEN[i] * (1 - f) + WHITE[i] * f) for i in range(3))
            line += bytes(rgb) + bytes((round(alpha * 255),))
        rows.append(bytes(line))
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, rows):
    raw = b"".join(b"\x00" + r for r in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(images):
    """images: list of (size, png bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, png in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        blobs += png
        offset += len(png)
    return header + entries + blobs


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_program_icon.py OUTPUT.ico")
    images = [(s, encode_png(s, render(s))) for s in SIZES]
    with open(sys.argv[1], "wb") as f:
        f.write(encode_ico(images))


if __name__ == "__main__":
    main()
