"""What the settings window's last frame drew (PARLORA_FRAME_ITEMS: the toolkit's trace as a file
rewritten after every frame: kind, text, rectangle in client px, enabled, selected), for the hotkey
and API-key scenarios, whose controls all fit the window without scrolling. Controls are found by
their visible text (a text field by its id), as the native tests find them.

    win = si.open_window("--dialog", "hotkey", data=folder)
    si.click(win, "Touche F8")
    win.wait_frame(lambda f: f["status"] == "Raccourci appliqué : f8")
"""

import json
import pathlib
import time

import harness as h
import settings_window as sw


def open_window(*args, data, winenv=None, timeout=20):
    """The settings window with its frame log and item dump (win.items_path)."""
    folder = h.temp_dir("frames")
    env = {"PARLORA_FRAME_ITEMS": folder / "items.json"}
    env.update(winenv or {})
    win = sw.open_window(*args, data=data, log=folder / "frames.jsonl", winenv=env, timeout=timeout)
    win.items_path = folder / "items.json"
    h.wait_until(lambda: items(win), what="the first item dump")
    return win


def items(win):
    try:
        return json.loads(pathlib.Path(win.items_path).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return []  # not written yet, or being replaced


def texts(win):
    return [it["text"] for it in items(win)]


def find(win, text, kind=None, where=None):
    for it in items(win):
        if it["text"] == text and (kind is None or it["kind"] == kind) and (where is None or where(it)):
            return it
    return None


def wait_item(win, text, kind=None, timeout=15, where=None):
    return h.wait_until(lambda: find(win, text, kind, where), timeout=timeout, what=f"an item {text!r} drawn")


def centre(win, it):
    l, t, r, b = it["rect"]
    return win.client_point(int((l + r) / 2), int((t + b) / 2))


def click(win, text, kind=None, timeout=15):
    """Clicks the control drawn with `text`; returns the frame count before the click."""
    it = wait_item(win, text, kind, timeout=timeout, where=lambda it: it["enabled"])
    x, y = centre(win, it)
    h.move(x, y)
    time.sleep(0.05)  # a frame sees the hover first, as with a real pointer
    n = win.count()
    h.click(x, y)
    return n


def box_colour_on_screen(win, it, fill, margin=8, least=50):
    """At least `least` pixels of `fill` (0xRRGGBB) around the item on screen."""
    l, t, r, b = it["rect"]
    region = win.client_region(int(l) - margin, int(t) - margin, int(r) + margin, int(b) + margin)
    return win.shot().count(sw.rgb(fill), tol=6, region=region) >= least
