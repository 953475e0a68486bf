"""What the settings window drew, for scenarios that click its controls: with
PARLORA_FRAME_LOG_ITEMS=1 every frame line of the frame log (settings_window.py) also lists the
items of that frame: [kind, text, x0, y0, x1, y1, enabled], client px. Controls are found by their
visible text (a text field by its id), as the native tests find them.

    win = items.open_window("--dialog", "hotkey", data=folder)
    items.click(win, "Touche F8")
    win.wait_frame(lambda f: f["status"] == "Raccourci appliqué : f8", after=n)
"""

import time

import harness as h
import settings_window as sw


def open_window(*args, data, winenv=None, timeout=20):
    env = {"PARLORA_FRAME_LOG_ITEMS": "1"}
    env.update(winenv or {})
    return sw.open_window(*args, data=data, winenv=env, timeout=timeout)


def find(frame, text, kind=None):
    """The item of `frame` drawn with exactly `text` (and of `kind`), or None."""
    for it in frame.get("items", []):
        if it[1] == text and (kind is None or it[0] == kind):
            return it
    return None


def wait_item(win, text, kind=None, after=0, timeout=15):
    f = win.wait_frame(lambda f: find(f, text, kind) is not None, after=after, timeout=timeout,
                       what=f"an item {text!r}")
    return find(f, text, kind)


def centre(win, item):
    _, _, x0, y0, x1, y1, _ = item
    return win.client_point(int((x0 + x1) / 2), int((y0 + y1) / 2))


def click(win, text, kind=None, timeout=15):
    """Clicks the control drawn with `text` in the latest frames; returns the frame count before."""
    it = wait_item(win, text, kind, after=max(0, win.count() - 1), timeout=timeout)
    n = win.count()
    x, y = centre(win, it)
    h.move(x, y)
    time.sleep(0.05)  # the hover frame first: ImGui takes a press on an item it saw hovered
    h.click(x, y)
    return n


def texts(frame):
    return [it[1] for it in frame.get("items", [])]
