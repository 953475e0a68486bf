"""How the settings window paces its frames under Wine: idle it draws none; during a hotkey capture
it repaints every frame but no faster than the display's refresh; during the microphone test it
repaints on its 50 ms tick. Only lower bounds on time are checked here (load cannot break them);
the rates, the first frame and the CPU are measured by bench/settings_window_cost.py."""

import time

import harness as h
import settings_window as sw

REFRESH_HZ = 60  # Xvfb's
MIC_TICK_S = 0.05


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
    sw.start_hotkey_capture(win)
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
    speech = h.speak("Bonjour, ceci est un essai du microphone pour la fenêtre des paramètres, "
                     "on parle sans s'arrêter pendant quelques secondes.", h.temp_dir("wav") / "speech.wav")
    sw.start_mic_test(win)
    feed = h.feed_mic(speech, wait=False)  # a moving level bar: every frame draws
    span = frames_span(win, 20, "20 frames of the microphone test")
    feed.stop()
    h.step(f"microphone test while speaking: 20 frames in {span:.2f} s")
    assert span >= 19 * MIC_TICK_S * 0.9, span  # one repaint a tick, not more
    assert win.close() == 0


h.main(main, timeout=240)
