"""The microphone test of the general tab under Wine, measured: frames per second and the settings
process's CPU while speech is at the microphone, the frame draw time, and the latency from a tone
burst at the microphone to the first change of the level bar's pixels (and to the first frame drawn
with a level). Run it on a quiet machine:

    PARLORA_BUILD=$PWD/build/win PARLORA_SOURCE=$PWD PYTHONPATH=tests/harness:tests/scenarios \
        python3 bench/settings_mic_latency.py

Starts the harness when needed; stop it afterwards with tests/harness/stop.sh build/win/harness.
"""
import time

import harness as h
import settings_window as sw
import general_page as gp
import mic_bar
from mic_bar import MicWatcher, tone_latencies, tone_wav


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    tmp = h.temp_dir("audio")
    speech = h.speak("Un, deux, trois. Je parle dans le micro pour voir la barre de niveau bouger.",
                     tmp / "speech.wav")
    sw.write_config(data, theme="dark")
    win, items = gp.open_general(data)
    (l, t, r, b), (x0, y0), grab, outputs_before = mic_bar.start_test(win, items, gp)

    h.step("speech at the microphone: the bar fills and moves")
    pid = sw.unix_pid_of(sw.WINDOW_IMAGE, "--dialog")
    frames0, cpu0, t0 = win.count(), sw.cpu_seconds(pid), time.monotonic()
    player = h.feed_mic(speech, wait=False)
    widths, shots = mic_bar.watch_while_playing(player, grab, (l, t, r, b), (x0, y0))
    secs = time.monotonic() - t0
    fps = (win.count() - frames0) / secs
    cpu = (sw.cpu_seconds(pid) - cpu0) / secs
    distinct = sorted(set(widths))
    h.step(f"{len(widths)} reads, fill widths from {distinct[0]} to {distinct[-1]} px, {len(distinct)} distinct; "
           f"screenshots {shots}")
    draws = sorted(f["draw_us"] for f in win.frames()[frames0:])
    h.step(f"while the test runs: {fps:.1f} frames/s, CPU {cpu * 100:.0f} % of one core, "
           f"frame draw median {draws[len(draws) // 2] / 1000:.1f} ms")

    h.step("latency from a tone burst at the microphone to the bar's pixels")
    time.sleep(1.0)
    tone = tone_wav(tmp / "tone.wav")
    watcher = MicWatcher()
    try:
        time.sleep(0.5)
        measured = tone_latencies(win, watcher, grab, tone)
    finally:
        watcher.close()
    lat = sorted(m[0] for m in measured)
    h.step("tone at the microphone to the bar's pixels (ms): " + ", ".join(f"{x:.0f}" for x, _ in measured) +
           f"; median {lat[len(lat) // 2]:.0f}, max {lat[-1]:.0f}")
    h.step("tone at the microphone to the first frame drawn with a level (ms): " +
           ", ".join(f"{y:.0f}" for _, y in measured))
    h.step("(the goal: under 100 ms)")

    win.close()


h.main(main, timeout=200)
