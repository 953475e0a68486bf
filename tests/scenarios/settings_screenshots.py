"""Screenshots of the settings window: every tab in both themes, at 100 % and 150 %, into a folder.

    PARLORA_BUILD=$PWD/build/win python3 tests/scenarios/settings_screenshots.py OUT [--scales 100,150]

Runs a harness of its own (its own display, 2560x1600 so that a 200 % window fits, its own
Wine prefix) in $PARLORA_BUILD/harness-shots and stops it at the end; the DPI is the prefix's
LogPixels value. It gives up after $PARLORA_SHOTS_TIMEOUT seconds (600). Each picture is the whole window (title bar included), named
settings-<tab>-<theme>-<percent>.png. Prints one line per file written.
"""

import json
import os
import pathlib
import subprocess
import sys
import threading
import traceback

HERE = pathlib.Path(__file__).resolve().parent
BUILD = pathlib.Path(os.environ.get("PARLORA_BUILD") or HERE.parents[1] / "build" / "win")
SHOTS_HARNESS = BUILD / "harness-shots"
os.environ["PARLORA_HARNESS"] = str(SHOTS_HARNESS)
os.environ["PARLORA_SCREEN"] = "2560x1600"
os.environ["PARLORA_SCENARIO_TIMEOUT"] = "900"  # the harness's own watchdog; ours comes first
sys.path[:0] = [str(HERE.parent / "harness"), str(HERE)]

import harness as h  # noqa: E402  (after the environment that picks its harness)
import settings_window as sw  # noqa: E402

TABS = ["general", "hotkey", "key", "history", "about"]
TAB_INDEX = {"general": 0, "hotkey": 1, "key": 2, "history": 3, "about": 4}
HISTORY = [
    {"timestamp": "19/12 à 09:41", "text": "Bonjour à tous, la réunion de service est déplacée à jeudi 14 h."},
    {"timestamp": "19/12 à 09:12", "text": "Merci de remplir le tableau des présences avant vendredi."},
    {"timestamp": "18/12 à 17:05", "text": "Le compte rendu du conseil de classe est en pièce jointe."},
]


def crop(img, rect):
    left, top, right, bottom = (max(0, rect[0]), max(0, rect[1]), min(img.width, rect[2]),
                                min(img.height, rect[3]))
    rows = [img.rgb[(y * img.width + left) * 3:(y * img.width + right) * 3] for y in range(top, bottom)]
    return h.Image(right - left, bottom - top, b"".join(rows))


def set_dpi(dpi):
    h.run("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
          str(dpi), "/f", timeout=60, check=True)


def shoot(out, scales):
    out.mkdir(parents=True, exist_ok=True)
    written = []
    for pct in scales:
        set_dpi(round(96 * pct / 100))
        for theme in ("dark", "light"):
            data = h.temp_dir("data")
            (data / "parlora").mkdir()
            # The defaults but the theme: what a new user sees.
            (data / "parlora" / "config.json").write_text(json.dumps({"theme": theme}), encoding="utf-8")
            (data / "parlora" / "history.json").write_text(json.dumps(HISTORY, ensure_ascii=False), encoding="utf-8")
            for tab in TABS:
                win = sw.open_window("--dialog", tab, data=data)
                win.wait_settled()
                f = win.last()
                assert f["tab"] == TAB_INDEX[tab] and f["dpi"] == round(96 * pct / 100), f
                path = out / f"settings-{tab}-{theme}-{pct}.png"
                crop(h.screenshot(), h.window_rect(win.hwnd)).save_png(path)
                win.close()
                written.append(path)
                print(path, flush=True)
    return written


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    out = pathlib.Path(args[0]).resolve()
    scales = [100, 150]
    if "--scales" in args:
        scales = [int(s) for s in args[args.index("--scales") + 1].split(",")]

    def stop_harness():
        subprocess.run([str(HERE.parent / "harness" / "stop.sh"), str(SHOTS_HARNESS)],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    limit = float(os.environ.get("PARLORA_SHOTS_TIMEOUT", "600"))

    def expire():
        print(f"settings_screenshots: still running after {limit:.0f} s", file=sys.stderr, flush=True)
        stop_harness()
        os._exit(1)
    watchdog = threading.Timer(limit, expire)
    watchdog.daemon = True
    watchdog.start()
    rc = 0
    try:
        shoot(out, scales)
    except BaseException:  # noqa: BLE001 - any failure fails the command
        traceback.print_exc()
        rc = 1
    finally:
        watchdog.cancel()
        h.stop_all()
        stop_harness()
    sys.stdout.flush()
    os._exit(rc)


if __name__ == "__main__":
    main()
