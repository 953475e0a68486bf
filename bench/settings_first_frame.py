"""The settings window's first frame under Wine, side by side with the plain Win32 stand-in
window (tests/wine/tools/settings_standin.cpp) in the same run: the time from the launch to the
first frame on screen (the window's first frame-log line, written after glFinish; the stand-in's
first WM_PAINT), alternating the two programs, median, minimum and maximum of N starts each.
The window is the test host's (the program's window code with the frame log compiled in).

    PARLORA_BUILD=$PWD/build/win PYTHONPATH=tests/harness:tests/scenarios python3 bench/settings_first_frame.py [N] [--tab TAB] [--also EXE]

--also EXE measures another build of the test host (a copy made before a change, say) in the
same run, alternating with the two others.

Starts the harness when needed; stop it afterwards with tests/harness/stop.sh build/win/harness.
"""

import statistics
import sys
import time

import harness as h
import settings_window as sw

STANDIN = h.build_path("settings_standin.exe")


def first_frame(program, args, winenv):
    """(ms from the launch, ms from the process's creation) to its first frame or paint."""
    log = h.temp_dir("first") / "frames.jsonl"
    launched = time.time()
    p = h.start(program, *args, winenv=dict(winenv, PARLORA_FRAME_LOG=log))
    f = h.wait_until(lambda: sw.read_frames(log), timeout=30, what="first frame")[0]
    hwnd = h.wait_window(title=sw.TITLE, pid=p.wpid)
    h.post(hwnd, sw.WM_CLOSE)
    assert p.wait(20) == 0
    return f["unix_ms"] - launched * 1000, f["since_start_ms"]


def summary(runs, i):
    values = [r[i] for r in runs]
    return f"median {statistics.median(values):.0f} ms (min {min(values):.0f}, max {max(values):.0f})"


def main():
    def option(name):
        return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else None
    tab, also = option("--tab"), option("--also")
    args = [a for a in sys.argv[1:] if not a.startswith("--") and a not in (tab, also)]
    n = int(args[0]) if args else 10
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")
    winenv = {"LOCALAPPDATA": data}
    dialog = ["--dialog"] + ([tab] if tab else [])
    first_frame(sw.WINDOW_EXE, dialog, winenv)  # Wine's and Mesa's files in the page cache
    first_frame(STANDIN, [], winenv)
    window, standin, other = [], [], []
    for _ in range(n):
        window.append(first_frame(sw.WINDOW_EXE, dialog, winenv))
        if also:
            other.append(first_frame(also, dialog, winenv))
        standin.append(first_frame(STANDIN, [], winenv))
    base = statistics.median(r[0] for r in standin)
    print(f"first frame from launch, {n} starts each: settings window {summary(window, 0)}, "
          f"ratio {statistics.median(r[0] for r in window) / base:.2f}; stand-in {summary(standin, 0)}")
    if also:
        print(f"  {also}: {summary(other, 0)}, ratio {statistics.median(r[0] for r in other) / base:.2f}")
    print(f"first frame from process creation: settings window {summary(window, 1)}; "
          f"stand-in {summary(standin, 1)}" + (f"; {also}: {summary(other, 1)}" if also else ""))


h.main(main, timeout=600)
