"""French text typed with xdotool (French keyboard layout on the display) into the custom-prompt
field of the settings window arrives intact, key by key through the window's input queue, and
Ctrl+V pastes the clipboard's text (ImGui's Win32 clipboard) after it. While
another program holds config.json open without sharing, Ctrl+S fails: the status reads
"Erreur : ... (os error N)", the unsaved flag stays, no reload reaches the tray instance and
config.json keeps every byte; once the file is free, Ctrl+S stores the text."""

import json
import re
import subprocess
import time

import harness as h
import settings_window as sw

# Base and Shift levels of the French layout only: xdotool's AltGr chords (€, œ) sometimes reach
# Wine without AltGr, before the window sees anything.
TYPED = "Réunion à l'école : élèves, ça marche ! Où ? 5 % (règle)"
PASTED = " « Guillemets » — œuvre, 5 €"
RELOADED = r"\[INFO\] Configuration rechargée"


def log_text(path):
    try:
        return path.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""


def set_layout(layout):
    e = h.env()
    subprocess.run(["setxkbmap", "-display", e["DISPLAY"], layout], env=e, check=True, stdin=subprocess.DEVNULL,
                   timeout=30)


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    config = sw.write_config(data, theme="dark", api_key="sk-test")
    log = config.parent / "parlora.log"
    tray = h.start(sw.EXE, winenv={"LOCALAPPDATA": data})
    h.wait_until(lambda: re.search(r"Écouteur global initialisé|\[hotkey\]", log_text(log)), timeout=20,
                 what="tray instance up")
    time.sleep(0.5)

    # Wine maps keys by the layout it finds at start: the window starts after the switch.
    set_layout("fr")
    try:
        win = sw.open_window("--dialog", data=data)
        win.wait_settled()
        h.step("scroll to the model card and click into the custom-prompt field")
        h.move(*win.client_point(round(490 * win.scale()), round(400 * win.scale())))
        h.xdotool("click", "--repeat", "25", "--delay", "20", "5")
        h.move(*win.client_point(round(490 * win.scale()), -10))  # off the field: no hover fill
        win.wait_settled()
        shot = win.shot()
        page = win.client_region(0, round(60 * win.scale()), -1, round(-70 * win.scale()))
        field = shot.bbox((0x1C, 0x1C, 0x1C), 0, page)  # the darkest background: text fields only
        assert field, "no text field on the page"
        h.click(field[0] + 20, (field[1] + field[3]) // 2)
        win.wait_settled()

        h.step("type French text")
        n = win.count()
        h.xdotool("type", "--delay", "40", "--", TYPED)
        win.wait_frame(lambda f: f["dirty"], after=n, what="unsaved edits")
        win.wait_settled()
        assert win.last()["queued"] == 0
    finally:
        set_layout("us")

    h.step("paste from the clipboard")
    h.focus(win.hwnd)
    h.paste_text(PASTED)
    win.wait_settled()
    h.step("config.json held by another program: the save fails and loses nothing")
    before = config.read_bytes()
    holder = h.start(h.build_path("cfg_hold_file.exe"), config, "8000")
    h.wait_until(lambda: "held" in holder.stdout, what="file held")
    mark = len(log_text(log))
    n = win.count()
    h.focus(win.hwnd)
    h.key("ctrl+s")
    f = win.wait_frame(lambda f: (f["status"] or "").startswith("Erreur"), after=n, what="the save's error")
    assert re.fullmatch(r"Erreur : .+ \(os error \d+\)", f["status"]), f["status"]
    assert f["dirty"], f
    h.step(f"status: {f['status']}")
    time.sleep(2.5)  # a reload would have arrived by now
    assert not re.search(RELOADED, log_text(log)[mark:]), log_text(log)[mark:]
    assert holder.wait(20) == 0
    assert config.read_bytes() == before
    assert [p.name for p in config.parent.iterdir() if p.name.startswith("config.json") and p != config] == []

    h.step("the file free again, Ctrl+S stores the text")
    n = win.count()
    h.key("ctrl+s")
    f = win.wait_frame(lambda f: f["status"] == "Modifications enregistrées et activées !", after=n,
                       what="the save's status")
    assert not f["dirty"]
    stored = json.loads(config.read_text(encoding="utf-8"))["custom_prompt"]
    assert stored == TYPED + PASTED, stored
    h.wait_until(lambda: re.search(RELOADED, log_text(log)[mark:]), timeout=15, what="the tray's reload")
    assert win.close() == 0
    tray.stop()


h.main(main, timeout=200)
