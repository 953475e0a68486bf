"""Drawing primitives and the PNG writer shared by the icon generators (make_menu_icons.py,
make_ui_icons.py). Standard library only: a picture is a set of shapes, sampled 4x4 per pixel for
smooth edges, and written as an 8-bit RGBA PNG with zlib.
"""
import math
import os
import struct
import zlib

SUB = 4  # samples per pixel along each axis
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_bytes(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(scanlines(width, height, rgba), 9))
            + chunk(b"IEND", b""))


def scanlines(width, height, rgba):
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        raw += rgba[y * width * 4:(y + 1) * width * 4]
    return bytes(raw)


def png_contents(data):
    """(IHDR fields, decompressed image data) of a PNG file, or None when it is not one."""
    if not data.startswith(PNG_SIGNATURE):
        return None
    pos, ihdr, idat = len(PNG_SIGNATURE), None, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    try:
        return ihdr, zlib.decompress(idat)
    except zlib.error:
        return None


# --- shapes: functions (x, y) -> bool, in pixel units with (0, 0) the top-left corner ---------

def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def bar(ax, ay, bx, by, half):
    """A segment of half-width `half` with round ends."""
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half
    return inside


def polygon(points):
    def inside(x, y):
        n, c = len(points), False
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < (x1 - x0) * (y - y0) / (y1 - y0) + x0:
                c = not c
        return c
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: all(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def dilate(shape, r):
    """The shape grown by about r px (tested at 16 offsets round each point)."""
    offsets = [(0.0, 0.0)] + [polar(0.0, 0.0, r, a * 22.5) for a in range(16)]
    return lambda x, y: any(shape(x + dx, y + dy) for dx, dy in offsets)


def polar(cx, cy, r, degrees):
    """The point at `degrees` (0 = right, counting clockwise on screen) and radius r, rounded."""
    a = math.radians(degrees)
    return (round(cx + r * math.cos(a), 6), round(cy + r * math.sin(a), 6))


def wedge(cx, cy, r, start, end, steps=24):
    """A pie slice from angle `start` to `end` (degrees, clockwise on screen)."""
    pts = [(cx, cy)] + [polar(cx, cy, r, start + (end - start) * i / steps) for i in range(steps + 1)]
    return polygon(pts)


def mean_half_up(total, count):
    """total / count rounded, halves up, in integers only."""
    return (2 * total + count) // (2 * count)


def render(size, layers, mean=mean_half_up):
    """layers: list of (shape, (r, g, b)) painted in order; returns RGBA bytes. `mean` rounds
    each colour's average over the covered samples and the covered share of 255."""
    out = bytearray(size * size * 4)
    n = SUB * SUB
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour is not None:
                        for c in range(3):
                            acc[c] += colour[c]
                        acc[3] += 1
            i = (py * size + px) * 4
            if acc[3]:
                for c in range(3):
                    out[i + c] = mean(acc[c], acc[3])
                out[i + 3] = mean(255 * acc[3], n)
    return bytes(out)


def differing(folder, icons):
    """Names of the icons, given as (file name, size, draw), whose PNG in `folder` does not hold
    the pixels `draw` makes (pixels, not the zlib stream, which may differ between zlib versions)."""
    bad = []
    for name, size, draw in icons:
        try:
            with open(os.path.join(folder, name), "rb") as f:
                contents = png_contents(f.read())
        except OSError:
            contents = None
        if contents != ((size, size, 8, 6, 0, 0, 0), scanlines(size, size, draw())):
            bad.append(name)
    return bad
