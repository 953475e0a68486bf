"""What the settings window costs under Wine, measured and printed (bench/settings_first_frame.py
measures its first frame): CPU over 10 s idle; frames per second and CPU during a hotkey capture (a repaint asked for
every frame, capped at the display's refresh) and during the microphone test (a repaint every
50 ms); the process's private memory. Run it on a quiet machine:

    PARLORA_BUILD=$PWD/build/win PARLORA_SOURCE=$PWD PYTHONPATH=tests/harness:tests/scenarios \
        python3 bench/settings_window_cost.py

Starts the harness when needed; stop it afterwards with tests/harness/stop.sh build/win/harness.
"""

import pathlib
import time

import harness as h
import settings_window as sw

SC_RESTORE = 0xF120


def rate(win, pid, seconds=5):
    n, c, t = win.count(), sw.cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    dt = time.monotonic() - t
    return (win.count() - n) / dt, (sw.cpu_seconds(pid) - c) / dt * 100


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


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")
    win = sw.open_window("--dialog", "hotkey", data=data)
    win.wait_settled()
    pid = sw.unix_pid_of(sw.WINDOW_IMAGE, "--dialog")
    fps, cpu = rate(win, pid, 10)
    mem = sw.procstat(win.program.wpid)
    rss = pathlib.Path(f"/proc/{pid}/status").read_text()
    anon = next(line.split()[1] for line in rss.splitlines() if line.startswith("RssAnon:"))
    h.step(f"idle 10 s: {fps:.2f} frames/s, CPU {cpu:.1f} %; private: {mem['committed_private']} bytes "
           f"committed (Wine), {anon} kB anonymous resident (Linux); working set {mem['working_set']}")
    h.post(win.hwnd, sw.WM_SYSCOMMAND, sw.SC_MINIMIZE)
    h.wait_until(lambda: h.window_rect(win.hwnd)[0] <= -30000 or h.foreground() != win.hwnd, what="minimised")
    win.wait_settled()
    fps, cpu = rate(win, pid, 5)
    h.step(f"minimised 5 s: {fps:.2f} frames/s, CPU {cpu:.1f} %")
    n = win.count()
    h.post(win.hwnd, sw.WM_SYSCOMMAND, SC_RESTORE)
    win.wait_frame(after=n, what="a frame after the restore")
    win.wait_settled()

    h.step("hotkey capture: repaints every frame, at the refresh rate")
    shot = win.shot()
    s = win.scale()
    page_l, page_t, page_r, page_b = win.client_region(0, round(60 * s), -1, round(-70 * s))
    accent = sw.slot("dark", 6)
    rows = [y for y in range(page_t, page_b) if shot.count(accent, 0, (page_l, y, page_r, y + 1)) > 600 * s]
    assert rows, "no capture button"
    h.click((page_l + page_r) // 2, (rows[0] + rows[-1]) // 2)
    win.wait_frame(lambda f: f["capturing"], what="capture on")
    fps, cpu = rate(win, pid)
    h.step(f"capture: {fps:.1f} frames/s, CPU {cpu:.0f} %")
    h.focus(win.hwnd)
    h.key("Escape")
    win.wait_frame(lambda f: not f["capturing"], after=win.count() - 1, what="capture off")
    assert win.close() == 0

    h.step("microphone test: a repaint every 50 ms")
    win = sw.open_window("--dialog", data=data)
    win.wait_settled()
    pid = sw.unix_pid_of(sw.WINDOW_IMAGE, "--dialog")
    x = win.client_point(round(44 * s), 0)[0]  # inside the button's left padding
    top, bottom = win.client_point(0, round(60 * s))[1], win.client_point(0, round(-70 * s))[1]
    button = None
    for _ in range(20):
        shot = win.shot()
        # A run as tall as a button, whose row is wider than a check box.
        runs = [r for r in column_runs(shot, x, top, bottom, sw.slot("dark", 13)) if r[1] - r[0] >= 12 * s
                and shot.count(sw.slot("dark", 13), 0, (x, r[0], x + round(160 * s), r[1])) > 500 * s * s]
        if runs:
            button = runs[0]
            break
        h.move(*win.client_point(round(490 * s), round(400 * s)))
        h.xdotool("click", "5")  # one notch down
        h.move(*win.client_point(round(490 * s), -10))
        win.wait_settled()
    assert button, "no microphone test button"
    speech = h.speak("Bonjour, ceci est un essai du microphone pour la fenêtre des paramètres, "
                     "on parle sans s'arrêter pendant quelques secondes.", h.temp_dir("wav") / "speech.wav")
    h.click(x, (button[0] + button[1]) // 2)
    win.wait_frame(lambda f: f["mic_test"], what="microphone test on")
    feed = h.feed_mic(speech, wait=False)  # a moving level bar: every frame draws
    time.sleep(0.3)
    fps, cpu = rate(win, pid)
    feed.stop()
    h.step(f"microphone test while speaking: {fps:.1f} frames/s, CPU {cpu:.0f} %")
    assert win.close() == 0


h.main(main, timeout=280)
