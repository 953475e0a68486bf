"""Sound cues and balloons. Each cue, played by ui_feedback.exe through WASAPI while parec records
the output sink's monitor, must hold its two notes in order at their frequencies, with the cue's
amplitude, the gap between them, both channels alike and silence after it; the cue thread ends
soon after. A balloon is accepted by the notification area (its thread shows it for 5 s) while
notify itself returns at once."""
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


def analyse(path, first, second):
    wav = h.read_wav(path)
    assert wav.rate == RATE and wav.channels == 2, (wav.rate, wav.channels)
    left, right = wav.samples[0::2], wav.samples[1::2]
    onset = next((i for i, v in enumerate(left) if abs(v) > 0.004), None)
    assert onset is not None, "nothing was played"
    # The envelope starts at 0: back up to the start of the note.
    start = max(0, onset - 40)
    assert len(left) >= start + 2 * NOTE + GAP, "the recording ends inside the cue"
    peak = max(abs(v) for v in left[start:start + 2 * NOTE + GAP + 100])
    assert 0.10 < peak <= 0.125, f"peak {peak}: amplitude 0.12 expected"
    assert max(abs(a - b) for a, b in zip(left[start:start + 6000], right[start:start + 6000])) < 1e-6, \
        "both channels carry the same samples"
    n1 = left[start + 400:start + NOTE - 400]
    gap = left[start + NOTE + 120:start + NOTE + GAP - 120]
    n2 = left[start + NOTE + GAP + 400:start + 2 * NOTE + GAP - 400]
    assert max(abs(v) for v in gap) < 0.01, "silence between the notes"
    for seg, want, name in ((n1, first, "first"), (n2, second, "second")):
        p = {hz: power(seg, hz) for hz in PROBES}
        best = max(p, key=p.get)
        assert best == want, f"{name} note: strongest {best} Hz, want {want} Hz ({p})"
        others = max(v for hz, v in p.items() if hz != want)
        assert p[want] > 20 * others, f"{name} note not clean: {p}"
    tail = left[start + 2 * NOTE + GAP + 200:]
    loud = [(i, round(v, 4)) for i, v in enumerate(tail) if abs(v) >= 0.01]
    assert not loud, f"sound after the cue, {len(loud)} samples, first at +{loud[0][0]}: {loud[:5]}"


def main():
    scratch = h.temp_dir("sound")
    for kind, (first, second) in CUES.items():
        h.step(f"cue {kind}: {first} Hz then {second} Hz")
        # A busy machine can make the sound server drop a period of real-time output; a cue that
        # is really wrong fails every attempt.
        for attempt in range(3):
            path = os.path.join(scratch, f"{kind}-{attempt}.wav")
            with h.record(path):
                res = h.run(h.build_path("ui_feedback.exe"), "cue", kind, timeout=30)
                assert res.rc == 0, res
            took = int(re.search(r"in (\d+) ms", res.stdout).group(1))
            assert 200 <= took < 2000, f"the cue thread took {took} ms (0.22 s and the drain expected)"
            try:
                analyse(path, first, second)
                break
            except AssertionError as e:
                if attempt == 2:
                    raise
                h.step(f"cue {kind}: output disturbed ({e}), once more")

    h.step("a critical balloon with a long title and body")
    res = h.run(h.build_path("ui_feedback.exe"), "balloon", "critical", "T" * 100, "b" * 300, timeout=30)
    assert res.rc == 0, res
    returned = int(re.search(r"notify returned in (\d+) ms", res.stdout).group(1))
    shown = int(re.search(r"balloon shown for (\d+) ms", res.stdout).group(1))
    assert returned < 200, f"notify waited {returned} ms"
    assert 4900 <= shown < 7000, f"the balloon thread took {shown} ms: the shell refused it?"


h.main(main, timeout=200)
