#!/usr/bin/env python3
"""Draws the fourteen icons of the settings window and writes them as PNG files.

Four 48x48 tab icons and ten 32x32 row icons. Standard library only: each picture is a set of
shapes, sampled 4x4 per pixel for smooth edges, and written as an 8-bit RGBA PNG with zlib. Angles
are turned into vertices once, rounded to 1e-6 px, so the output does not depend on the last bit
of the platform's trigonometry.

Usage: make_ui_icons.py [output folder]      (default: src/res/ui beside this script's project)
       make_ui_icons.py --check FOLDER       exit 1 unless every PNG there holds what this draws
"""
import os
import sys

from icon_draw import (bar, circle, differing, dilate, ellipse, intersect, minus, png_bytes, polar, polygon,
                       render, ring, rrect, union, wedge)


def shade(rgb, f):
    return tuple(min(255, int(c * f)) for c in rgb)


# --- the 48x48 tab icons ---------------------------------------------------------------------

def tab_key():
    gold, dark = (246, 196, 30), (190, 140, 10)
    head = minus(circle(14, 20, 11), circle(12.5, 18.5, 4))
    shaft = rrect(21, 16.5, 44, 23.5, 1.5)
    teeth = union(rrect(32, 22, 36, 30, 1), rrect(39, 22, 44, 33, 1))
    return render(48, [(union(head, shaft, teeth), gold), (ring(12.5, 18.5, 4, 5.6), dark),
                       (rrect(24, 19.2, 42, 20.8, 0.8), dark)])


def tab_keyboard():
    blue, dark, white = (53, 132, 228), (28, 88, 170), (240, 244, 248)
    body = rrect(2, 11, 46, 37, 5)
    keys = []
    for row, y in enumerate((15, 21)):
        for i in range(7):
            x = 6 + i * 5.4 + row * 2.2
            if x + 4 <= 43:
                keys.append(rrect(x, y, x + 3.8, y + 3.8, 0.8))
    space = rrect(13, 28, 35, 32, 1)
    return render(48, [(body, dark), (rrect(3.5, 12.5, 44.5, 35.5, 4), blue), (union(*keys, space), white)])


def tab_general():
    purple, light = (145, 65, 172), (200, 160, 220)
    # wrench: open jaw at the upper left, ring end at the lower right
    shank = bar(13, 13, 38, 38, 3.3)
    jaw = minus(circle(10, 10, 9), union(rrect(4, 1, 12, 12, 0.8), circle(9, 9, 3.8)))
    end = minus(circle(38.5, 38.5, 6), circle(38.5, 38.5, 2.4))
    # screwdriver across it: handle at the lower left, tip at the upper right
    handle = bar(7, 41, 16, 32, 4.6)
    driver = union(bar(16, 32, 37, 11, 1.9), bar(37, 11, 40.5, 7.5, 1.3))
    grip = union(bar(8.5, 36.5, 11.5, 33.5, 0.7), bar(11.5, 39.5, 14.5, 36.5, 0.7))
    return render(48, [(union(shank, jaw, end), purple), (union(handle, driver), light), (grip, purple)])


def tab_about():
    teal, white = (22, 160, 133), (255, 255, 255)
    disc = circle(24, 24, 21.5)
    dot = circle(24, 13.5, 3.2)
    stem = union(rrect(21, 19.5, 27, 34, 1), rrect(18, 33, 30, 37.5, 1), rrect(18.5, 19.5, 27, 23, 1))
    return render(48, [(disc, teal), (union(dot, stem), white)])


# --- the 32x32 row icons ---------------------------------------------------------------------

def ui_check():
    # A white rim keeps the mark visible on the green of the save button.
    green, white = (38, 162, 105), (255, 255, 255)
    rim = union(bar(5, 17, 12.5, 24.5, 3.9), bar(12.5, 24.5, 27, 8, 3.9))
    return render(32, [(rim, white), (union(bar(5, 17, 12.5, 24.5, 2.6), bar(12.5, 24.5, 27, 8, 2.6)), green)])


def ui_sound():
    blue = (53, 132, 228)
    box = rrect(3, 12, 9, 20, 1)
    cone = polygon([(8, 12), (16, 5), (16, 27), (8, 20)])
    waves = intersect(union(ring(15, 16, 5, 7.2), ring(15, 16, 9.5, 11.7)), wedge(15, 16, 20, -50, 50))
    return render(32, [(union(box, cone), blue), (waves, blue)])


def ui_bell():
    orange, dark = (245, 121, 0), (190, 90, 0)
    dome = union(circle(16, 12, 8), polygon([(8, 12), (24, 12), (26, 23), (6, 23)]))
    rim = rrect(4, 22, 28, 25.5, 1.7)
    knob = circle(16, 4, 2)
    clapper = circle(16, 27.5, 2.6)
    return render(32, [(clapper, dark), (union(dome, rim, knob), orange),
                       (rrect(12, 9, 14, 18, 1), shade(orange, 1.18))])


def gear(cx, cy, r_body, r_tip, teeth, hole, turn):
    body = circle(cx, cy, r_body)
    half = 180.0 / teeth * 0.55
    tips = []
    for k in range(teeth):
        a = turn + k * 360.0 / teeth
        tips.append(polygon([polar(cx, cy, r_body - 0.5, a - half * 1.25), polar(cx, cy, r_tip, a - half * 0.8),
                             polar(cx, cy, r_tip, a + half * 0.8), polar(cx, cy, r_body - 0.5, a + half * 1.25)]))
    return minus(union(body, *tips), circle(cx, cy, hole))


def ui_rocket():
    # The row of the start-at-logon toggle: two pink gear wheels.
    pink, dark = (233, 84, 160), (176, 40, 110)
    big = gear(12, 13, 7.6, 10.6, 8, 2.8, 0)
    small = gear(23.5, 23.5, 5, 7.4, 6, 1.9, 15)
    return render(32, [(big, pink), (small, dark)])


def ui_link():
    # Light blue with a white rim: it sits on the blue of the accent button.
    blue, white = (120, 180, 255), (255, 255, 255)
    lines = union(rrect(5, 3, 27, 6, 1.5), rrect(5, 8.5, 27, 11.5, 1.5))
    shaft = rrect(14, 14, 18, 23, 0.8)
    head = polygon([(8, 21), (24, 21), (16, 29.5)])
    picture = union(lines, shaft, head)
    return render(32, [(dilate(picture, 1.3), white), (picture, blue)])


def ui_globe():
    violet, light, white = (145, 65, 172), (205, 170, 225), (255, 255, 255)
    disc = circle(14, 14, 12)
    lines = union(minus(ellipse(14, 14, 5.6, 12), ellipse(14, 14, 4.1, 10.6)), rrect(13.3, 2, 14.7, 26, 0),
                  rrect(2, 13.3, 26, 14.7, 0), rrect(3.5, 7.4, 24.5, 8.6, 0), rrect(3.5, 19.4, 24.5, 20.6, 0))
    meridians = union(ring(14, 14, 10.6, 12), intersect(circle(14, 14, 12), lines))
    pointer = [(15, 13), (15, 30), (19.2, 26), (22.4, 31.6), (25.4, 30), (22.4, 24.6), (28.2, 24.2)]
    outline = polygon([(14, 10.6), (14, 32.4), (19, 28), (22, 33.2), (27, 30.6), (24.2, 25.8), (31.2, 25.2)])
    return render(32, [(disc, light), (meridians, violet), (outline, white), (polygon(pointer), violet)])


def ui_mic():
    blue, dark = (53, 132, 228), (28, 88, 170)
    capsule = rrect(11, 2, 21, 20, 5)
    holder = minus(ring(16, 14, 8, 10.2), lambda x, y: y < 14)
    stem = rrect(15, 23, 17, 28, 0.5)
    base = rrect(10, 27, 22, 30, 1.5)
    grille = union(*(rrect(13, y, 19, y + 1, 0.5) for y in (7, 10, 13)))
    return render(32, [(union(capsule, holder, stem, base), blue), (grille, dark)])


def ui_toggle():
    blue = (53, 132, 228)
    # Two arcs of one ring, each ending in an arrow head: clockwise arrows round the centre.
    arcs = intersect(ring(16, 16, 8.5, 12), union(wedge(16, 16, 16, 200, 320), wedge(16, 16, 16, 20, 140)))
    heads = union(polygon([polar(16, 16, 6.2, 320), polar(16, 16, 14.3, 320), polar(16, 16, 10.25, 352)]),
                  polygon([polar(16, 16, 6.2, 140), polar(16, 16, 14.3, 140), polar(16, 16, 10.25, 172)]))
    return render(32, [(union(arcs, heads), blue)])


def ui_moon():
    yellow = (246, 211, 45)
    return render(32, [(minus(circle(15, 16, 12.5), circle(21.5, 11, 10.5)), yellow)])


def ui_sun():
    orange, core = (255, 140, 0), (255, 190, 60)
    rays = union(*(bar(*polar(16, 16, 10.5, a), *polar(16, 16, 14, a), 1.5) for a in range(0, 360, 45)))
    return render(32, [(rays, orange), (circle(16, 16, 8), orange), (circle(16, 16, 6), core)])


# Name, size, drawing; the order of the window's icon set.
ICONS = [
    ("tab_key", 48, tab_key),
    ("tab_keyboard", 48, tab_keyboard),
    ("tab_general", 48, tab_general),
    ("tab_about", 48, tab_about),
    ("ui_check", 32, ui_check),
    ("ui_sound", 32, ui_sound),
    ("ui_bell", 32, ui_bell),
    ("ui_rocket", 32, ui_rocket),
    ("ui_link", 32, ui_link),
    ("ui_globe", 32, ui_globe),
    ("ui_mic", 32, ui_mic),
    ("ui_toggle", 32, ui_toggle),
    ("ui_moon", 32, ui_moon),
    ("ui_sun", 32, ui_sun),
]


def check(folder):
    bad = differing(folder, [(name + ".png", size, draw) for name, size, draw in ICONS])
    for name in bad:
        print(f"{name} differs from what tools/make_ui_icons.py draws")
    return not bad


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(0 if check(sys.argv[2]) else 1)
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "res", "ui")
    os.makedirs(out_dir, exist_ok=True)
    for name, size, draw in ICONS:
        data = png_bytes(size, size, draw())
        with open(os.path.join(out_dir, name + ".png"), "wb") as f:
            f.write(data)
        print(f"{name}.png: {size}x{size}, {len(data)} bytes")


if __name__ == "__main__":
    main()
