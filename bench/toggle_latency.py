"""Time from "Parlora.exe --toggle" to the tray instance's "Démarrage de l'enregistrement audio"
log line under Wine, side by side: config.json free, and config.json held open without sharing by
another program (tests/wine/tools/cfg_hold_file.cpp) for the whole round. The rounds alternate
free and held, so load on the machine hits both columns alike.

    PARLORA_BUILD=$PWD/build/win PYTHONPATH=tests/harness python3 bench/toggle_latency.py [rounds]

Starts the harness when needed; stop it afterwards with tests/harness/stop.sh build/win/harness.
"""

import json
import re
import statistics
import sys
import time

import harness as h

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 6
HOLD_MS = 120000  # far longer than a round: the file stays held until the holder is stopped
START = "Démarrage de l'enregistrement audio"
# Every way a short recording ends and the tray is idle again.
ENDED = r"Audio trop court|Signal audio silencieux|Erreur transcription|Transcription réussie"


class Log:
    def __init__(self, path):
        self.path = path

    def text(self):
        try:
            return self.path.read_text(encoding="utf-8", errors="replace")
        except OSError:
            return ""

    def mark(self):
        return len(self.text())

    def wait(self, pattern, after, timeout=60):
        """The monotonic time at which `pattern` was first seen past `after` (polled every 2 ms)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if re.search(pattern, self.text()[after:], re.M):
                return time.monotonic()
            time.sleep(0.002)
        raise AssertionError(f"no log line /{pattern}/ in {timeout} s; log:\n{self.text()[after:]}")


def toggle_to_start(exe, winenv, log, holder_args):
    """One round: the start latency in ms, and whether the file was still held at the start."""
    holder = None
    if holder_args:
        holder = h.start(*holder_args)
        h.wait_until(lambda: "held" in holder.stdout or not holder.running(), timeout=20, what="file held")
        assert "held" in holder.stdout, holder.stdout
    mark = log.mark()
    t0 = time.monotonic()
    client = h.start(exe, "--toggle", winenv=winenv)
    t1 = log.wait(re.escape(START), mark)
    still_held = holder.running() if holder else None
    client.wait(30)
    # Stop it (past the 400 ms toggle debounce) and wait until the tray is idle again.
    time.sleep(0.5)
    mark = log.mark()
    h.run(exe, "--toggle", winenv=winenv, timeout=30)
    log.wait(ENDED, mark)
    if holder:
        holder.stop()
    time.sleep(0.5)  # the next round's toggle must not fall within the debounce of this stop
    return (t1 - t0) * 1000.0, still_held


def main():
    exe = h.build_path("Parlora.exe")
    hold = h.build_path("cfg_hold_file.exe")
    data = h.temp_dir("toggle-data")
    folder = data / "parlora"
    folder.mkdir(parents=True, exist_ok=True)
    config = folder / "config.json"
    # A key, a transcription address that refuses at once, nothing shown or played.
    config.write_text(json.dumps({
        "api_key": "sk-bench", "api_url": "http://127.0.0.1:9/v1/audio/transcriptions",
        "show_notifications": False, "sound_feedback": False, "floating_indicator": False}), encoding="utf-8")
    winenv = {"LOCALAPPDATA": data}
    log = Log(folder / "parlora.log")

    h.kill_image("Parlora.exe")
    tray = h.start(exe, winenv=winenv)
    log.wait("Écouteur global initialisé", 0)
    time.sleep(6.0)  # past the start-up notice, the warm-up request and the update check

    free, held, held_at_start = [], [], []
    for _ in range(ROUNDS):
        ms, _ = toggle_to_start(exe, winenv, log, None)
        free.append(ms)
        ms, still = toggle_to_start(exe, winenv, log, (hold, h.win_path(config), str(HOLD_MS)))
        held.append(ms)
        held_at_start.append(still)
    tray.stop()
    warns = log.text().count("[WARN] [config] config.json illisible")

    def row(name, values):
        return (f"{name:24}{statistics.median(values):>10.0f}{min(values):>10.0f}{max(values):>10.0f}")

    print(f"--toggle to \"{START}\", {ROUNDS} rounds each (ms):")
    print(f"{'':24}{'median':>10}{'min':>10}{'max':>10}")
    print(row("config.json free", free))
    print(row("config.json held", held))
    print(f"{'held - free (median)':24}{statistics.median(held) - statistics.median(free):>10.0f}")
    print(f"file still held at every start: {all(held_at_start)}; WARN lines in the log: {warns}")


h.main(main, timeout=600)
