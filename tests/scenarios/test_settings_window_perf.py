"""How the settings window paces its frames under Wine: idle it draws none; during a hotkey capture
it repaints every frame but no faster than the display's refresh; during the microphone test it
repaints on its 50 ms tick. Only lower bounds on time are checked here (load cannot break them);
the rates, the first frame and the CPU are measured by bench/settings_window_cost.py."""

import time

import harness as h
import settings_window as sw

REFRESH_HZ = 60  # Xvfb's
MIC_TICK_S = 0.05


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


def frames_span(win, count, what):
    """Waits for `count` more frames (not hung); returns the seconds between the first and the last."""
    n = win.count()
    win.wait_frame(after=n + count - 1, timeout=30, what=what)
    got = win.frames()[n:n + count]
    return (got[-1]["unix_ms"] - got[0]["unix_ms"]) / 1000.0


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    sw.write_config(data, theme="dark")

    h.step("idle: no frame in 5 s")
    win = sw.open_window("--dialog", "hotkey", data=data)
    n = win.wait_settled()
    time.sleep(5)  # the stretch observed; frames drawn late would still be counted
    assert win.count() == n, win.frames()[n:]

    h.step("hotkey capture: repaints every frame, at the refresh rate")
    shot = win.shot()
    s = win.scale()
    page_l, page_t, page_r, page_b = win.client_region(0, round(60 * s), -1, round(-70 * s))
    accent = sw.slot("dark", 6)
    rows = [y for y in range(page_t, page_b) if shot.count(accent, 0, (page_l, y, page_r, y + 1)) > 600 * s]
    assert rows, "no capture button"
    h.click((page_l + page_r) // 2, (rows[0] + rows[-1]) // 2)
    win.wait_frame(lambda f: f["capturing"], what="capture on")
    span = frames_span(win, 30, "30 frames of the capture")
    h.step(f"capture: 30 frames in {span:.2f} s")
    assert span >= 29 / (REFRESH_HZ * 1.1), span  # not faster than the refresh
    h.focus(win.hwnd)
    h.key("Escape")
    win.wait_frame(lambda f: not f["capturing"], after=win.count() - 1, what="capture off")
    assert win.close() == 0

    h.step("microphone test: a repaint every 50 ms")
    win = sw.open_window("--dialog", data=data)
    win.wait_settled()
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
    span = frames_span(win, 20, "20 frames of the microphone test")
    feed.stop()
    h.step(f"microphone test while speaking: 20 frames in {span:.2f} s")
    assert span >= 19 * MIC_TICK_S * 0.9, span  # one repaint a tick, not more
    assert win.close() == 0


h.main(main, timeout=240)
