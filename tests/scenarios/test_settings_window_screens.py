"""The screenshot command (settings_screenshots.py) writes every tab in both themes at 100 % and
150 %: twenty pictures, the 150 % ones one and a half times as large, each showing its theme's
header, page and status-bar colours."""

import os
import pathlib
import subprocess
import sys

import harness as h
import settings_window as sw

HERE = pathlib.Path(__file__).resolve().parent


def main():
    out = h.temp_dir("shots")
    env = dict(os.environ)
    env.pop("PARLORA_HARNESS", None)  # the command runs a harness of its own
    env["PARLORA_SHOTS_TIMEOUT"] = "240"  # within ctest's limit, so that it stops its harness itself
    cp = subprocess.run([sys.executable, str(HERE / "settings_screenshots.py"), str(out)], env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        timeout=270)
    print(cp.stdout.decode(errors="replace"))
    assert cp.returncode == 0, cp.returncode
    files = sorted(p.name for p in out.glob("*.png"))
    expected = sorted(f"settings-{t}-{th}-{p}.png" for t in ("general", "hotkey", "key", "history", "about")
                      for th in ("dark", "light") for p in (100, 150))
    assert files == expected, files
    for theme in ("dark", "light"):
        for tab in ("general", "history"):
            small = h.Image.load(out / f"settings-{tab}-{theme}-100.png")
            large = h.Image.load(out / f"settings-{tab}-{theme}-150.png")
            # The inner size scales exactly; the title bar and frame need not.
            assert abs((large.width - small.width) - 490) <= 4, (small.width, large.width)
            assert abs((large.height - small.height) - 360) <= 30, (small.height, large.height)
            for img in (small, large):
                for n in (0, 1, 2, 8):
                    assert img.count(sw.slot(theme, n), 0) > 100, (tab, theme, n)
    h.step(f"{len(files)} pictures")


h.main(main, timeout=290)
