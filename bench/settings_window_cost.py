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
    sw.start_hotkey_capture(win)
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
    speech = h.speak("Bonjour, ceci est un essai du microphone pour la fenêtre des paramètres, "
                     "on parle sans s'arrêter pendant quelques secondes.", h.temp_dir("wav") / "speech.wav")
    sw.start_mic_test(win)
    feed = h.feed_mic(speech, wait=False)  # a moving level bar: every frame draws
    time.sleep(0.3)
    fps, cpu = rate(win, pid)
    feed.stop()
    h.step(f"microphone test while speaking: {fps:.1f} frames/s, CPU {cpu:.0f} %")
    assert win.close() == 0


h.main(main, timeout=280)
