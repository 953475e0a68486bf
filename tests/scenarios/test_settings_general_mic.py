"""The microphone test of the general tab under Wine, fed through the sound server: in silence the
level bar shows only its background; with espeak-ng speech at the microphone it fills and moves
(its colours change over time), repainting no faster than its tick; clicking another tab stops it
and its capture stream goes away. Its frame rate, CPU and the latency from the microphone to the
bar's pixels are measured by bench/settings_mic_latency.py."""
# ctest: run alone (real-time audio)
import time

import harness as h
import settings_window as sw
import general_page as gp
import mic_bar
from mic_bar import source_outputs


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    tmp = h.temp_dir("audio")
    speech = h.speak("Un, deux, trois. Je parle dans le micro pour voir la barre de niveau bouger.",
                     tmp / "speech.wav")
    sw.write_config(data, theme="dark")
    win, items = gp.open_general(data)
    (l, t, r, b), (x0, y0), grab, outputs_before = mic_bar.start_test(win, items, gp)
    assert r - l >= 120

    h.step("silence: only the bar's background")
    n = win.count()
    win.wait_frame(lambda f: f.get("mic_test"), after=n + 3, what="frames of the test in silence")
    assert grab.fill_pixels() == 0, grab.fill_pixels()

    h.step("speech at the microphone: the bar fills and moves")
    frames0 = win.count()
    player = h.feed_mic(speech, wait=False)
    widths, shots = mic_bar.watch_while_playing(player, grab, (l, t, r, b), (x0, y0))
    drawn = win.frames()[frames0:]
    distinct = sorted(set(widths))
    h.step(f"{len(widths)} reads, fill widths from {distinct[0]} to {distinct[-1]} px, {len(distinct)} distinct; "
           f"screenshots {shots}")
    assert distinct[-1] > 20 and len(distinct) >= 5, distinct
    assert len(set(shots)) >= 2, shots
    span = (drawn[-1]["unix_ms"] - drawn[0]["unix_ms"]) / 1000.0
    h.step(f"{len(drawn)} frames in {span:.2f} s while speaking")
    assert len(drawn) >= 10, len(drawn)
    assert span >= (len(drawn) - 1) / 30.0, (len(drawn), span)  # no faster than its tick allows

    h.step("another tab stops the test and its stream")
    gp.click(win, items, "Button", "Historique", scroll=False)
    f = win.wait_frame(lambda f: f["tab"] == 3 and not f.get("mic_test"), what="history tab, test stopped")
    h.wait_until(lambda: len(source_outputs()) == outputs_before, what="the capture stream closed")
    n = win.wait_settled()
    time.sleep(1.0)
    assert win.count() == n, "the window kept drawing after the test stopped"
    win.close()


h.main(main, timeout=200)
