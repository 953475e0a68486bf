"""The floating indicator under Wine, driven by ui_feedback.exe: its window (class, styles, no
title) opens at the top centre for a recording with a red frame, a dark box and white text that
the 80 ms tick keeps up to date (timer, level bar), turns blue in place for the transcription,
closes within a tick or two when the state returns to 0, and a later start opens a new one."""
import os
import time

import harness as h

RED, BLUE, INNER, WHITE = (192, 28, 40), (53, 132, 228), (30, 30, 30), (255, 255, 255)
WS_EX = 0x08000000 | 0x00000080 | 0x00000008  # WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST
WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_THICKFRAME = 0x80000000, 0x10000000, 0x00C00000, 0x00040000


class Indicator:
    def __init__(self, cmd_file):
        self.cmd_file = cmd_file
        open(cmd_file, "w").close()
        self.app = h.start(h.build_path("ui_feedback.exe"), "indicator", h.win_path(cmd_file))
        self.seen = 0
        self.wait_for("READY")

    def wait_for(self, prefix, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            lines = self.app.stdout.splitlines()
            for i in range(self.seen, len(lines)):
                if lines[i].startswith(prefix):
                    self.seen = i + 1
                    return lines[i]
            assert self.app.running(), f"ui_feedback ended: {self.app.stdout} {self.app.stderr}"
            time.sleep(0.02)
        raise AssertionError(f"no {prefix!r} from ui_feedback: {self.app.stdout}")

    def command(self, text):
        with open(self.cmd_file, "a") as f:
            f.write(text + "\n")
        self.wait_for("DONE")

    def info(self):
        with open(self.cmd_file, "a") as f:
            f.write("info\n")
        line = self.wait_for("WINDOW")
        self.wait_for("DONE")
        if line == "WINDOW none":
            return None
        l, t, r, b, ex, style, title_len = line.split()[1:]
        return (int(l), int(t), int(r), int(b)), int(ex, 16), int(style, 16), int(title_len)


def wait_pixel(x, y, rgb, timeout):
    end = time.monotonic() + timeout
    while True:
        got = h.screenshot().pixel(x, y)
        if tuple(got) == rgb:
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.03)


def wait_info(ind, present, timeout):
    end = time.monotonic() + timeout
    while True:
        got = ind.info()
        if (got is not None) == present:
            return got
        if time.monotonic() > end:
            raise AssertionError(f"indicator window {'missing' if present else 'still there'}: {got}")
        time.sleep(0.02)


def inner_pixels(shot, rect):
    l, t, r, b = rect
    return bytes(v for y in range(t + 2, b - 2) for x in range(l + 2, r - 2) for v in shot.pixel(x, y))


def main():
    ind = Indicator(os.path.join(h.temp_dir("indicator"), "commands.txt"))
    screen_w = 1280  # the harness's virtual desktop

    h.step("recording: top centre, 290 x 40, red frame, dark box, white text")
    ind.command("record 0.55")
    rect, ex, style, title_len = wait_info(ind, True, 10)
    left = (screen_w - 290) // 2
    assert rect == (left, 18, left + 290, 58), rect
    assert ex & WS_EX == WS_EX, hex(ex)
    assert style & (WS_POPUP | WS_VISIBLE) == WS_POPUP | WS_VISIBLE, hex(style)
    assert style & (WS_CAPTION | WS_THICKFRAME) == 0, hex(style)
    assert title_len == 0
    hwnd = h.find_window(cls="ParloraOverlayClass", pid=ind.app.wpid)
    assert hwnd, "FindWindowW finds it by its class"
    l, t, r, b = rect
    assert wait_pixel(l, t, RED, 10), "red frame"
    shot = h.screenshot()
    for x, y, rgb in ((l + 1, t + 20, RED), (r - 1, b - 1, RED), (r - 2, b - 2, RED), (l + 2, t + 2, INNER),
                      (r - 3, b - 3, INNER), (l + 8, t + 20, INNER)):
        assert tuple(shot.pixel(x, y)) == rgb, f"({x}, {y}) = {shot.pixel(x, y)}, want {rgb}"
    assert shot.count(WHITE, 0, (l + 2, t + 2, r - 2, b - 2)) > 30, "no white text"

    h.step("the 80 ms tick repaints: a new level and the timer change the text")
    before = inner_pixels(shot, rect)
    ind.command("level 1.0")
    after_level = h.wait_until(lambda: (lambda px: px if px != before else None)(inner_pixels(h.screenshot(), rect)),
                               timeout=10, what="the level bar following the level cell")
    h.wait_until(lambda: inner_pixels(h.screenshot(), rect) != after_level, timeout=10,
                 what="the timer moving")

    h.step("transcribing: same window, blue within a tick or two")
    ind.command("transcribing")
    assert wait_pixel(l, t, BLUE, 10), "not blue"  # the tick's timing is the native tests' matter
    assert h.find_window(cls="ParloraOverlayClass", pid=ind.app.wpid) == hwnd, "a new window was made"

    h.step("off: the window goes")
    t0 = time.monotonic()
    ind.command("off")
    wait_info(ind, False, 10)
    h.step(f"gone after {1000 * (time.monotonic() - t0):.0f} ms")

    h.step("a later start opens a new window")
    ind.command("transcribing")
    wait_info(ind, True, 10)
    assert wait_pixel(l, t, BLUE, 10)
    ind.command("off")
    wait_info(ind, False, 10)
    with open(ind.cmd_file, "a") as f:
        f.write("quit\n")
    ind.app.wait(10)


h.main(main, timeout=120)
