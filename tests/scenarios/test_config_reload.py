"""The tray instance's "reload" while another program holds config.json open without sharing
(a scanner right after a save): held briefly, the reload still gets the new settings; held
longer, the tray keeps its hotkey and key and logs a WARN line, and the next reload once the file
is free applies it. A press (--toggle, the hotkey) while the file is held does not wait for it:
the recording starts with the settings in use, and the held file is logged once, not at every
press. The tray runs with a relative LOCALAPPDATA from a folder of its own: its data
stays in the LocalAppData known folder, nothing lands beside the current folder or in
C:\\ProgramData."""

import json
import os
import pathlib
import re
import time

import harness as h
from tray_data import DATA, LOG, files_kept, log_text, wait_log

EXE = h.build_path("Parlora.exe")
HOLD = h.build_path("cfg_hold_file.exe")
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX") or h.env()["WINEPREFIX"])
CONFIG = DATA / "config.json"
WIN_CONFIG = "C:\\users\\root\\AppData\\Local\\parlora\\config.json"


def write_config(hotkey, key):
    DATA.mkdir(parents=True, exist_ok=True)
    cfg = {"api_key": key, "hotkey": hotkey, "api_url": "http://127.0.0.1:9/v1/audio/transcriptions",
           "show_notifications": False, "sound_feedback": False, "floating_indicator": False}
    tmp = DATA / "config.json.scenario"
    tmp.write_text(json.dumps(cfg), encoding="utf-8")
    os.replace(tmp, CONFIG)


def hold(ms, command=None):
    """Holds config.json for `ms`, sending `command` on the pipe once it is held."""
    p = h.start(HOLD, WIN_CONFIG, str(ms), *([command] if command else []))
    h.wait_until(lambda: "held" in p.stdout or not p.running(), timeout=10, what="file held")
    assert "held" in p.stdout, p.stdout
    return p


def reloaded(hotkey):
    return re.escape(f"[INFO] Configuration rechargée ! Raccourci actif : {hotkey} (mode: toggle)")


def main():
    with files_kept("config.json"):
        scenario()


def scenario():
    h.kill_image("Parlora.exe")
    write_config("<ctrl>+<alt>+j", "sk-avant")
    LOG.unlink(missing_ok=True)
    cwd = h.temp_dir("cwd")

    notepad = h.start("notepad")
    pad = h.wait_window(cls="Notepad", pid=notepad.wpid, timeout=20)
    tray = h.start(EXE, winenv={"LOCALAPPDATA": "donnees"}, cwd=cwd)
    wait_log(re.escape("Écouteur global initialisé sur : <ctrl>+<alt>+j (mode: toggle)"), 0)

    h.step("relative LOCALAPPDATA: settings and log from the known folder, nothing else created")
    assert list(cwd.iterdir()) == [], list(cwd.iterdir())
    assert not (PREFIX / "drive_c/ProgramData/parlora").exists()

    h.step("reload while config.json is held for 0.5 s: the new settings")
    write_config("<ctrl>+<alt>+k", "sk-apres")
    mark = len(log_text())
    holder = hold(500, "reload")
    wait_log(reloaded("<ctrl>+<alt>+k"), mark)
    assert holder.wait(10) == 0, holder.stdout
    assert "[WARN]" not in log_text()[mark:]

    h.step("reload while config.json is held for 5 s: hotkey and key kept, a WARN line")
    mark = len(log_text())
    holder = hold(5000, "reload")
    wait_log(r"\[WARN\] \[config\] config\.json illisible, paramètres actuels conservés : .+\(os error \d+\)$", mark)
    assert "Configuration rechargée" not in log_text()[mark:]
    # The kept hotkey still fires, and the Toggle it posts (which reads the held file too) finds
    # the kept key: the recording starts instead of asking for a key. The reload's WARN told of
    # this held file already: the press adds none.
    assert holder.running(), "held for less time than the checks need"
    for _ in range(20):
        h.focus(pad)
        if h.foreground() == pad:
            break
        time.sleep(0.1)
    h.key("ctrl+alt+k")
    wait_log(re.escape("[hotkey] Raccourci toggle déclenché : <ctrl>+<alt>+k"), mark)
    wait_log(r"(Démarrage de l'enregistrement audio|Échec démarrage enregistrement audio)", mark)
    assert holder.running(), "the Toggle came after the hold"
    assert log_text()[mark:].count("[WARN] [config] config.json illisible") == 1, log_text()[mark:]
    if "Démarrage de l'enregistrement audio" in log_text()[mark:]:
        h.key("Escape")
        wait_log(re.escape("Dictée annulée par l'utilisateur (Échap)."), mark)
    assert holder.wait(10) == 0, holder.stdout

    h.step("the file is free: the next reload applies it")
    mark = len(log_text())
    res = h.run(HOLD, "-", "0", "reload", timeout=30)
    assert res.rc == 0, res
    wait_log(reloaded("<ctrl>+<alt>+k"), mark)
    assert list(cwd.iterdir()) == [], list(cwd.iterdir())

    h.step("presses while config.json is held: the recording starts during the hold, one WARN")
    # The reload above read the file: a new stretch of failed reads starts here, logged once.
    # Held far longer than the checks need: neither press may wait for the file. The start line
    # itself shows the kept key (the defaults would ask for one).
    mark = len(log_text())
    holder = hold(60000)
    res = h.run(EXE, "--toggle", timeout=30)
    assert res.rc == 0, res
    started = wait_log(r"(Démarrage de l'enregistrement audio|Échec démarrage enregistrement audio)", mark)
    assert holder.running(), "the recording start waited for the file"
    h.key("ctrl+alt+k")  # the stop (or a second start attempt) reads the held file too
    if started.group(1).startswith("Démarrage"):
        wait_log(r"(Audio trop court|Signal audio silencieux|Audio capturé)", mark)
    else:
        wait_log(r"Échec démarrage enregistrement audio[\s\S]*Échec démarrage enregistrement audio", mark)
    assert holder.running(), "the second press waited for the file"
    assert log_text()[mark:].count("[WARN] [config] config.json illisible") == 1, log_text()[mark:]
    holder.stop()
    tray.stop()


h.main(main, timeout=200)
