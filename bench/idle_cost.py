"""The idle tray instance's cost under Wine, side by side with the smallest tray program
(bench/idle_tray_fixture_win.cpp): committed private memory (procstat.exe), resident memory and
threads of the Wine process, CPU time and wake-ups (context switches of every thread) over an
idle stretch; then the tray instance's CPU while it records.

    PARLORA_BUILD=$PWD/build/win PYTHONPATH=tests/harness python3 bench/idle_cost.py [seconds]

Starts the harness when needed; stop it afterwards with tests/harness/stop.sh build/win/harness.
"""

import json
import os
import pathlib
import sys
import time

import harness as h

IDLE_SECS = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0


def procstat(wpid):
    res = h.run(h.build_path("procstat.exe"), wpid, timeout=30)
    assert res.rc == 0, res.stderr
    return {k: int(v) for k, v in (line.split("=") for line in res.stdout.split())}


def unix_process(image):
    """The Linux process running this build's `image` under Wine (the newest one; other builds'
    copies of the program may run on the same machine)."""
    want = str(h.win_path(h.build_path(image))).lower()
    found = []
    for d in pathlib.Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            argv0 = (d / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if argv0.lower() == want:
            found.append(int(d.name))
    assert found, f"no Linux process for {image}"
    return max(found)


def linux_stat(pid):
    """Resident memory (kB), threads, context switches of every thread, CPU ticks."""
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    rss = int(next(l.split()[1] for l in status.splitlines() if l.startswith("VmRSS:")))
    switches = 0
    tasks = list(pathlib.Path(f"/proc/{pid}/task").iterdir())
    for t in tasks:
        try:
            for line in (t / "status").read_text().splitlines():
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    switches += int(line.split()[1])
        except OSError:
            pass
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return {"rss_kb": rss, "linux_threads": len(tasks), "switches": switches, "ticks": ticks}


def recording_cpu(upid, winenv):
    """CPU of the tray instance while it records (toggled over the pipe), in % of one processor."""
    h.run(h.build_path("Parlora.exe"), "--toggle", winenv=winenv, timeout=30)
    time.sleep(2.0)  # past the record start
    la = linux_stat(upid)
    time.sleep(IDLE_SECS)
    lb = linux_stat(upid)
    h.run(h.build_path("Parlora.exe"), "--toggle", winenv=winenv, timeout=30)
    time.sleep(1.0)
    secs = (lb["ticks"] - la["ticks"]) / os.sysconf("SC_CLK_TCK")
    return 100.0 * secs / IDLE_SECS, lb["switches"] - la["switches"]


def measure(program, image, settle, winenv=None, while_recording=False):
    prog = h.start(program, winenv=winenv)
    time.sleep(settle)
    assert prog.running(), f"{image} ended: {prog.result()}"
    upid = unix_process(image)
    # procstat reads the memory map through Wine's server, which interrupts the process: the idle
    # stretch is measured from the Linux side only, procstat runs after it.
    la = linux_stat(upid)
    time.sleep(IDLE_SECS)
    lb = linux_stat(upid)
    b = procstat(prog.wpid)
    rec = recording_cpu(upid, winenv) if while_recording else (0.0, 0)
    prog.stop()
    return {
        "committed_private_mb": b["committed_private"] / 1048576,
        "working_set_mb": b["working_set"] / 1048576,
        "rss_mb": lb["rss_kb"] / 1024,
        "threads": b["threads"],
        "cpu_ms": (lb["ticks"] - la["ticks"]) * 1000 // os.sysconf("SC_CLK_TCK"),
        "wakeups": lb["switches"] - la["switches"],
        "recording_cpu_pct": rec[0],
        "recording_wakeups": rec[1],
    }


def main():
    data = h.temp_dir("idle-data")
    (data / "parlora").mkdir(parents=True, exist_ok=True)
    # A key (no settings window at start-up), nothing reachable, nothing shown.
    (data / "parlora" / "config.json").write_text(json.dumps({
        "api_key": "sk-idle", "api_url": "http://127.0.0.1:9/v1/audio/transcriptions",
        "show_notifications": False, "sound_feedback": False, "floating_indicator": False}), encoding="utf-8")
    h.kill_image("Parlora.exe")
    fixture = measure(h.build_path("idle_tray_fixture.exe"), "idle_tray_fixture.exe", 3.0)
    # Past the start-up notice, the warm-up request and the update check (4 s at most).
    tray = measure(h.build_path("Parlora.exe"), "Parlora.exe", 8.0, winenv={"LOCALAPPDATA": data},
                   while_recording=True)
    exe = pathlib.Path(h.build_path("Parlora.exe"))
    print(f"Parlora.exe {exe.stat().st_size / 1048576:.1f} MB on disk; idle for {IDLE_SECS:.0f} s:")
    print(f"{'':24}{'fixture':>10}{'Parlora':>10}{'difference':>12}")
    for key, fmt in [("committed_private_mb", "{:.1f}"), ("working_set_mb", "{:.1f}"), ("rss_mb", "{:.1f}"),
                     ("threads", "{}"), ("cpu_ms", "{}"), ("wakeups", "{}")]:
        f, t = fixture[key], tray[key]
        print(f"{key:24}{fmt.format(f):>10}{fmt.format(t):>10}{fmt.format(t - f):>12}")
    print(f"while recording (48 kHz stereo microphone, indicator and sounds off): CPU "
          f"{tray['recording_cpu_pct']:.2f} % of one processor, {tray['recording_wakeups']} context switches "
          f"in {IDLE_SECS:.0f} s")


h.main(main, timeout=180)
