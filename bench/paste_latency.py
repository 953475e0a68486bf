"""The paste from a finished transcription to the text in Notepad, under Wine: Parlora's paste
(bench/paste_latency.cpp, paste_text with a target and the restore on) side by side with the
smallest paste with the same waits (bench/paste_reference.cpp), taking turns run by run so that
the machine's load falls on both alike. Also any other build of paste_latency.exe given as
NAME=PATH (an earlier commit's, to compare before and after in one run).

    PARLORA_BUILD=$PWD/build/win PYTHONPATH=tests/harness python3 bench/paste_latency.py \\
        [--rounds N] [--runs N] [--hook] [before=/path/to/paste_latency.exe ...]

Each program starts once per round, pastes once untimed (the first use in a process), then
--runs times timed. Prints, per program, the median, lowest and highest milliseconds until the
text was in Notepad and the median beyond the 80 + 50 ms waits; then the same for the paste call
alone (until the keys were sent), which Notepad's own work does not blur. --hook gives every
program a low-level keyboard hook, as the tray instance has. Starts the harness when needed; stop it afterwards with
tests/harness/stop.sh build/win/harness.
"""

import argparse
import pathlib
import statistics

import harness as h

WAITS_MS = 80 + 50


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--hook", action="store_true")
    ap.add_argument("others", nargs="*", help="NAME=PATH of another paste_latency.exe")
    args = ap.parse_args()
    programs = {"reference": h.build_path("paste_reference.exe"), "parlora": h.build_path("paste_latency.exe")}
    for item in args.others:
        name, path = item.split("=", 1)
        programs[name] = pathlib.Path(path).resolve()

    notepad = h.start("notepad")
    hwnd = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=15)
    times = {name: [] for name in programs}
    calls = {name: [] for name in programs}
    for r in range(args.rounds):
        for name, exe in programs.items():
            res = h.run(exe, "--target", hwnd, "--runs", args.runs, "--warmup", 1,
                         "--hook", int(args.hook), timeout=60)
            assert res.rc == 0, (name, res)
            for line in res.stdout.splitlines():
                in_target, call = line.split()
                times[name].append(float(in_target))
                calls[name].append(float(call))
    notepad.stop()

    for title, data in (("until the text is in Notepad", times), ("the paste call (until the keys are sent)", calls)):
        print(f"{title}, {args.rounds} x {args.runs} runs each{', with a keyboard hook' if args.hook else ''} (ms):")
        print(f"{'':12}{'median':>9}{'min':>9}{'max':>9}{'beyond waits':>14}")
        for name, t in data.items():
            med = statistics.median(t)
            print(f"{name:12}{med:9.1f}{min(t):9.1f}{max(t):9.1f}{med - WAITS_MS:14.1f}")

h.main(main, timeout=900)
