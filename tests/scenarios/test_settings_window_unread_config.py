"""A settings window opened while another program holds config.json open without sharing (past
the one-second retry) shows the defaults with an "Erreur : ..." status and saves nothing over the
file: Ctrl+S while it is still held fails with its own error and leaves every byte; once the file
is free, Ctrl+S stores what the file held (key, hotkey, model, prompt, theme), not the defaults."""

import json

import harness as h
import settings_window as sw

UNREAD = "Erreur : config.json n'a pas pu être lu"
STILL_UNREAD = "Erreur : config.json n'a toujours pas pu être lu, rien n'a été enregistré : "
SAVED = "Modifications enregistrées et activées !"
STORED = {"api_key": "sk-stored", "hotkey": "f8", "model": "whisper-large-v3-turbo",
          "custom_prompt": "Norvane, Pronote", "theme": "light", "language": "en"}


def main():
    h.kill_image("Parlora.exe")
    data = h.temp_dir("data")
    config = sw.write_config(data, **STORED)
    before = config.read_bytes()

    h.step("config.json held, then the window opens")
    holder = h.start(h.build_path("cfg_hold_file.exe"), config, "120000")  # ended below
    h.wait_until(lambda: "held" in holder.stdout, what="file held")
    win = sw.open_window("--dialog", "hotkey", data=data)
    f = win.wait_frame(lambda f: (f["status"] or "").startswith(UNREAD), what="the unread-file error")
    h.step(f"status: {f['status']}")
    assert f["status"].endswith(")"), f["status"]  # the system's reason, "(os error N)"

    h.step("Ctrl+S while the file is still held saves nothing")
    n = win.count()
    h.focus(win.hwnd)
    h.key("ctrl+s")
    f = win.wait_frame(lambda f: (f["status"] or "").startswith(STILL_UNREAD), after=n, what="the save's error")
    assert f["dirty"], f
    assert config.read_bytes() == before

    h.step("the file free again: Ctrl+S keeps what it held")
    holder.stop()
    assert config.read_bytes() == before
    n = win.count()
    h.focus(win.hwnd)
    h.key("ctrl+s")
    f = win.wait_frame(lambda f: f["status"] == SAVED, after=n, what="the save's status")
    assert not f["dirty"], f
    stored = json.loads(config.read_text(encoding="utf-8"))
    for key in ("hotkey", "model", "custom_prompt", "theme", "language"):
        assert stored[key] == STORED[key], (key, stored[key])
    assert stored["api_key"], "the key was kept (stored protected)"
    assert win.close() == 0


h.main(main, timeout=200)
