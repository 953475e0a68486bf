"""Helpers of the settings-window scenarios: start Parlora's settings window with its frame log,
read that log (one JSON line per frame drawn: frame, pid, unix_ms, since_start_ms, tab, theme,
dirty, status, autostart, capturing, mic_test, dpi, width, height, draw_us, events, queued), find
the window's client area on screen, the palette, and the Linux-side CPU time of a Windows
process.

    import settings_window as sw
    win = sw.open_window("--dialog", "history", data=folder)
    win.wait_frame(lambda f: f["tab"] == 3)
    x, y = win.client_point(100, 20)        # logical px from the client's top-left corner
"""

import json
import os
import pathlib
import time

import harness as h

EXE = h.build_path("Parlora.exe")  # the program: tray instance and command-line modes
# The settings window the scenarios open and watch: Parlora's own window and entry code built into
# a test tool with the frame log and item dump (PARLORA_FRAME_LOG, PARLORA_FRAME_ITEMS), which
# Parlora.exe does not have. Same arguments as Parlora.exe's settings modes.
WINDOW_EXE = h.build_path("settings_window_host.exe")
WINDOW_IMAGE = "settings_window_host.exe"
TITLE = "Parlora — Paramètres"
WM_CLOSE = 0x0010
WM_SYSCOMMAND = 0x0112
SC_MINIMIZE = 0xF020

# ThemePalette slots (0xRRGGBB) the scenarios look for, dark and light.
PALETTE = {
    "dark": {0: 0x242424, 1: 0x2E2E2E, 2: 0x2A2A2A, 3: 0x303030, 4: 0x3E3E3E, 6: 0x3584E4, 8: 0x26A269,
             9: 0x2EC27E, 10: 0xC01C28, 11: 0xF0F0F0, 12: 0xA0A0A0, 13: 0x383838, 15: 0x1E1E1E,
             17: 0x202C3E, 29: 0xFFEBB9},
    "light": {0: 0xF6F6F6, 1: 0xEEEEEE, 2: 0xEEEEEE, 3: 0xFFFFFF, 4: 0xDEDEDE, 6: 0x1C71D8, 8: 0x26A269,
              9: 0x2EC27E, 10: 0xE01B24, 11: 0x222222, 12: 0x737373, 13: 0xEEEEEE, 15: 0xE4E4E4,
              17: 0xE4F0FF, 29: 0x7D550A},
}


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def slot(theme, n):
    return rgb(PALETTE[theme][n])


def write_config(folder, **fields):
    """config.json in <folder>/parlora; no reachable service, nothing that pops up."""
    data = pathlib.Path(folder) / "parlora"
    data.mkdir(parents=True, exist_ok=True)
    cfg = {"api_url": "http://127.0.0.1:9/v1/audio/transcriptions", "show_notifications": False,
           "sound_feedback": False, "floating_indicator": False}
    cfg.update(fields)
    (data / "config.json").write_text(json.dumps(cfg), encoding="utf-8")
    return data / "config.json"


TAB_NAMES = {0: "general", 1: "hotkey", 2: "key", 3: "history", 4: "about"}


def read_frames(path):
    out = []
    try:
        text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return out
    for line in text.splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            pass  # a line being written
    return out


class SettingsWindow:
    """A settings window this scenario started (or found), with its frame log."""

    def __init__(self, program, log, hwnd):
        self.program, self.log, self.hwnd = program, log, hwnd

    def frames(self):
        return read_frames(self.log)

    def last(self):
        f = self.frames()
        return f[-1] if f else None

    def count(self):
        return len(self.frames())

    def wait_frame(self, predicate=lambda f: True, timeout=15, after=0, what="frame"):
        """Waits for a frame past index `after` that satisfies predicate; returns it."""
        def check():
            for f in self.frames()[after:]:
                if predicate(f):
                    return f
            return None
        try:
            return h.wait_until(check, timeout=timeout, what=what)
        except AssertionError:
            raise AssertionError(f"{what}: not drawn in {timeout} s; last frame: {self.last()}") from None

    def wait_settled(self, quiet=0.6, timeout=15):
        """Waits until no frame has been drawn for `quiet` seconds; returns the frame count."""
        end = time.monotonic() + timeout
        n, since = self.count(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.1)
            m = self.count()
            if m != n:
                n, since = m, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return n
        raise AssertionError(f"the window kept drawing for {timeout} s ({n} frames)")

    def scale(self):
        return self.last()["dpi"] / 96.0

    def client_origin(self):
        """Screen position of the client area's top-left pixel."""
        left, top, right, bottom = h.window_rect(self.hwnd)
        f = self.last()
        border = (right - left - f["width"]) // 2
        return left + border, bottom - border - f["height"]

    def client_size(self):
        f = self.last()
        return f["width"], f["height"]

    def client_point(self, x, y):
        """Screen point of a client point given in px (negative: from the right or bottom edge)."""
        ox, oy = self.client_origin()
        w, hgt = self.client_size()
        return ox + (x if x >= 0 else w + x), oy + (y if y >= 0 else hgt + y)

    def client_region(self, left, top, right, bottom):
        """Screen region (l, t, r, b) of a client region in px (negative: from the far edge)."""
        l, t = self.client_point(left, top)
        r, b = self.client_point(right, bottom)
        return l, t, r, b

    def shot(self, path=None):
        return h.screenshot(path)

    def close(self, timeout=15):
        h.post(self.hwnd, WM_CLOSE)
        return self.program.wait(timeout) if self.program else None


def open_window(*args, data, log=None, winenv=None, timeout=20):
    """Starts the settings window (WINDOW_EXE) with `args` (default: --dialog) and
    LOCALAPPDATA=`data`, waits for it and its first frame."""
    log = pathlib.Path(log or h.temp_dir("frames") / "frames.jsonl")
    env = {"LOCALAPPDATA": pathlib.Path(data), "PARLORA_FRAME_LOG": log}
    env.update(winenv or {})
    prog = h.start(WINDOW_EXE, *(args or ("--dialog",)), winenv=env)
    try:
        hwnd = h.wait_window(title=TITLE, pid=prog.wpid, timeout=timeout)
    except h.HarnessError as e:
        # Say what became of the program itself: never started, ended, or still starting.
        state = "running" if prog.running() else f"ended with {prog.rc}"
        raise h.HarnessError(f"{e}\nthe window's program: Windows pid {prog.wpid}, {state}; "
                             f"stderr {prog.stderr.strip()[-500:]!r}") from None
    win = SettingsWindow(prog, log, hwnd)
    win.wait_frame(timeout=timeout, what="first frame")
    return win


def unix_pid_of(*needles):
    """The Linux process of ours whose command line holds every needle (case-insensitive), e.g.
    (WINDOW_IMAGE, "--dialog"): Wine runs each Windows process as a Linux one, under its command
    line, and Mesa's threads are its threads."""
    needles = [n.lower() for n in needles]
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            cmd = pathlib.Path(f"/proc/{d}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            env = pathlib.Path(f"/proc/{d}/environ").read_bytes()
        except OSError:
            continue
        low = cmd.lower()
        if (all(n in low for n in needles) and "winprobe" not in low
                and b"PARLORA_SCENARIO_TAG=" + h.env()["PARLORA_SCENARIO_TAG"].encode() in env):
            return int(d)
    return None


def cpu_seconds(unix_pid):
    """User + system CPU time of a Linux process and all its threads (Mesa's included)."""
    stat = pathlib.Path(f"/proc/{unix_pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def procstat(wpid):
    res = h.run(h.build_path("procstat.exe"), wpid, timeout=30)
    assert res.rc == 0, res.stderr
    return {k: int(v) for k, v in (line.split("=") for line in res.stdout.split())}


# ---- Clicks by what the page shows (dark theme): for the pacing scenario and its benchmark ----

def column_runs(shot, x, top, bottom, colour):
    """(start, end) of the vertical runs of `colour` at column x."""
    runs, start = [], None
    for y in range(top, bottom):
        if shot.pixel(x, y) == colour:
            start = y if start is None else start
        elif start is not None:
            runs.append((start, y))
            start = None
    return runs


def start_hotkey_capture(win):
    """On the hotkey tab: clicks the capture button (the page's widest accent row), waits for the
    capture to listen."""
    shot = win.shot()
    s = win.scale()
    page_l, page_t, page_r, page_b = win.client_region(0, round(60 * s), -1, round(-70 * s))
    accent = slot("dark", 6)
    rows = [y for y in range(page_t, page_b) if shot.count(accent, 0, (page_l, y, page_r, y + 1)) > 600 * s]
    assert rows, "no capture button"
    h.click((page_l + page_r) // 2, (rows[0] + rows[-1]) // 2)
    win.wait_frame(lambda f: f["capturing"], what="capture on")


def start_mic_test(win):
    """On the general tab: scrolls to the microphone test button (a neutral run as tall as a button,
    in a row wider than a check box), clicks it and waits for the test to run."""
    s = win.scale()
    x = win.client_point(round(44 * s), 0)[0]  # inside the button's left padding
    top, bottom = win.client_point(0, round(60 * s))[1], win.client_point(0, round(-70 * s))[1]
    button = None
    for _ in range(20):
        shot = win.shot()
        runs = [r for r in column_runs(shot, x, top, bottom, slot("dark", 13)) if r[1] - r[0] >= 12 * s
                and shot.count(slot("dark", 13), 0, (x, r[0], x + round(160 * s), r[1])) > 500 * s * s]
        if runs:
            button = runs[0]
            break
        h.move(*win.client_point(round(490 * s), round(400 * s)))
        h.xdotool("click", "5")  # one notch down
        h.move(*win.client_point(round(490 * s), -10))
        win.wait_settled()
    assert button, "no microphone test button"
    h.click(x, (button[0] + button[1]) // 2)
    win.wait_frame(lambda f: f["mic_test"], what="microphone test on")
