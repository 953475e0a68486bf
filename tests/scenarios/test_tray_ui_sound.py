"""Sound cues and balloons. Each cue, played by ui_feedback.exe through WASAPI while parec records
the output sink's monitor, must hold its two notes in order at their frequencies, with the cue's
amplitude, the gap between them, both channels alike and silence after it; the cue thread ends
after. A balloon is accepted by the notification area (its thread shows it for 5 s) while notify
itself does not wait for it."""
# ctest: run alone (real-time audio)
import re
import math
import os

import harness as h

RATE = 48000
NOTE = 2400  # 0.05 s
GAP = 960    # 0.02 s
CUES = {"start": (587.33, 880.0), "cancel": (440.0, 329.63), "stop": (880.0, 587.33)}
PROBES = (329.63, 440.0, 587.33, 880.0)


def power(x, hz):
    """Goertzel power of x at hz, normalised by length."""
    w = 2 * math.pi * hz / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (len(x) ** 2)


def sounding_runs(x, block=120, level=0.01):
    """(start, end) sample ranges where the signal is above `level`, in blocks of 2.5 ms."""
    runs, start = [], None
    for b in range(0, len(x), block):
        loud = max((abs(v) for v in x[b:b + block]), default=0) >= level
        if loud and start is None:
            start = b
        elif not loud and start is not None:
            runs.append((start, b))
            start = None
    if start is not None:
        runs.append((start, len(x)))
    return runs


def analyse(path, first, second):
    """The exact samples are the native tests' matter; here what went through WASAPI and the sound
    server: the amplitude, both channels alike, then the two notes in order with silence between
    and nothing after. A loaded machine may insert silence (a late period) or lose a few recorded
    samples, so the notes are found as sounding stretches, not at fixed offsets."""
    wav = h.read_wav(path)
    assert wav.rate == RATE and wav.channels == 2, (wav.rate, wav.channels)
    left, right = wav.samples[0::2], wav.samples[1::2]
    runs = sounding_runs(left)
    assert runs, "nothing was played"
    peak = max(abs(v) for v in left)
    assert 0.10 < peak <= 0.125, f"peak {peak}: amplitude 0.12 expected"
    assert max(abs(a - b) for a, b in zip(left, right)) < 1e-6, "both channels carry the same samples"
    labels = []  # (note, run) for the runs long enough to tell their pitch
    for a, b in runs:
        if b - a < 480:  # under 10 ms: an edge of a note cut by a late period
            continue
        seg = left[a + (b - a) // 8:b - (b - a) // 8]
        p = {hz: power(seg, hz) for hz in PROBES}
        best = max(p, key=p.get)
        assert best in (first, second), f"a stretch at {a}..{b} sounds {best} Hz, want {first} or {second} Hz ({p})"
        labels.append((best, (a, b), p))
    notes = [n for n, _, _ in labels]
    assert notes and notes[0] == first and notes[-1] == second and notes == sorted(notes, key=(first, second).index), \
        f"notes in this order: {[(n, r) for n, r, _ in labels]}, want {first} Hz then {second} Hz"
    for want in (first, second):
        longest = max((r for n, r, _ in labels if n == want), key=lambda r: r[1] - r[0])
        heard = sum(b - a for n, (a, b), _ in labels if n == want)
        assert heard >= NOTE // 2, f"{want} Hz sounds for {heard} samples of {NOTE}"
        seg = left[longest[0] + 200:longest[1] - 200]
        p = {hz: power(seg, hz) for hz in PROBES}
        others = max(v for hz, v in p.items() if hz != want)
        assert p[want] > 20 * others, f"{want} Hz note not clean: {p}"
    sounding = sum(b - a for a, b in runs)
    assert sounding <= 2 * NOTE + 4 * 120, f"{sounding} samples sound, two notes are {2 * NOTE}: sound after the cue?"


def main():
    scratch = h.temp_dir("sound")
    for kind, (first, second) in CUES.items():
        h.step(f"cue {kind}: {first} Hz then {second} Hz")
        path = os.path.join(scratch, f"{kind}.wav")
        with h.record(path):
            res = h.run(h.build_path("ui_feedback.exe"), "cue", kind, timeout=30)
            assert res.rc == 0, res
        took = int(re.search(r"in (\d+) ms", res.stdout).group(1))
        assert 200 <= took < 10000, f"the cue thread took {took} ms (0.22 s and the drain expected)"
        analyse(path, first, second)

    h.step("a critical balloon with a long title and body")
    res = h.run(h.build_path("ui_feedback.exe"), "balloon", "critical", "T" * 100, "b" * 300, timeout=30)
    assert res.rc == 0, res
    returned = int(re.search(r"notify returned in (\d+) ms", res.stdout).group(1))
    shown = int(re.search(r"balloon shown for (\d+) ms", res.stdout).group(1))
    assert returned < 4900, f"notify waited {returned} ms, for the balloon"
    assert 4900 <= shown < 30000, f"the balloon thread took {shown} ms: the shell refused it?"


h.main(main, timeout=200)
