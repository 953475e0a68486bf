"""Helpers of the general-tab scenarios: the settings window started with its item dump
(PARLORA_FRAME_ITEMS: what the last frame drew, as the native tests' trace: kind, text, rectangle
in client px, enabled, selected), clicks on items by their visible text with the page scrolled to
them, and a tray instance whose log shows its reloads.

    win, items = gp.open_general(data)
    gp.click(win, items, "Button", "Tester le microphone")
"""

import json
import pathlib
import re
import subprocess
import time

import harness as h
import settings_window as sw

EXE = h.build_path("Parlora.exe")
HEADER_BOTTOM = 80      # the page starts below the header panel (logical px, generous)
STATUS_TOP = -80        # and ends above the status panel


class Items:
    def __init__(self, path):
        self.path = pathlib.Path(path)

    def read(self):
        try:
            return json.loads(self.path.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return []

    def find(self, kind, text, n=0, where=None):
        for it in self.read():
            if it["kind"] == kind and it["text"] == text and (where is None or where(it)):
                if n == 0:
                    return it
                n -= 1
        return None

    def all(self, kind):
        return [it for it in self.read() if it["kind"] == kind]

    def wait(self, kind, text, n=0, timeout=10, where=None):
        return h.wait_until(lambda: self.find(kind, text, n, where), timeout=timeout,
                            what=f"{kind} '{text}' drawn")


def open_general(data, winenv=None):
    folder = h.temp_dir("frames")
    items = Items(folder / "items.json")
    env = {"PARLORA_FRAME_ITEMS": items.path}
    env.update(winenv or {})
    win = sw.open_window("--dialog", "general", data=data, log=folder / "frames.jsonl", winenv=env)
    items.wait("Label", "APPARENCE DE L'INTERFACE")
    return win, items


def center(it):
    l, t, r, b = it["rect"]
    return (l + r) / 2, (t + b) / 2


def settled(win, items, kind, text, n=0, quiet=0.3, timeout=10):
    """The item as the window's settled layout draws it. A frame's layout is not final: the first
    frame of a page lays it out without its scroll bar (the right-aligned controls sit 14 px
    further right until the next frame), a popup's first frame measures it, a scroll moves what
    follows. So the item counts only once two dumps of frames at least two apart show it at the
    same place (the dump is written just after the frame's log line), or once the window has
    drawn nothing for `quiet` seconds since that place was read."""
    seen = {}  # the place read, the frame count then, the last frame count and since when
    def check():
        frames, it = win.count(), items.find(kind, text, n)
        now = time.monotonic()
        if it is None or seen.get("rect") != it["rect"]:
            seen.update(rect=it and it["rect"], first=frames, last=frames, since=now)
            return None
        if frames != seen["last"]:
            seen.update(last=frames, since=now)
        if frames >= seen["first"] + 2 or now - seen["since"] >= quiet:
            return it
        return None
    return h.wait_until(check, timeout=timeout, interval=0.02, what=f"{kind} '{text}' drawn in place")


def reveal(win, items, kind, text, n=0):
    """Scrolls the page with the wheel until the item lies inside the page; returns it."""
    for _ in range(40):
        it = settled(win, items, kind, text, n)
        _, hgt = win.client_size()
        x, y = center(it)
        if HEADER_BOTTOM < y < hgt + STATUS_TOP:
            return it
        h.move(*win.client_point(400, hgt // 2))
        frames = win.count()
        h.xdotool("click", "5" if y >= hgt + STATUS_TOP else "4")
        win.wait_frame(after=frames, what="frame after the wheel")
    raise AssertionError(f"could not scroll to {kind} '{text}'")


def press(win, items, kind, text, n=0, found=None):
    """Clicks the item where the settled layout has it, as a hand does: the pointer goes there
    first, and the click follows once the frames of that move show the item still under it."""
    it = found or settled(win, items, kind, text, n)
    for _ in range(10):
        x, y = center(it)
        frames = win.count()
        h.move(*win.client_point(int(x), int(y)))
        win.wait_frame(after=frames, what=f"frame after the move to '{text}'")
        again = settled(win, items, kind, text, n)
        if again["rect"] == it["rect"]:
            frames = win.count()
            h.click(*win.client_point(int(x), int(y)))
            win.wait_frame(after=frames, what=f"frame after the click on '{text}'")
            return it
        it = again
    raise AssertionError(f"{kind} '{text}' kept moving")


def click(win, items, kind, text, n=0, scroll=True):
    """Clicks the item (scrolled into the page first, unless it sits in a bar)."""
    it = reveal(win, items, kind, text, n) if scroll else None
    return press(win, items, kind, text, n, found=it)


def choose(win, items, preview, entry):
    """Opens the combo showing `preview` (unless its popup is open) and clicks its entry `entry`."""
    if not items.all("Selectable"):
        click(win, items, "Combo", preview)
    press(win, items, "Selectable", entry)


class Tray:
    """A tray instance on the same data folder; its log shows the reloads."""

    def __init__(self, data):
        self.log = pathlib.Path(data) / "parlora" / "parlora.log"
        self.program = h.start(EXE, winenv={"LOCALAPPDATA": pathlib.Path(data)})
        self.wait_log(r"\] ")  # any line: the instance is up

    def text(self):
        try:
            return self.log.read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def wait_log(self, pattern, after=0, timeout=15):
        return h.wait_until(lambda: re.search(pattern, self.text()[after:], re.M), timeout=timeout,
                            what=f"log line /{pattern}/")


def read_config(data):
    return json.loads((pathlib.Path(data) / "parlora" / "config.json").read_text(encoding="utf-8"))


def pulse_sources():
    """Descriptions of the sound server's sources, in its order, each once."""
    res = subprocess.run(["pactl", "list", "sources"], env=h.env(), capture_output=True, text=True,
                         timeout=30, check=True)
    names = []
    for line in res.stdout.splitlines():
        line = line.strip()
        if line.startswith("Description:"):
            d = line.split(":", 1)[1].strip()
            if d not in names:
                names.append(d)
    return names
