#!/usr/bin/env python3
"""Draws the eight 32x32 RGBA menu icons of the tray menu and writes them as PNG files.

Standard library only: each picture is a set of shapes, sampled 4x4 per pixel for smooth edges,
and written as an 8-bit RGBA PNG with zlib (tools/icon_draw.py).

Usage: make_menu_icons.py [output folder]      (default: src/res/icons beside this script's project)
       make_menu_icons.py --check FOLDER       exit 1 unless every PNG there holds what this draws
"""
import os
import sys

from icon_draw import bar, circle, differing, minus, png_bytes, polygon, ring, rrect, union
from icon_draw import render as render_sized

SIZE = 32


def render(layers):
    # These icons were first drawn with Python's round (halves to even); kept so they stay the same.
    return render_sized(SIZE, layers, mean=lambda total, count: round(total / count))


def microphone(rgb):
    dark = tuple(int(c * 0.7) for c in rgb)
    capsule = rrect(11, 2, 21, 20, 5)
    holder = minus(ring(16, 14, 8, 10.2), lambda x, y: y < 14)
    stem = rrect(15, 23, 17, 28, 0.5)
    base = rrect(10, 27, 22, 30, 1.5)
    grille = union(*(rrect(13, y, 19, y + 1, 0.5) for y in (7, 10, 13)))
    return render([(union(capsule, holder, stem, base), rgb), (grille, dark)])


def key_icon():
    gold, dark = (241, 196, 15), (183, 149, 11)
    head = minus(circle(10, 12, 8), circle(9, 11, 3))
    shaft = rrect(15, 10, 30, 15, 1)
    teeth = union(rrect(22, 14, 25, 20, 0.5), rrect(27, 14, 30, 22, 0.5))
    return render([(union(head, shaft, teeth), gold), (ring(9, 11, 3, 4.2), dark)])


def keyboard_icon():
    blue, white = (52, 152, 219), (236, 240, 241)
    body = rrect(1, 7, 31, 25, 3)
    keys = []
    for row, y in enumerate((10, 14)):
        for i in range(6):
            x = 4 + i * 4 + (row * 2)
            if x + 3 <= 29:
                keys.append(rrect(x, y, x + 2.6, y + 2.6, 0.5))
    space = rrect(9, 19, 23, 21.6, 0.8)
    return render([(body, blue), (union(*keys, space), white)])


def clipboard_icon():
    blue, paper, clip, line = (41, 128, 185), (236, 240, 241), (127, 140, 141), (149, 165, 166)
    board = rrect(5, 4, 27, 31, 3)
    sheet = rrect(8, 8, 24, 28, 1)
    clamp = rrect(11, 1, 21, 7, 2)
    lines = union(*(rrect(11, y, 21, y + 1.4, 0.6) for y in (12, 16, 20, 24)))
    return render([(board, blue), (sheet, paper), (clamp, clip), (lines, line)])


def tools_icon():
    purple, light = (142, 68, 173), (187, 143, 206)
    # wrench: open jaw at the upper left, ring end at the lower right
    shank = bar(9, 9, 26, 26, 2.2)
    jaw = minus(circle(7, 7, 6), union(rrect(3, 1, 8, 8, 0.5), circle(6, 6, 2.5)))
    end = minus(circle(26, 26, 4), circle(26, 26, 1.6))
    # screwdriver across it: handle at the lower left, tip at the upper right
    driver = union(bar(5, 27, 11, 21, 3.2), bar(11, 21, 25, 7, 1.3), bar(25, 7, 27, 5, 0.9))
    return render([(union(shank, jaw, end), purple), (driver, light)])


def info_icon():
    cyan, white = (0, 188, 212), (255, 255, 255)
    disc = circle(16, 16, 14.5)
    dot = circle(16, 9, 2.2)
    stem = union(rrect(14, 13, 18, 23, 0.6), rrect(12, 22, 20, 25, 0.6), rrect(12.5, 13, 18, 15.5, 0.6))
    return render([(disc, cyan), (union(dot, stem), white)])


def exit_icon():
    red, dark, white = (231, 76, 60), (192, 57, 43), (255, 255, 255)
    frame = rrect(3, 2, 20, 30, 1.5)
    door = polygon([(5, 4), (15, 6), (15, 30), (5, 28)])
    knob = circle(12.5, 17, 1.2)
    arrow = union(rrect(16, 14.5, 26, 18.5, 0.5), polygon([(24, 10), (31, 16.5), (24, 23)]))
    return render([(frame, dark), (door, red), (knob, white), (arrow, red)])


ICONS = [
    ("mic_idle.png", lambda: microphone((46, 204, 113))),
    ("mic_recording.png", lambda: microphone((231, 76, 60))),
    ("key.png", key_icon),
    ("keyboard.png", keyboard_icon),
    ("clipboard.png", clipboard_icon),
    ("tools.png", tools_icon),
    ("info.png", info_icon),
    ("exit.png", exit_icon),
]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        bad = differing(sys.argv[2], [(name, SIZE, draw) for name, draw in ICONS])
        for name in bad:
            print(f"{name} differs from what tools/make_menu_icons.py draws")
        sys.exit(1 if bad else 0)
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "res", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in ICONS:
        data = png_bytes(SIZE, SIZE, draw())
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
