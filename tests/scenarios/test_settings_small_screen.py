"""The settings window on a screen smaller than its opening size (1024x600, as on a small
laptop, or a large one at 125 % and more): it opens inside the screen, its status bar and
"Fermer" in view. Runs a harness of its own with that screen size (PARLORA_SCREEN), stopped at
the end."""

import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("PARLORA_BUILD") or HERE.parents[1] / "build" / "win")
SMALL_HARNESS = BUILD / "harness-small"
SCREEN = (1024, 600)
os.environ["PARLORA_HARNESS"] = str(SMALL_HARNESS)
os.environ["PARLORA_SCREEN"] = f"{SCREEN[0]}x{SCREEN[1]}"
sys.path[:0] = [str(HERE.parent / "harness"), str(HERE)]

import harness as h  # noqa: E402  (after the environment that picks its harness)
import settings_items as si  # noqa: E402
import settings_window as sw  # noqa: E402


def stop_harness():
    subprocess.run([str(HERE.parent / "harness" / "stop.sh"), str(SMALL_HARNESS)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def scenario():
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")
    win = si.open_window("--dialog", "general", data=data)
    win.wait_settled()
    left, top, right, bottom = h.window_rect(win.hwnd)
    width, height = win.client_size()
    h.step(f"window {left},{top} {right - left}x{bottom - top}, client {width}x{height} on a "
           f"{SCREEN[0]}x{SCREEN[1]} screen")
    assert left >= 0 and top >= 0 and right <= SCREEN[0] and bottom <= SCREEN[1], (left, top, right, bottom)
    assert height < 720, "the window kept its full opening height"
    close = si.wait_item(win, "Fermer", kind="Button")
    assert 0 <= close["rect"][1] and close["rect"][3] <= height, close
    h.step("Fermer is in view; it closes the window")
    si.click(win, "Fermer")
    assert win.program.wait(20) == 0


def main():
    try:
        scenario()
    finally:
        h.stop_all()
        stop_harness()


h.main(main, timeout=240)
