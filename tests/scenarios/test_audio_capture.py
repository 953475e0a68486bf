"""Microphone capture through WASAPI and the recording end, fed with French speech.

The harness's PulseAudio source "mic" is the default input under Wine. The probe records through
the tray's capture path while espeak-ng speech plays into the microphone, runs the recording end
and writes the WAV that would be sent. With no audio server the start fails with the French text.
"""
# ctest: run alone (real-time audio)
import struct
import time
import wave

import harness as h

PROBE = h.build_path("audio_capture_probe.exe")
NO_DEVICE = "Aucun périphérique d'entrée audio (microphone) trouvé."


def parse(stdout):
    values = {}
    for line in stdout.splitlines():
        for part in line.split(" "):
            if "=" in part:
                k, v = part.split("=", 1)
                values.setdefault(k, v)
    return values


def check_wav_header(data):
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", data[:16]
    n2 = len(data) - 44
    riff, fmt_size, tag, channels, rate, bps, align, bits = struct.unpack("<I I H H I I H H", data[4:8] + data[16:36])
    assert (riff, fmt_size, tag, channels, rate, bps, align, bits) == (36 + n2, 16, 1, 1, 16000, 32000, 2, 16), \
        (riff, fmt_size, tag, channels, rate, bps, align, bits)
    assert data[36:40] == b"data" and struct.unpack("<I", data[40:44])[0] == n2
    return n2 // 2


def main():
    tmp = h.temp_dir("audio")
    speech = h.speak("Bonjour, ceci est un essai de dictée pour vérifier la capture du microphone, "
                     "virgule, puis la conversion en seize kilohertz.", tmp / "speech.wav")
    with wave.open(speech) as w:
        speech_secs = w.getnframes() / w.getframerate()
    h.step(f"speech: {speech_secs:.2f} s")

    h.step("capture while the speech plays into the microphone")
    out = tmp / "captured.wav"
    record_secs = speech_secs + 4.0  # room for a slow start of the player on a loaded machine
    p = h.start(PROBE, f"{record_secs:.2f}", h.win_path(out), "--latency-runs", "5")
    end = time.monotonic() + 30
    while "rate=" not in p.stdout:  # printed once the recording's first chunk came
        assert p.running(), f"probe ended early: {p.stdout} {p.stderr}"
        assert time.monotonic() < end, f"no first chunk: {p.stdout}"
        time.sleep(0.01)
    h.feed_mic(speech, wait=False)
    assert p.wait(60) == 0, f"probe failed: {p.stdout} {p.stderr}"
    v = parse(p.stdout)
    h.step(p.stdout.strip().replace("\n", " | "))
    assert v.get("outcome") == "wav", p.stdout
    assert (v["rate"], v["channels"]) == ("48000", "2"), p.stdout

    data = out.read_bytes()
    n = check_wav_header(data)
    assert int(v["wav_bytes"]) == len(data)
    duration = float(v["duration"])
    # The WAV holds what the stream delivered between start and stop: never more than the measured
    # duration, and all of it but what a late capture thread may lose on a loaded machine.
    assert duration - 0.25 < n / 16000 < duration + 0.05, (n, duration)
    assert record_secs - 0.05 <= duration < record_secs + 10, (duration, record_secs)  # at least, not hung

    corr, lag = h.similarity(speech, str(out))
    h.step(f"correlation with the fed speech {corr:.4f} at lag {lag:.3f} s")
    assert corr > 0.98, corr
    assert 0.0 <= lag < 4.0, lag

    latencies = [float(line.split("first_chunk_ms=")[1]) for line in p.stdout.splitlines()
                 if "first_chunk_ms=" in line]
    h.step("record start to first chunk (ms): " + ", ".join(f"{x:.1f}" for x in latencies))
    assert all(0 < x < 5000 for x in latencies), latencies  # not hung; the figure is printed above

    h.step("silence only: the recording end drops it")
    quiet = h.run(PROBE, "1.5", h.win_path(tmp / "quiet.wav"), timeout=60)
    assert quiet.rc == 0 and "outcome=silent" in quiet.stdout, quiet

    # While speech plays: the device named exactly is recorded (the null source: silence); a
    # name with a trailing space matches nothing and the default microphone is recorded.
    short = h.speak("Un essai court.", tmp / "short.wav")
    for device, expected in (("Null Input", "outcome=silent"), ("Null Input ", "outcome=wav")):
        h.step(f"device {device!r} while speech plays")
        q = h.start(PROBE, "2.5", h.win_path(tmp / "named.wav"), "--device", device)
        end = time.monotonic() + 30
        while "rate=" not in q.stdout:
            assert q.running() and time.monotonic() < end, f"{q.stdout} {q.stderr}"
            time.sleep(0.01)
        h.feed_mic(short, wait=False)
        assert q.wait(60) == 0, f"{q.stdout} {q.stderr}"
        assert expected in q.stdout, (device, q.stdout)

    h.step("no audio server: no input device")
    dead = h.run(PROBE, "1", h.win_path(tmp / "none.wav"), timeout=60,
                 env={"PULSE_SERVER": "unix:" + str(tmp / "no-such-socket")})
    assert dead.rc == 2, dead
    assert parse(dead.stdout).get("error") is not None, dead
    assert dead.stdout.strip().splitlines()[-1] == "error=" + NO_DEVICE, dead.stdout


h.main(main, timeout=200)
